// Feeds the input as a side's captured content under one of several
// Content-Encoding lists, cut into blocks at points taken from the input, and
// checks that decoding ends, stays bounded and never fails on its own.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/ContentDecoding.h"

using namespace wirelens;

namespace {

constexpr std::array<std::string_view, 8> kCodings{
    "br", "deflate", "gzip, br", "br, deflate", "deflate, gzip", "gzip, gzip", "br, br", "x-gzip, identity, br"};

// Takes up to 8 MiB, so a small input that decodes to gigabytes stops early.
class CBoundedSink final : public CSink {
 public:
  bool Write(std::string_view bytes) override {
    m_size += bytes.size();
    return m_size <= (8u << 20);
  }
  std::size_t m_size = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Encoding: " + std::string(kCodings[data[0] % kCodings.size()]) +
                              (data[0] & 0x80 ? "\r\nTransfer-Encoding: chunked" : "") + "\r\n\r\n";
  uint32_t seed = data[1];
  std::string_view wire(reinterpret_cast<const char*>(data + 2), size - 2);
  ContentBlocks blocks;
  while (!wire.empty()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t length = std::min<std::size_t>((seed >> 16) % 300, wire.size());
    blocks.emplace_back(wire.substr(0, length));
    wire.remove_prefix(length);
  }
  CBoundedSink sink;
  const bool complete = DecodeContentTo(header, blocks, sink);
  if (!complete && sink.m_size <= (8u << 20)) std::abort();  // only the refusing sink may fail it
  return 0;
}
