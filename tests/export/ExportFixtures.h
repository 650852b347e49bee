// Small captured exchanges for the writer tests.
#pragma once

#include <cstdio>
#include <string>

#include "../support/TempFolder.h"
#include "../support/WireForms.h"
#include "capture/CHTTPItem.h"

namespace wirelens::testing {

inline void AddBlocks(ContentBlocks& blocks, const std::string& bytes, std::size_t size) {
  for (std::size_t i = 0; i < bytes.size(); i += size) blocks.emplace_back(std::string_view(bytes).substr(i, size));
}

inline const std::string kRequestHeader = "GET /index.html HTTP/1.1\r\nHost: example.test\r\n\r\n";
inline const std::string kPage = "<html><body>Hello, captured world!</body></html>";

// A GET whose HTML response is gzip-coded and chunked, split into small blocks.
inline CHTTPItem GzipChunkedHtmlItem() {
  CHTTPItem item;
  item.m_strUrl = "example.test/index.html";
  item.m_strRequestHeader = kRequestHeader;
  item.m_strResponseHeader =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Encoding: gzip\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  AddBlocks(item.m_lstResponseContent, ChunkFrame(Gzip(kPage), 10), 7);
  return item;
}

}  // namespace wirelens::testing
