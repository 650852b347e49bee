#include "capture/CaptureEventView.h"

#include <cstddef>

#include "capture/CaptureEvent.h"

namespace wirelens {
namespace {

bool IsHeader(int32_t kind) { return kind == CE_REQUEST_HEADER || kind == CE_RESPONSE_HEADER; }

std::string_view Bytes(const void* p, int64_t n) {
  if (!p || n <= 0) return {};
  return {static_cast<const char*>(p), static_cast<std::size_t>(n)};
}

// The extension's block, when the library is new enough to have the field
// and gave one.
bool HasData(const CAPTURE_EVENT_EX& ex) {
  return ex.cbSize >= offsetof(CAPTURE_EVENT_EX, nDataLength) + sizeof ex.nDataLength && ex.pData;
}

}  // namespace

CCaptureEventView CCaptureEventView::Of(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex) {
  ex = ExtensionOf(e, ex);
  CCaptureEventView v;
  v.id = e.nCaptureId;
  v.kind = e.nKind;
  v.user = EventUser(e);
  v.program = EventProgram(e);
  v.urlOrStatus = EventUrlOrStatus(e, ex);
  v.recordHeaderSize = e.nHeaderSize;
  v.recordContentSize = e.nContentSize;
  if (IsHeader(e.nKind)) v.text = EventHeaderText(e, ex);
  else if (ex && ex->pText) v.text = Bytes(ex->pText, ex->nTextLength);
  if (!IsHeader(e.nKind)) v.data = ex && HasData(*ex) ? Bytes(ex->pData, ex->nDataLength) : EventBlock(e);
  if (ex) {
    v.extended = true;
    v.headerSize = ex->nHeaderSize;
    v.contentSize = ex->nContentSize;
    v.elapsedMs = ex->nElapsedMs;
    v.flags = ex->nFlags;
    v.trailers = EventTrailers(e, ex);
  }
  return v;
}

}  // namespace wirelens
