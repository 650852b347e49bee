// A large text response as a proxy hands it over, for the details view's
// test and its timing in bench/window.
#pragma once

#include <QSignalSpy>
#include <QTest>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "capture/CTrafficLog.h"
#include "http/HttpTestData.h"
#include "views/CHTTPDetails.h"

namespace wirelens::testdata {

// Text lines of mixed width, like pretty-printed HTML or JSON.
inline std::string MakeLargeTextBody(std::size_t bytes) {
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

// An item of log with a text/html response of bytes, plain or chunked gzip.
inline CHTTPItem* AddLargeTextResponse(CTrafficLog& log, std::size_t bytes, bool gzip) {
  const std::string body = MakeLargeTextBody(bytes);
  std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
  std::string wire = body;
  if (gzip) {
    header += "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n";
    wire = ChunkFrame(Gzip(body, 6), {16384});
  }
  header += "\r\n";
  CHTTPItem* item = log.OpenItem("www.example.com/big.html", 0, 1);
  item->m_strResponseHeader = header;
  // Blocks of 64 KB, as a proxy hands them over.
  for (std::size_t at = 0; at < wire.size(); at += 65536)
    item->m_lstResponseContent.emplace_back(std::string_view(wire).substr(at, 65536));
  return item;
}

// A shown details view and such an item for it; refreshes counts the view's
// refreshes from then on. Setting the item is the caller's.
struct CLargeTextView {
  CLargeTextView(std::size_t bytes, bool gzip) : item(AddLargeTextResponse(log, bytes, gzip)) {
    view.resize(900, 600);
    view.show();
    QTest::qWait(20);
    refreshes.emplace(&view, &CHTTPDetails::refreshed);
  }

  CTrafficLog log;
  CHTTPItem* item;
  CHTTPDetails view{1};
  std::optional<QSignalSpy> refreshes;
};

}  // namespace wirelens::testdata
