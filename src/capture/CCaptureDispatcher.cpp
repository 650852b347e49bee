#include "capture/CCaptureDispatcher.h"

#include <algorithm>
#include <cstdint>

#include "capture/Tick.h"
#include "http/HeaderAccess.h"

namespace wirelens {
namespace {

double ElapsedSeconds(uint32_t start, uint32_t now) { return static_cast<uint32_t>(now - start) / 1000.0; }

// A record's 32-bit size that is negative or at its ceiling no longer tells
// the size: a larger one was clamped or wrapped.
bool SizeOverflowed(int32_t size) { return size < 0 || size == INT32_MAX; }

int64_t DataLength(const CCaptureEventView& e) { return static_cast<int64_t>(e.data.size()); }

// The sizes of the event's direction: the extension's 64-bit ones, else the
// record's, else (when the record could not hold the content size) the size
// so far plus this event's block.
void TakeSizes(const CCaptureEventView& e, int64_t& header, int64_t& content) {
  if (e.extended) {
    header = e.headerSize;
    content = e.contentSize;
    return;
  }
  if (!SizeOverflowed(e.recordHeaderSize)) header = e.recordHeaderSize;
  const bool data = e.kind == CE_REQUEST_DATA || e.kind == CE_RESPONSE_DATA;
  if (!SizeOverflowed(e.recordContentSize)) content = e.recordContentSize;
  else if (data) content += DataLength(e);
}

// The event's time: a replay tells when it happened after the exchange began.
uint32_t EventTick(const CCaptureEventView& e, const CHTTPItem& item, uint32_t now) {
  if (!e.extended || e.elapsedMs < 0) return now;
  return item.m_dwStartTick + static_cast<uint32_t>(std::min<int64_t>(e.elapsedMs, UINT32_MAX));
}

// A failure's reason is the extension's text: its first line, at most a few
// hundred bytes, so a long or multi-line text cannot flood a row or a pane.
constexpr std::size_t kFailReasonLimit = 512;
std::string_view FailReason(const CCaptureEventView& e) {
  std::string_view text = e.text.substr(0, e.text.find_first_of("\r\n"));
  return text.substr(0, kFailReasonLimit);
}
}  // namespace

CCaptureDispatcher::CCaptureDispatcher(CTrafficLog& log, CTrafficTable& table, IDispatcherListener& listener,
                                       DispatcherRules rules)
    : m_log(log), m_table(table), m_listener(listener), m_rules(std::move(rules)) {}

int32_t CCaptureDispatcher::OnCaptureEvent(const CCaptureEventView& e) {
  EventState s;
  s.item = m_log.FindOpenItem(e.id);
  const uint32_t now = GetTickCount();
  switch (e.kind) {
    case CE_REQUEST_HEADER: OnRequestHeader(e, now, s); break;
    case CE_REQUEST_DATA: OnContent(e, now, 0, s); break;
    case CE_RESPONSE_HEADER: OnResponseHeader(e, now, s); break;
    case CE_RESPONSE_DATA: OnContent(e, now, 1, s); break;
    case CE_FAILED: OnFailed(e, s); break;
    default: break;  // unknown kinds change nothing
  }
  // The library says the exchange is complete: the item is closed now, so its
  // readers need not wait for the id to come back.
  if (s.item && e.EndsExchange()) {
    if (!e.trailers.empty()) s.item->m_strTrailers = e.trailers;
    CloseItem(*s.item);
  }
  Announce(s);
  return 1;
}

void CCaptureDispatcher::OnRequestHeader(const CCaptureEventView& e, uint32_t now, EventState& s) {
  if (s.item) {
    // The id is reused: an exchange without a response header never finished.
    if (s.item->m_nState != ITEM_STATE_RESPONSE) {
      m_table.WriteStatus(s.item->m_hRow, StatusCell::Failed);
      m_listener.OnItemFailed(*s.item, {});
    }
    CloseItem(*s.item);
    s.item = nullptr;
  }
  const std::string_view header = e.text;
  const std::string_view url = e.urlOrStatus;
  if (m_rules.passes && !m_rules.passes(header, url)) {
    ++m_log.m_nFilteredCount;
    s.filtered = true;
    return;
  }
  CHTTPItem* item = m_log.OpenItem(url, kNoRow, e.id);
  const HROW row = m_table.AddRow(item);
  item->m_hRow = row;
  item->m_strUser = m_log.Intern(e.user);
  item->m_strProgram = m_log.Intern(e.program);
  item->m_nState = ITEM_STATE_REQUEST;
  item->m_strRequestHeader = header;
  TakeSizes(e, item->m_nRequestHeaderSize, item->m_nRequestContentSize);
  item->m_dwStartTick = now;
  item->m_dwLastTick = EventTick(e, *item, now);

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
void CCaptureDispatcher::OnContent(const CCaptureEventView& e, uint32_t now, int side, EventState& s) {
  CHTTPItem* item = s.item;
  if (!item) return;
  item->m_dwLastTick = EventTick(e, *item, now);
  const double elapsed = ElapsedSeconds(item->m_dwStartTick, item->m_dwLastTick);
  const bool request = side == 0;
  // The end marker is an empty block that only tells the exchange is over.
  if (!(e.EndsExchange() && e.data.empty())) StoreBlocks(e.data, request, *item);
  int64_t& headerSize = request ? item->m_nRequestHeaderSize : item->m_nResponseHeaderSize;
  int64_t& contentSize = request ? item->m_nRequestContentSize : item->m_nResponseContentSize;
  TakeSizes(e, headerSize, contentSize);

  m_table.WriteInteger(request ? COL_REQUEST_HEADER_SIZE : COL_RESPONSE_HEADER_SIZE, item->m_hRow, headerSize, false);
  m_table.WriteInteger(request ? COL_REQUEST_CONTENT_SIZE : COL_RESPONSE_CONTENT_SIZE, item->m_hRow, contentSize,
                       false);
  s.written = m_table.WriteReal(COL_TIME_TAKEN, item->m_hRow, elapsed);

  (request ? m_log.m_nSentBytes : m_log.m_nRecvBytes) += DataLength(e);
}

// Blocks of at most one record each, however large the event's: what the
// readers of the log were always given.
void CCaptureDispatcher::StoreBlocks(std::string_view bytes, bool request, CHTTPItem& item) {
  auto& blocks = request ? item.m_lstRequestContent : item.m_lstResponseContent;
  do {
    const std::string_view block = bytes.substr(0, CAPTURE_DATA_SIZE);
    bytes.remove_prefix(block.size());
    blocks.push_back(m_log.m_store.Append(block));
  } while (!bytes.empty());
  if (!item.m_contentKeeper) item.m_contentKeeper = m_log.m_store.Keeper();
}

void CCaptureDispatcher::OnResponseHeader(const CCaptureEventView& e, uint32_t now, EventState& s) {
  CHTTPItem* item = s.item;
  if (!item) return;
  const std::string_view header = e.text;
  item->m_nState = ITEM_STATE_RESPONSE;
  item->m_strContentType = m_log.Intern(GetHeaderValue("content-type:", header));
  item->m_strStatus = m_log.Intern(e.urlOrStatus);
  item->m_strResponseHeader = header;
  TakeSizes(e, item->m_nResponseHeaderSize, item->m_nResponseContentSize);
  item->m_dwLastTick = EventTick(e, *item, now);

  const HROW row = item->m_hRow;
  m_table.WriteText(COL_TYPE, row, item->m_strContentType);
  m_table.WriteText(COL_PROTOCOL, row, item->Protocol());
  m_table.WriteStatus(row, item->m_strStatus.empty() ? StatusCell::Empty : StatusCell::Response);
  m_table.WriteInteger(COL_RESPONSE_HEADER_SIZE, row, item->m_nResponseHeaderSize, false);
  s.written = m_table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, row, item->m_nResponseContentSize, false);

  m_log.m_nRecvBytes += static_cast<int64_t>(header.size());
  m_listener.OnItemResponded(*item);
}

void CCaptureDispatcher::OnFailed(const CCaptureEventView& e, EventState& s) {
  if (!s.item) return;
  s.item->m_strFailReason = FailReason(e);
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
