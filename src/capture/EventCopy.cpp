#include "capture/EventCopy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wirelens {
namespace {

// What precedes the copied bytes: the record's numbers, the lengths of the
// texts and data that follow (in this order), and the extension's numbers.
struct CopyHeader {
  uint32_t size;  // of the whole copy, header included, a multiple of 8
  uint32_t captureId;
  int32_t kind, dataLength, headerSize, contentSize;
  uint32_t userLength, programLength, urlLength, dataBytes;
  uint32_t hasEx, exFlags;
  // 1: the data area's text is the start of the extension's text and is not
  // queued a second time; dataBytes is then its length without the NUL.
  uint32_t dataInExText;
  int64_t exTextLength, exUrlLength;  // -1: no pointer (readers then fall back to the record)
  int64_t exHeaderSize, exContentSize, exElapsedMs;
  int64_t exTrailersLength;  // 0: none
};

constexpr std::size_t kAlign = alignof(CopyHeader);

// Kinds 1 and 3 carry a NUL-terminated header text in the data area, the
// others a block of nDataLength bytes.
std::string_view DataArea(const CAPTURE_EVENT& e) {
  if (e.nKind == CE_REQUEST_HEADER || e.nKind == CE_RESPONSE_HEADER) {
    std::string_view text = EventHeaderText(e);
    return {text.data(), std::min(text.size() + 1, sizeof e.abData)};  // with its NUL
  }
  return EventBlock(e);
}

// A header text the record holds whole is the start of the extension's text.
bool SharesExText(const CAPTURE_EVENT& e, std::string_view exText, const CAPTURE_EVENT_EX* ex) {
  if (!ex || !ex->pText || (e.nKind != CE_REQUEST_HEADER && e.nKind != CE_RESPONSE_HEADER)) return false;
  const std::string_view text = EventHeaderText(e);
  return exText.substr(0, text.size()) == text;
}

std::size_t Length(int64_t n, const char* p) { return p && n > 0 ? static_cast<std::size_t>(n) : 0; }

char* Put(char* out, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// Copies text into a fixed area, with a NUL when it is shorter than the area
// (a text that filled its area had none either).
void PutText(char* area, std::size_t width, const char*& in, std::size_t n) {
  std::memcpy(area, in, n);
  if (n < width) area[n] = '\0';
  in += n;
}

}  // namespace

void AppendEventCopy(EventCopyBuffer& buffer, const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex) {
  ex = ExtensionOf(e, ex);
  const std::string_view user = EventUser(e), program = EventProgram(e), url = EventUrlOrStatus(e);
  const std::string_view exText = ex ? std::string_view(ex->pText, Length(ex->nTextLength, ex->pText)) : "";
  const bool shared = SharesExText(e, exText, ex);
  const std::string_view data = shared ? std::string_view() : DataArea(e);
  const std::string_view exUrl = ex ? std::string_view(ex->pUrl, Length(ex->nUrlLength, ex->pUrl)) : "";
  const std::string_view trailers = EventTrailers(e, ex);
  CopyHeader h{};
  h.captureId = e.nCaptureId;
  h.kind = e.nKind;
  h.dataLength = e.nDataLength;
  h.headerSize = e.nHeaderSize;
  h.contentSize = e.nContentSize;
  h.userLength = static_cast<uint32_t>(user.size());
  h.programLength = static_cast<uint32_t>(program.size());
  h.urlLength = static_cast<uint32_t>(url.size());
  h.dataBytes = static_cast<uint32_t>(shared ? EventHeaderText(e).size() : data.size());
  h.dataInExText = shared ? 1 : 0;
  if (ex) {
    h.hasEx = 1;
    h.exFlags = ex->nFlags;
    h.exTextLength = ex->pText ? static_cast<int64_t>(exText.size()) : -1;
    h.exUrlLength = ex->pUrl ? static_cast<int64_t>(exUrl.size()) : -1;
    h.exHeaderSize = ex->nHeaderSize;
    h.exContentSize = ex->nContentSize;
    h.exElapsedMs = ex->nElapsedMs;
    h.exTrailersLength = static_cast<int64_t>(trailers.size());
  }
  const std::size_t payload =
      user.size() + program.size() + url.size() + data.size() + exText.size() + exUrl.size() + trailers.size();
  const std::size_t size = (sizeof h + payload + kAlign - 1) / kAlign * kAlign;
  h.size = static_cast<uint32_t>(size);
  const std::size_t start = buffer.size();
  buffer.resize(start + size);
  char* out = buffer.data() + start;
  std::memcpy(out, &h, sizeof h);
  out += sizeof h;
  for (std::string_view part : {user, program, url, data, exText, exUrl, trailers}) out = Put(out, part);
}

CEventCopyReader::CEventCopyReader(const EventCopyBuffer& buffer, std::size_t offset)
    : m_buffer(buffer), m_offset(offset), m_event(std::make_unique<CAPTURE_EVENT>()) {
  ClearEvent(*m_event);
}

bool CEventCopyReader::Next() {
  if (m_offset + sizeof(CopyHeader) > m_buffer.size()) return false;
  CopyHeader h;
  std::memcpy(&h, m_buffer.data() + m_offset, sizeof h);
  const char* in = m_buffer.data() + m_offset + sizeof h;
  m_offset += h.size;
  CAPTURE_EVENT& e = *m_event;
  e.nCaptureId = h.captureId;
  e.nKind = h.kind;
  e.nDataLength = h.dataLength;
  e.nHeaderSize = h.headerSize;
  e.nContentSize = h.contentSize;
  PutText(e.szUser, sizeof e.szUser, in, h.userLength);
  PutText(e.szProgram, sizeof e.szProgram, in, h.programLength);
  PutText(e.szUrlOrStatus, sizeof e.szUrlOrStatus, in, h.urlLength);
  if (h.dataInExText) {
    const char* text = in;  // the extension's text follows
    PutText(reinterpret_cast<char*>(e.abData), sizeof e.abData, text, h.dataBytes);
  } else {
    std::memcpy(e.abData, in, h.dataBytes);
    if (h.dataBytes < sizeof e.abData) e.abData[h.dataBytes] = 0;  // an empty header text reads as empty
    in += h.dataBytes;
  }
  m_hasEx = h.hasEx != 0;
  if (m_hasEx) {
    m_ex = CAPTURE_EVENT_EX{};
    m_ex.cbSize = sizeof m_ex;
    m_ex.pEvent = &e;
    const int64_t textBytes = std::max<int64_t>(h.exTextLength, 0);
    m_ex.pText = h.exTextLength < 0 ? nullptr : in;
    m_ex.nTextLength = textBytes;
    m_ex.pUrl = h.exUrlLength < 0 ? nullptr : in + textBytes;
    m_ex.nUrlLength = std::max<int64_t>(h.exUrlLength, 0);
    m_ex.nHeaderSize = h.exHeaderSize;
    m_ex.nContentSize = h.exContentSize;
    m_ex.nElapsedMs = h.exElapsedMs;
    m_ex.nFlags = h.exFlags;
    const int64_t urlBytes = std::max<int64_t>(h.exUrlLength, 0);
    m_ex.pTrailers = h.exTrailersLength > 0 ? in + textBytes + urlBytes : nullptr;
    m_ex.nTrailersLength = h.exTrailersLength;
  }
  return true;
}

}  // namespace wirelens
