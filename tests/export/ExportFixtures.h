// Small captured exchanges for the writer tests.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "capture/CHTTPItem.h"

namespace wirelens::testing {

inline std::string Gzip(const std::string& plain) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, plain.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string Chunk(const std::string& body, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); i += size) {
    std::string part = body.substr(i, size);
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", part.size());
    out += line + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

inline void AddBlocks(ContentBlocks& blocks, const std::string& bytes, std::size_t size) {
  for (std::size_t i = 0; i < bytes.size(); i += size) blocks.emplace_back(std::string_view(bytes).substr(i, size));
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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
  AddBlocks(item.m_lstResponseContent, Chunk(Gzip(kPage), 10), 7);
  return item;
}

}  // namespace wirelens::testing
