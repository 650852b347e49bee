#include "capture/CCaptureDispatcher.h"

#include <algorithm>
#include <cstdint>

#include "capture/Tick.h"
#include "http/HeaderAccess.h"

namespace wirelens {
namespace {

// The record is read only through the bounded readers: texts stop at the end
// of their area, and EventDataLength clamps an nDataLength outside
// 0..CAPTURE_DATA_SIZE (8193) into that range, so a bad length never reads
// past abData; a negative one counts as 0 bytes.
int64_t DataLength(const CAPTURE_EVENT& e) { return static_cast<int64_t>(EventDataLength(e)); }

double ElapsedSeconds(uint32_t start, uint32_t now) { return static_cast<uint32_t>(now - start) / 1000.0; }

// A record's 32-bit size that is negative or at its ceiling no longer tells
// the size: a larger one was clamped or wrapped.
bool SizeOverflowed(int32_t size) { return size < 0 || size == INT32_MAX; }

// The sizes of the event's direction: the extension's 64-bit ones, else the
// record's, else (when the record could not hold the content size) the size
// so far plus this event's block.
void TakeSizes(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex, int64_t& header, int64_t& content) {
  if (ex) {
    header = ex->nHeaderSize;
    content = ex->nContentSize;
    return;
  }
  if (!SizeOverflowed(e.nHeaderSize)) header = e.nHeaderSize;
  const bool data = e.nKind == CE_REQUEST_DATA || e.nKind == CE_RESPONSE_DATA;
  if (!SizeOverflowed(e.nContentSize)) content = e.nContentSize;
  else if (data) content += DataLength(e);
}

bool EndsExchange(const CAPTURE_EVENT_EX* ex) { return ex && (ex->nFlags & CAPTURE_EX_EXCHANGE_END); }

// The event's time: a replay tells when it happened after the exchange began.
uint32_t EventTick(const CAPTURE_EVENT_EX* ex, const CHTTPItem& item, uint32_t now) {
  if (!ex || ex->nElapsedMs < 0) return now;
  return item.m_dwStartTick + static_cast<uint32_t>(std::min<int64_t>(ex->nElapsedMs, UINT32_MAX));
}

// A failure's reason is the extension's text: its first line, at most a few
// hundred bytes, so a long or multi-line text cannot flood a row or a pane.
constexpr std::size_t kFailReasonLimit = 512;
std::string_view FailReason(const CAPTURE_EVENT_EX* ex) {
  if (!ex || !ex->pText || ex->nTextLength <= 0) return {};
  std::string_view text(ex->pText, static_cast<std::size_t>(ex->nTextLength));
  text = text.substr(0, text.find_first_of("\r\n"));
  return text.substr(0, kFailReasonLimit);
}
}  // namespace

CCaptureDispatcher::CCaptureDispatcher(CTrafficLog& log, CTrafficTable& table, IDispatcherListener& listener,
                                       DispatcherRules rules)
    : m_log(log), m_table(table), m_listener(listener), m_rules(std::move(rules)) {}

int32_t CCaptureDispatcher::OnCaptureEvent(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex) {
  EventState s;
  s.ex = ExtensionOf(e, ex);
  s.item = m_log.FindOpenItem(e.nCaptureId);
  const uint32_t now = GetTickCount();
  switch (e.nKind) {
    case CE_REQUEST_HEADER: OnRequestHeader(e, now, s); break;
    case CE_REQUEST_DATA: OnContent(e, now, 0, s); break;
    case CE_RESPONSE_HEADER: OnResponseHeader(e, now, s); break;
    case CE_RESPONSE_DATA: OnContent(e, now, 1, s); break;
    case CE_FAILED: OnFailed(e, s); break;
    default: break;  // unknown kinds change nothing
  }
  // The library says the exchange is complete: the item is closed now, so its
  // readers need not wait for the id to come back.
  if (s.item && EndsExchange(s.ex)) {
    if (const std::string_view trailers = EventTrailers(e, s.ex); !trailers.empty()) s.item->m_strTrailers = trailers;
    CloseItem(*s.item);
  }
  Announce(s);
  return 1;
}

void CCaptureDispatcher::OnRequestHeader(const CAPTURE_EVENT& e, uint32_t now, EventState& s) {
  if (s.item) {
    // The id is reused: an exchange without a response header never finished.
    if (s.item->m_nState != ITEM_STATE_RESPONSE) {
      m_table.WriteStatus(s.item->m_hRow, StatusCell::Failed);
      m_listener.OnItemFailed(*s.item, {});
    }
    CloseItem(*s.item);
    s.item = nullptr;
  }
  const std::string_view header = EventHeaderText(e, s.ex);
  const std::string_view url = EventUrlOrStatus(e, s.ex);
  if (m_rules.passes && !m_rules.passes(header, url)) {
    ++m_log.m_nFilteredCount;
    s.filtered = true;
    return;
  }
  CHTTPItem* item = m_log.OpenItem(url, kNoRow, e.nCaptureId);
  const HROW row = m_table.AddRow(item);
  item->m_hRow = row;
  item->m_strUser = m_log.Intern(EventUser(e));
  item->m_strProgram = m_log.Intern(EventProgram(e));
  item->m_nState = ITEM_STATE_REQUEST;
  item->m_strRequestHeader = header;
  TakeSizes(e, s.ex, item->m_nRequestHeaderSize, item->m_nRequestContentSize);
  item->m_dwStartTick = now;
  item->m_dwLastTick = EventTick(s.ex, *item, now);

  m_table.WriteInteger(COL_NUMBER, row, m_log.m_nNextNumber, true);
  m_table.WriteText(COL_USER, row, item->m_strUser);
  m_table.WriteText(COL_PROGRAM, row, item->m_strProgram);
  m_table.WriteText(COL_URL, row, item->m_strUrl);
  m_table.WriteText(COL_PROTOCOL, row, item->Protocol());
  m_table.WriteStatus(row, StatusCell::Pending);
  m_table.WriteInteger(COL_REQUEST_HEADER_SIZE, row, item->m_nRequestHeaderSize, false);
  s.written = m_table.WriteInteger(COL_REQUEST_CONTENT_SIZE, row, item->m_nRequestContentSize, false);
  s.item = item;

  m_log.m_nSentBytes += static_cast<int64_t>(header.size());
  ++m_log.m_nNextNumber;
  m_listener.OnItemOpened(*item);
}

// Kinds 2 and 4 do not look at the state: a block is kept whenever it comes.
void CCaptureDispatcher::OnContent(const CAPTURE_EVENT& e, uint32_t now, int side, EventState& s) {
  CHTTPItem* item = s.item;
  if (!item) return;
  item->m_dwLastTick = EventTick(s.ex, *item, now);
  const double elapsed = ElapsedSeconds(item->m_dwStartTick, item->m_dwLastTick);
  const bool request = side == 0;
  // The end marker is an empty block that only tells the exchange is over.
  if (!(EndsExchange(s.ex) && EventDataLength(e) == 0)) StoreBlock(EventBlock(e), request, *item);
  int64_t& headerSize = request ? item->m_nRequestHeaderSize : item->m_nResponseHeaderSize;
  int64_t& contentSize = request ? item->m_nRequestContentSize : item->m_nResponseContentSize;
  TakeSizes(e, s.ex, headerSize, contentSize);

  m_table.WriteInteger(request ? COL_REQUEST_HEADER_SIZE : COL_RESPONSE_HEADER_SIZE, item->m_hRow, headerSize, false);
  m_table.WriteInteger(request ? COL_REQUEST_CONTENT_SIZE : COL_RESPONSE_CONTENT_SIZE, item->m_hRow, contentSize,
                       false);
  s.written = m_table.WriteReal(COL_TIME_TAKEN, item->m_hRow, elapsed);

  (request ? m_log.m_nSentBytes : m_log.m_nRecvBytes) += DataLength(e);
}

void CCaptureDispatcher::StoreBlock(std::string_view bytes, bool request, CHTTPItem& item) {
  (request ? item.m_lstRequestContent : item.m_lstResponseContent).push_back(m_log.m_store.Append(bytes));
  if (!item.m_contentKeeper) item.m_contentKeeper = m_log.m_store.Keeper();
}

void CCaptureDispatcher::OnResponseHeader(const CAPTURE_EVENT& e, uint32_t now, EventState& s) {
  CHTTPItem* item = s.item;
  if (!item) return;
  const std::string_view header = EventHeaderText(e, s.ex);
  item->m_nState = ITEM_STATE_RESPONSE;
  item->m_strContentType = m_log.Intern(GetHeaderValue("content-type:", header));
  item->m_strStatus = m_log.Intern(EventUrlOrStatus(e, s.ex));
  item->m_strResponseHeader = header;
  TakeSizes(e, s.ex, item->m_nResponseHeaderSize, item->m_nResponseContentSize);
  item->m_dwLastTick = EventTick(s.ex, *item, now);

  const HROW row = item->m_hRow;
  m_table.WriteText(COL_TYPE, row, item->m_strContentType);
  m_table.WriteText(COL_PROTOCOL, row, item->Protocol());
  m_table.WriteStatus(row, item->m_strStatus.empty() ? StatusCell::Empty : StatusCell::Response);
  m_table.WriteInteger(COL_RESPONSE_HEADER_SIZE, row, item->m_nResponseHeaderSize, false);
  s.written = m_table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, row, item->m_nResponseContentSize, false);

  m_log.m_nRecvBytes += static_cast<int64_t>(header.size());
  m_listener.OnItemResponded(*item);
}

void CCaptureDispatcher::OnFailed(const CAPTURE_EVENT&, EventState& s) {
  if (!s.item) return;
  s.item->m_strFailReason = FailReason(s.ex);
  s.written = m_table.WriteStatus(s.item->m_hRow, StatusCell::Failed);
  m_listener.OnItemFailed(*s.item, s.item->m_strFailReason.view());
  CloseItem(*s.item);  // the item stays current for the announcements that follow
}

void CCaptureDispatcher::CloseItem(const CHTTPItem& item) {
  m_log.CloseItem(item.m_nCaptureId);
  m_listener.OnItemClosed(item);
}

void CCaptureDispatcher::Announce(const EventState& s) {
  if (s.item) {
    if (s.written && m_rules.highlight) m_rules.highlight(*s.item, m_table, m_nBoldFontIndex);
    m_listener.OnItemChanged(*s.item, s.written);
  }
  if (s.item || s.filtered) AnnounceCounters();
  m_listener.OnActivity();
}

void CCaptureDispatcher::AnnounceCounters() {
  m_listener.OnCountersChanged({m_log.m_nFilteredCount, m_log.m_nSentBytes, m_log.m_nRecvBytes});
}

}  // namespace wirelens
