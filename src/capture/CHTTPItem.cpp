/*
 * Copies captured bytes into a block that owns its own buffer.
 */
#include "capture/CHTTPItem.h"

#include <cstring>

namespace wirelens {

CONTENT_BLOCK::CONTENT_BLOCK(std::string_view bytes) : nLength(static_cast<int32_t>(bytes.size())) {
  // An empty block keeps no buffer and has length 0.
  if (bytes.empty()) return;
  pData.reset(new uint8_t[bytes.size()]);
  std::memcpy(pData.get(), bytes.data(), bytes.size());
}

}  // namespace wirelens
