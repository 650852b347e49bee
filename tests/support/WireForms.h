// Wire forms for tests: gzip content coding and chunked transfer coding, the
// way servers send them.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wirelens::testing {

inline std::string Gzip(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// Chunked transfer coding of body with chunk sizes taken in turn from sizes,
// each size line carrying extension (e.g. ";x=1") when given, then the last
// chunk and an empty trailer.
inline std::string ChunkFrame(std::string_view body, const std::vector<std::size_t>& sizes,
                              std::string_view extension = {}) {
  std::string out;
  char line[32];
  for (std::size_t i = 0, pos = 0; pos < body.size(); ++i) {
    std::size_t n = std::min(sizes[i % sizes.size()], body.size() - pos);
    std::snprintf(line, sizeof line, "%zx", n);
    out.append(line).append(extension).append("\r\n");
    out.append(body.substr(pos, n)).append("\r\n");
    pos += n;
  }
  out.append("0\r\n\r\n");
  return out;
}

inline std::string ChunkFrame(std::string_view body, std::size_t size) {
  return ChunkFrame(body, std::vector<std::size_t>{size});
}

}  // namespace wirelens::testing
