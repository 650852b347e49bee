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

#include "../support/WireForms.h"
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

#ifdef WIRELENS_SHARED_FIXTURES_DIR
// A real page's HTML, the first text body of a HAR capture in the shared fixtures.
inline const std::string& PageHtmlBody() {
  static const std::string body = LoadHarTextBodies(WIRELENS_SHARED_FIXTURES_DIR "/har/www.google.co.kr.har").at(0);
  return body;
}
#endif

// A 200 response's header with the given fields (each ending CR LF).
inline std::string OkResponseHeader(const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "\r\n"; }

using testing::ChunkFrame;
using testing::Gzip;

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
