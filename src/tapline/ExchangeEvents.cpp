/*
 * Fills one capture record per event and hands it, with its extension, to the host through
 * EmitExtended. Header and failure events clear the whole record before setting their fields. Data
 * and end events reuse the record and carry the sizes of their own side. EmitData cuts a read into
 * blocks of at most CAPTURE_DATA_SIZE bytes. The record is shared by every call on a thread, so
 * each emit overwrites what the previous one left.
 */
#include "tapline/ExchangeEvents.h"

#include <algorithm>
#include <limits>

#include "tapline/EventExtension.h"

namespace tapline {
namespace {

using wirelens::ClearEvent;
using wirelens::SetEventText;

// One record per thread: the callback is synchronous, so it is free again on return.
CAPTURE_EVENT& Record() {
  thread_local CAPTURE_EVENT event;
  return event;
}

// Saturates into the record's 32-bit fields: 3000000000 becomes 2147483647, and -1 (not known)
// becomes 0.
int32_t Clamp(int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, 0, std::numeric_limits<int32_t>::max())); }

void SetSizes(CAPTURE_EVENT& e, int64_t header, int64_t content) {
  e.nHeaderSize = Clamp(header);
  e.nContentSize = Clamp(content);
}

}  // namespace

void EmitRequestHeader(const EmitEvent& emit, uint32_t id, std::string_view user, std::string_view program,
                       std::string_view url, std::string_view header, const CExchangeSizes& sizes) {
  CAPTURE_EVENT& e = Record();
  ClearEvent(e);
  e.nCaptureId = id;
  e.nKind = CE_REQUEST_HEADER;
  SetEventText(e.szUser, sizeof e.szUser, user);
  SetEventText(e.szProgram, sizeof e.szProgram, program);
  SetEventText(e.szUrlOrStatus, sizeof e.szUrlOrStatus, url);
  wirelens::SetEventHeader(e, header);
  SetSizes(e, sizes.requestHeader, sizes.requestContent);
  // The extension is given the unclamped 64-bit sizes, so sizes past the 32-bit range are still
  // carried there.
  EmitExtended(emit, e, MakeEventEx(e, header, url, sizes.requestHeader, sizes.requestContent));
}

void EmitResponseHeader(const EmitEvent& emit, uint32_t id, std::string_view status, std::string_view header,
                        const CExchangeSizes& sizes) {
  CAPTURE_EVENT& e = Record();
  ClearEvent(e);
  e.nCaptureId = id;
  e.nKind = CE_RESPONSE_HEADER;
  SetEventText(e.szUrlOrStatus, sizeof e.szUrlOrStatus, status);
  wirelens::SetEventHeader(e, header);
  SetSizes(e, sizes.responseHeader, sizes.responseContent);
  EmitExtended(emit, e, MakeEventEx(e, header, status, sizes.responseHeader, sizes.responseContent));
}

namespace {

void EmitBlock(const EmitEvent& emit, uint32_t id, int32_t kind, std::string_view block, const CExchangeSizes& sizes,
               uint32_t flags) {
  // No ClearEvent here: every field a data event uses is set below.
  CAPTURE_EVENT& e = Record();
  // Texts are not read for data events; clearing their first bytes is enough.
  e.szUser[0] = e.szProgram[0] = e.szUrlOrStatus[0] = 0;
  e.nCaptureId = id;
  e.nKind = kind;
  wirelens::SetEventBlock(e, block);
  const bool request = kind == CE_REQUEST_DATA;
  const int64_t header = request ? sizes.requestHeader : sizes.responseHeader;
  const int64_t content = request ? sizes.requestContent : sizes.responseContent;
  SetSizes(e, header, content);
  EmitExtended(emit, e, MakeEventEx(e, {}, {}, header, content, -1, flags));
}

}  // namespace

void EmitData(const EmitEvent& emit, uint32_t id, int32_t kind, std::string_view bytes, const CExchangeSizes& sizes) {
  CExchangeSizes upTo = sizes;
  // Sizes arrive already counting the whole read, so content is first wound back by its length.
  // For example, 5000 counted including a 3000-byte read starts at 2000, and each block adds its
  // own length, so the last block's event shows 5000.
  int64_t& content = kind == CE_REQUEST_DATA ? upTo.requestContent : upTo.responseContent;
  content -= static_cast<int64_t>(bytes.size());
  // With empty bytes, substr yields an empty block and the loop still sends it once, with the full
  // content size.
  do {  // once for an empty block, which carries a size alone
    const std::string_view block = bytes.substr(0, CAPTURE_DATA_SIZE);
    bytes.remove_prefix(block.size());
    content += static_cast<int64_t>(block.size());
    EmitBlock(emit, id, kind, block, upTo, 0);
  } while (!bytes.empty());
}

void EmitExchangeEnd(const EmitEvent& emit, uint32_t id, const CExchangeSizes& sizes) {
  // The end is an empty response block carrying the response sizes and the end flag, which no
  // EmitData block sets.
  EmitBlock(emit, id, CE_RESPONSE_DATA, {}, sizes, CAPTURE_EX_EXCHANGE_END);
}

void EmitFailed(const EmitEvent& emit, uint32_t id, std::string_view reason) {
  CAPTURE_EVENT& e = Record();
  ClearEvent(e);
  e.nCaptureId = id;
  e.nKind = CE_FAILED;
  // Cleared first so that no text or size from an earlier event on this thread rides along; the
  // sizes sent are 0.
  EmitExtended(emit, e, MakeEventEx(e, reason, {}, 0, 0));
}

}  // namespace tapline
