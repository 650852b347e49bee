// Header lookups and the word scanner over arbitrary header text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/HeaderAccess.h"

using namespace wirelens;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // For each name, including the empty one, the value must fit within the input and must have no
  // leading or trailing space.
  for (std::string_view field : {"content-type:", "content-encoding:", "transfer-encoding:", "cookie:", "referer:", ""}) {
    std::string value = GetHeaderValue(field, text);
    if (value.size() > size) std::abort();
    if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) std::abort();
  }
  std::size_t position = 0;
  std::size_t lastPosition = 0;
  std::string word;
  // Each word must be nonempty and free of delimiters. Position must advance strictly and stay
  // within the text, so a stalled or overreaching scanner aborts instead of looping.
  while (NextWord(text, position, word)) {
    if (word.empty() || position <= lastPosition || position > size) std::abort();
    if (word.find_first_of(WORD_DELIMITERS) != std::string::npos) std::abort();
    lastPosition = position;
  }
  return 0;
}
