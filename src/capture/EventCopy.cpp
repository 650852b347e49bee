/*
 * Serializes a CCaptureEventView into a byte buffer as a fixed header followed by its six byte
 * strings, and reads them back as views into that buffer. Each copy is padded to a multiple of the
 * header's alignment, so the next header starts aligned, and the reader advances by the size
 * stored in the header. Writer and reader use the same string order: user, program, url or status,
 * text, data, trailers.
 */
#include "capture/EventCopy.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace wirelens {
namespace {

// What precedes the copied bytes: the view's numbers and the lengths of the
// texts and the block that follow, in this order.
struct CopyHeader {
  uint64_t size;  // of the whole copy, header included, a multiple of 8
  uint32_t id;
  int32_t kind, recordHeaderSize, recordContentSize;
  uint32_t userLength, programLength, urlLength, extended;
  uint64_t textLength, dataLength;
  int64_t headerSize, contentSize, elapsedMs;
  uint32_t flags, trailersLength;
};

// Given the header's 64-bit members, this is 8.
constexpr std::size_t kAlign = alignof(CopyHeader);

char* Put(char* out, std::string_view bytes) {
  // memcpy requires a valid pointer even for zero bytes, and an empty view may have a null data
  // pointer, so empty parts are skipped.
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

std::string_view Take(const char*& in, std::size_t n) {
  std::string_view bytes(in, n);
  in += n;
  return bytes;
}

}  // namespace

void AppendEventCopy(EventCopyBuffer& buffer, const CCaptureEventView& v) {
  CopyHeader h{};
  h.id = v.id;
  h.kind = v.kind;
  h.recordHeaderSize = v.recordHeaderSize;
  h.recordContentSize = v.recordContentSize;
  h.userLength = static_cast<uint32_t>(v.user.size());
  h.programLength = static_cast<uint32_t>(v.program.size());
  h.urlLength = static_cast<uint32_t>(v.urlOrStatus.size());
  h.extended = v.extended ? 1 : 0;
  h.textLength = v.text.size();
  h.dataLength = v.data.size();
  h.headerSize = v.headerSize;
  h.contentSize = v.contentSize;
  h.elapsedMs = v.elapsedMs;
  h.flags = v.flags;
  h.trailersLength = static_cast<uint32_t>(v.trailers.size());
  const std::size_t payload =
      v.user.size() + v.program.size() + v.urlOrStatus.size() + v.text.size() + v.data.size() + v.trailers.size();
  // Rounds header plus payload up to the alignment. The header's members pack into 88 bytes, so a
  // 13-byte payload gives 101, which rounds up to 104.
  const std::size_t size = (sizeof h + payload + kAlign - 1) / kAlign * kAlign;
  h.size = size;
  const std::size_t start = buffer.size();
  // The allocator's construct default-initializes, so resize leaves the new bytes unzeroed; the
  // padding after the payload keeps whatever the memory held.
  buffer.resize(start + size);
  char* out = buffer.data() + start;
  std::memcpy(out, &h, sizeof h);
  out += sizeof h;
  for (std::string_view part : {v.user, v.program, v.urlOrStatus, v.text, v.data, v.trailers}) out = Put(out, part);
}

bool CEventCopyReader::Next() {
  // Stops when fewer bytes than a header remain; every byte before that is taken to be a whole
  // copy written by AppendEventCopy.
  if (m_offset + sizeof(CopyHeader) > m_buffer.size()) return false;
  CopyHeader h;
  // The header is copied out, so no CopyHeader object has to live inside the char buffer.
  std::memcpy(&h, m_buffer.data() + m_offset, sizeof h);
  const char* in = m_buffer.data() + m_offset + sizeof h;
  // The offset moves past this copy before its fields are read, so Offset() already names the copy
  // that follows.
  m_offset += h.size;
  CCaptureEventView& v = m_view;
  v.id = h.id;
  v.kind = h.kind;
  v.recordHeaderSize = h.recordHeaderSize;
  v.recordContentSize = h.recordContentSize;
  // Each Take yields a view into m_buffer, valid only as long as the buffer is unchanged.
  v.user = Take(in, h.userLength);
  v.program = Take(in, h.programLength);
  v.urlOrStatus = Take(in, h.urlLength);
  v.text = Take(in, h.textLength);
  v.data = Take(in, h.dataLength);
  v.trailers = Take(in, h.trailersLength);
  v.extended = h.extended != 0;
  v.headerSize = h.headerSize;
  v.contentSize = h.contentSize;
  v.elapsedMs = h.elapsedMs;
  v.flags = h.flags;
  return true;
}

}  // namespace wirelens
