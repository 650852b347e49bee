#include "capture/CaptureEvent.h"

#include <algorithm>
#include <cstring>

namespace wirelens {

std::string_view BoundedText(const char* area, std::size_t width) {
  const void* nul = std::memchr(area, 0, width);
  std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - area) : width;
  return {area, n};
}

std::size_t EventDataLength(const CAPTURE_EVENT& e) {
  if (e.nDataLength <= 0) return 0;
  return std::min<std::size_t>(static_cast<std::size_t>(e.nDataLength), CAPTURE_DATA_SIZE);
}

void ClearEvent(CAPTURE_EVENT& e) { std::memset(&e, 0, sizeof e); }

void SetEventText(char* area, std::size_t width, std::string_view text) {
  std::size_t n = std::min(text.size(), width - 1);
  std::memcpy(area, text.data(), n);
  area[n] = 0;
}

void SetEventHeader(CAPTURE_EVENT& e, std::string_view header) {
  SetEventText(reinterpret_cast<char*>(e.abData), sizeof e.abData, header);
  e.nDataLength = static_cast<int32_t>(std::min(header.size(), sizeof e.abData - 1));
}

std::size_t SetEventBlock(CAPTURE_EVENT& e, std::string_view block) {
  std::size_t n = std::min(block.size(), sizeof e.abData);
  std::memcpy(e.abData, block.data(), n);
  e.nDataLength = static_cast<int32_t>(n);
  return n;
}

}  // namespace wirelens
