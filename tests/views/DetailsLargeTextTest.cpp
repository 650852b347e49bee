// A large text response is shown in its details view, plain or chunked gzip.
// Its timing is bench/window/details_large_bench.cpp.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "views/CHTTPDetails.h"
#include "views/LargeTextResponse.h"

namespace wirelens {
namespace {

constexpr std::size_t kBytes = std::size_t{8} << 20;

void ExpectShown(bool gzip) {
  testdata::CLargeTextView shown(kBytes, gzip);
  shown.view.SetItem(shown.item);
  if (shown.refreshes->isEmpty()) shown.refreshes->wait(60000);
  EXPECT_EQ(shown.view.toPlainText().size() > static_cast<qsizetype>(kBytes / 2), true);
}

TEST(DetailsLargeText, PlainTextResponse) { ExpectShown(false); }
TEST(DetailsLargeText, ChunkedGzipResponse) { ExpectShown(true); }

}  // namespace
}  // namespace wirelens
