/*
 * Assembles frames one at a time in m_buffer, header first and then payload. Next resumes where
 * the last call stopped, however the input was split, and m_header stays that of the frame in the
 * buffer.
 */
#include "tapline/Http2FrameReader.h"

#include <algorithm>

namespace tapline {

CHttp2FrameReader::Step CHttp2FrameReader::Next(std::string_view& bytes) {
  // A buffer holding a whole frame means the last call returned Frame; it is cleared here, not
  // then, so Header() and Payload() stay valid until this call.
  if (m_buffer.size() >= h2::kFrameHeaderSize && m_buffer.size() == h2::kFrameHeaderSize + m_header.length)
    m_buffer.clear();  // the frame handed out last time
  if (m_buffer.size() < h2::kFrameHeaderSize) {
    const std::size_t take = std::min(bytes.size(), h2::kFrameHeaderSize - m_buffer.size());
    m_buffer.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (m_buffer.size() < h2::kFrameHeaderSize) return Step::NeedMore;
    m_header = h2::ReadFrameHeader(m_buffer);
    // The length is checked on the nine header bytes alone, so an oversize payload is never
    // buffered.
    if (m_header.length > m_nMaxLength) return Step::TooLong;
  }
  const std::size_t need = h2::kFrameHeaderSize + m_header.length - m_buffer.size();
  const std::size_t take = std::min(bytes.size(), need);
  m_buffer.append(bytes.substr(0, take));
  bytes.remove_prefix(take);
  // Example: length 10, 9 bytes buffered, 4 arriving: need is 10, take is 4, NeedMore; the next
  // call needs 6.
  return take == need ? Step::Frame : Step::NeedMore;
}

}  // namespace tapline
