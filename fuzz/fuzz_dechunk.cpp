// Feeds the input through Dechunk in blocks cut at points taken from the input
// itself, each block in its own allocation so a read past its end is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "http/ContentDecoding.h"

using namespace wirelens;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes seed the cut points; the rest is the wire content.
  uint32_t seed = data[0] | (data[1] << 8);
  std::string_view wire(reinterpret_cast<const char*>(data + 2), size - 2);
  DechunkState state;
  CStringSink sink;
  std::size_t fed = 0;
  while (fed < wire.size()) {
    seed = seed * 1103515245u + 12345u;
    std::size_t length = std::min<std::size_t>((seed >> 16) % 64, wire.size() - fed);
    std::unique_ptr<char[]> block(new char[length ? length : 1]);
    std::memcpy(block.get(), wire.data() + fed, length);
    fed += length;
    bool goesOn = Dechunk(std::string_view(block.get(), length), state, sink);
    if (sink.m_text.size() > fed) std::abort();  // wrote bytes that were never present
    if (state.sizeLine.size() > kMaxChunkSizeLine) std::abort();
    if (!goesOn) break;
  }
  return 0;
}
