// Reports how long a large text response takes to show in its details view.
// Only reports: speed is judged from the figure, not asserted.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/CTrafficLog.h"
#include "http/HttpTestData.h"
#include "views/CHTTPDetails.h"

namespace wirelens {
namespace {

// Text lines of mixed width, like pretty-printed HTML or JSON.
std::string MakeBody(std::size_t bytes) {
  std::string body;
  body.reserve(bytes + 200);
  for (std::size_t line = 0; body.size() < bytes; ++line) {
    body.append(line % 7, ' ');
    body.append("<div class=\"row\" id=\"r").append(std::to_string(line)).append("\">item caf\xC3\xA9 ");
    body.append(line % 53, 'x').append("</div>\r\n");
  }
  body.resize(bytes);
  return body;
}

std::size_t BodyBytes() {
  const char* mb = std::getenv("WIRELENS_DETAILS_MB");
  return (mb ? std::strtoul(mb, nullptr, 10) : 50) << 20;
}

void Report(const char* what, std::size_t bytes, bool gzip) {
  const std::string body = MakeBody(bytes);
  std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
  std::string wire = body;
  if (gzip) {
    header += "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n";
    wire = testdata::ChunkFrame(testdata::Gzip(body, 6), {16384});
  }
  header += "\r\n";
  CTrafficLog log;
  CHTTPItem* item = log.OpenItem("www.example.com/big.html", 0, 1);
  item->m_strResponseHeader = header;
  // Blocks of 64 KB, as a proxy hands them over.
  for (std::size_t at = 0; at < wire.size(); at += 65536)
    item->m_lstResponseContent.emplace_back(std::string_view(wire).substr(at, 65536));

  CHTTPDetails view(1);
  view.resize(900, 600);
  view.show();
  QTest::qWait(20);
  QSignalSpy refreshes(&view, &CHTTPDetails::refreshed);
  QElapsedTimer timer, step;
  timer.start();
  step.start();
  view.SetItem(item);
  qint64 longestStall = step.elapsed();
  // The longest the event loop was held up, as a user would feel it.
  while (refreshes.isEmpty() && timer.elapsed() < 60000) {
    step.restart();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    longestStall = std::max(longestStall, step.elapsed());
  }
  step.restart();
  view.repaint();
  longestStall = std::max(longestStall, step.elapsed());
  const qint64 ms = timer.elapsed();
  std::printf("[ figure ] %s: %zu MB shown in %lld ms, event loop held at most %lld ms (%lld paragraphs)\n", what,
              bytes >> 20, static_cast<long long>(ms), static_cast<long long>(longestStall),
              static_cast<long long>(view.blockCount()));
  EXPECT_EQ(view.toPlainText().size() > static_cast<qsizetype>(bytes / 2), true);
}

TEST(DetailsLargeText, PlainTextResponse) { Report("plain text", BodyBytes(), false); }
TEST(DetailsLargeText, ChunkedGzipResponse) { Report("chunked gzip", BodyBytes(), true); }

}  // namespace
}  // namespace wirelens
