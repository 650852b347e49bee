// Bodies and wire forms for the decoding tests and benchmarks: real text bodies
// from a HAR capture, gzip-coded and chunk-framed the way servers send them.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/CHTTPItem.h"

namespace wirelens::testdata {

// Response bodies stored as text (not base64) in a HAR file.
inline std::vector<std::string> LoadHarTextBodies(const std::string& harPath) {
  std::ifstream in(harPath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + harPath);
  nlohmann::json har = nlohmann::json::parse(in);
  std::vector<std::string> bodies;
  for (const auto& entry : har["log"]["entries"]) {
    const auto& content = entry["response"]["content"];
    if (!content.contains("text") || content.value("encoding", "") == "base64") continue;
    bodies.push_back(content["text"].get<std::string>());
  }
  return bodies;
}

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

// Cuts wire bytes into blocks at the given ascending positions.
inline std::vector<std::string_view> CutAt(std::string_view wire, const std::vector<std::size_t>& cuts) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    pieces.push_back(wire.substr(from, cut - from));
    from = cut;
  }
  pieces.push_back(wire.substr(from));
  return pieces;
}

// Cuts wire bytes into blocks of random lengths in [0, maxLength].
inline std::vector<std::string_view> CutRandomly(std::string_view wire, std::mt19937& random, std::size_t maxLength) {
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::vector<std::string_view> pieces;
  for (std::size_t pos = 0; pos < wire.size();) {
    std::size_t n = std::min(length(random), wire.size() - pos);
    pieces.push_back(wire.substr(pos, n));
    pos += n;
  }
  return pieces;
}

inline ContentBlocks ToBlocks(const std::vector<std::string_view>& pieces) {
  ContentBlocks blocks;
  blocks.reserve(pieces.size());
  for (std::string_view piece : pieces) blocks.emplace_back(piece);
  return blocks;
}

inline ContentBlocks FixedBlocks(std::string_view wire, std::size_t blockSize) {
  ContentBlocks blocks;
  for (std::size_t pos = 0; pos < wire.size(); pos += blockSize) blocks.emplace_back(wire.substr(pos, blockSize));
  return blocks;
}

}  // namespace wirelens::testdata
