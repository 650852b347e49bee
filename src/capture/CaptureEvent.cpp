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

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// n, or less so that a UTF-8 sequence that a cut at n would split is left out
// whole: a cut character would make the rest of the text read as Latin-1.
// Bytes that are not UTF-8 are cut where they are.
std::size_t Utf8Cut(std::string_view text, std::size_t n) {
  if (n >= text.size() || !IsContinuation(text[n])) return n;
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto lead = static_cast<unsigned char>(text[n - back]);
    if (IsContinuation(static_cast<char>(lead))) continue;
    const std::size_t length = lead >= 0xF5 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (length <= back || n - back + length > text.size()) return n;
    for (std::size_t i = n + 1; i < n - back + length; ++i)
      if (!IsContinuation(text[i])) return n;
    return n - back;
  }
  return n;
}

}  // namespace

void SetEventText(char* area, std::size_t width, std::string_view text) {
  const std::size_t n = Utf8Cut(text, std::min(text.size(), width - 1));
  std::memcpy(area, text.data(), n);
  area[n] = 0;
}

void SetEventHeader(CAPTURE_EVENT& e, std::string_view header) {
  char* area = reinterpret_cast<char*>(e.abData);
  constexpr std::size_t kRoom = sizeof e.abData - 1;
  if (header.size() <= kRoom) {
    SetEventText(area, sizeof e.abData, header);
    e.nDataLength = static_cast<int32_t>(header.size());
    return;
  }
  // Whole lines, then the blank line; a first line too long for the area is cut.
  std::string_view kept = header.substr(0, kRoom - 4);
  std::size_t lf = kept.rfind('\n');
  std::string_view end = "\r\n\r\n";
  if (lf != std::string_view::npos) {
    kept = kept.substr(0, lf + 1);
    end = "\r\n";
  }
  std::memcpy(area, kept.data(), kept.size());
  std::memcpy(area + kept.size(), end.data(), end.size());
  area[kept.size() + end.size()] = 0;
  e.nDataLength = static_cast<int32_t>(kept.size() + end.size());
}

namespace {
// A field is there when the library's extension is large enough to hold it:
// a library built before the trailers publishes CAPTURE_EVENT_EX_BASE_SIZE bytes.
template <typename Field>
bool Covers(const CAPTURE_EVENT_EX& ex, std::size_t offset, const Field&) {
  return ex.cbSize >= offset + sizeof(Field);
}
}  // namespace

const CAPTURE_EVENT_EX* ExtensionOf(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex) {
  return ex && ex->pEvent == &e && ex->cbSize >= CAPTURE_EVENT_EX_BASE_SIZE ? ex : nullptr;
}

std::string_view EventTrailers(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex) {
  if (!ExtensionOf(e, ex) || !Covers(*ex, offsetof(CAPTURE_EVENT_EX, nTrailersLength), ex->nTrailersLength))
    return {};
  if (!ex->pTrailers || ex->nTrailersLength <= 0) return {};
  return {ex->pTrailers, static_cast<std::size_t>(ex->nTrailersLength)};
}

std::string_view EventHeaderText(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex) {
  if (ExtensionOf(e, ex) && ex->pText) return {ex->pText, static_cast<std::size_t>(ex->nTextLength)};
  return EventHeaderText(e);
}

std::string_view EventUrlOrStatus(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex) {
  if (ExtensionOf(e, ex) && ex->pUrl) return {ex->pUrl, static_cast<std::size_t>(ex->nUrlLength)};
  return EventUrlOrStatus(e);
}

std::size_t SetEventBlock(CAPTURE_EVENT& e, std::string_view block) {
  std::size_t n = std::min(block.size(), sizeof e.abData);
  if (n) std::memcpy(e.abData, block.data(), n);  // an empty view may hold no pointer
  e.nDataLength = static_cast<int32_t>(n);
  return n;
}

}  // namespace wirelens
