#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/CaptureEventView.h"
#include "tapline/EventExtension.h"
#include "tapline/ExchangeEmitter.h"

using namespace tapline;

namespace {

struct Seen {
  std::string block;        // as the host's view reads it
  std::size_t recordBytes;  // of it in the record's data area
  int64_t content;          // the extension's 64-bit size
  int32_t recordSize;       // the record's
};

// The host's declaration, undone when the test ends.
class CHostReadsExtensionData {
 public:
  explicit CHostReadsExtensionData(bool reads) { SetHostReadsExtensionData(reads); }
  ~CHostReadsExtensionData() { SetHostReadsExtensionData(false); }
};

std::vector<Seen> EmitRead(std::string_view bytes, int64_t before, const CExchangeEmitter::BeforeBlock& paced = {}) {
  std::vector<Seen> seen;
  EmitEvent emit = [&](const CAPTURE_EVENT& e) {
    const CAPTURE_EVENT_EX* ex = CurrentEventEx(&e);
    seen.push_back({std::string(wirelens::CCaptureEventView::Of(e, ex).data), wirelens::EventBlock(e).size(),
                    ex ? ex->nContentSize : -1, e.nContentSize});
    return 1;
  };
  CExchangeEmitter out(emit, 7);
  out.Data(CE_RESPONSE_DATA, {}, static_cast<std::size_t>(before));
  seen.clear();
  out.Data(CE_RESPONSE_DATA, bytes, bytes.size(), false, paced);
  return seen;
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 251);
  return bytes;
}

}  // namespace

// A read larger than a record's data area goes out as several events of at
// most CAPTURE_DATA_SIZE bytes, in order, each telling the size up to its end.
// To a host that reads the extension's block, it goes out whole (up to
// kExtensionBlock) and the record's data area stays empty.
TEST(ExchangeEmitterTest, AReadIsSplitIntoRecordSizedBlocksOrGoesWholeInTheExtension) {
  constexpr std::size_t kBig = CExchangeEmitter::kExtensionBlock;
  struct Case {
    bool extensionData;
    std::size_t size;
    std::vector<std::size_t> blocks;
  };
  const Case cases[] = {
      {false, 0, {0}},  // a size alone, as a tunnel sends it
      {false, 1, {1}},
      {false, CAPTURE_DATA_SIZE, {CAPTURE_DATA_SIZE}},
      {false, CAPTURE_DATA_SIZE + 1, {CAPTURE_DATA_SIZE, 1}},
      {false, 65536, {8193, 8193, 8193, 8193, 8193, 8193, 8193, 8185}},
      {true, 0, {0}},
      {true, 65536, {65536}},
      {true, kBig + 5, {kBig, 5}},
  };
  for (const Case& c : cases) {
    CHostReadsExtensionData host(c.extensionData);
    const std::string bytes = Pattern(c.size);
    const int64_t before = 1000;
    const std::vector<Seen> seen = EmitRead(bytes, before);
    ASSERT_EQ(seen.size(), c.blocks.size()) << c.size;
    std::string joined;
    int64_t upTo = before;
    for (std::size_t k = 0; k < seen.size(); ++k) {
      EXPECT_EQ(seen[k].block.size(), c.blocks[k]) << c.size << ' ' << k;
      EXPECT_EQ(seen[k].recordBytes, c.extensionData ? 0 : c.blocks[k]) << c.size << ' ' << k;
      joined += seen[k].block;
      upTo += static_cast<int64_t>(seen[k].block.size());
      EXPECT_EQ(seen[k].content, upTo) << c.size << ' ' << k;
      EXPECT_EQ(seen[k].recordSize, upTo) << c.size << ' ' << k;
    }
    EXPECT_EQ(joined, bytes) << c.size;
  }
}

// A paced replay spreads its blocks over time: they keep the record's size
// even for a host that reads the extension's block.
TEST(ExchangeEmitterTest, PacedBlocksKeepTheRecordSize) {
  CHostReadsExtensionData host(true);
  const std::string bytes = Pattern(3 * CAPTURE_DATA_SIZE);
  std::size_t calls = 0;
  const std::vector<Seen> seen = EmitRead(bytes, 0, [&](std::size_t, std::size_t) { return ++calls > 0; });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(calls, 3u);
  for (const Seen& s : seen) EXPECT_EQ(s.recordBytes, std::size_t{CAPTURE_DATA_SIZE});
}
