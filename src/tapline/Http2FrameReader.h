// One direction's bytes cut into HTTP/2 frames: bytes in, whole frames out,
// a frame longer than the receiver allows refused before it is buffered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tapline/Http2Frames.h"

namespace tapline {

class CHttp2FrameReader {
 public:
  enum class Step { NeedMore, Frame, TooLong };

  // The longest payload taken (the receiver's SETTINGS_MAX_FRAME_SIZE).
  void SetMaxLength(uint32_t n) { m_nMaxLength = n; }
  uint32_t MaxLength() const { return m_nMaxLength; }
  // Takes bytes from the front of bytes until a frame is whole (Frame: read
  // it with Header() and Payload() before the next call) or bytes run out.
  Step Next(std::string_view& bytes);
  const h2::CFrameHeader& Header() const { return m_header; }
  std::string_view Payload() const { return std::string_view(m_buffer).substr(h2::kFrameHeaderSize); }
  // Drops a partly read frame.
  void Reset() { m_buffer.clear(); }

 private:
  uint32_t m_nMaxLength = h2::kDefaultMaxFrame;
  std::string m_buffer;  // the frame being read, its header first
  h2::CFrameHeader m_header;
};

}  // namespace tapline
