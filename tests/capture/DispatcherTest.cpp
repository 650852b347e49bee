/*
 * Drives a CCaptureDispatcher with hand-built capture records and checks the log items, table rows
 * and listener announcements it produces. The fixture wires one CTrafficLog, CTrafficTable and
 * RecordingListener into the dispatcher. It installs a fake tick source read from g_now, and sets
 * rules whose filter drops any URL containing "blocked" and whose highlighter records each row it
 * gets. Helper methods build a request header, response header, data block or bare event on the
 * heap and feed it to OnCaptureEvent, so each test is a sequence of such calls followed by checks
 * on cells, items and recorded calls. Later tests also pass a CAPTURE_EVENT_EX to supply whole
 * texts, 64-bit sizes, recorded times, end flags, failure reasons and trailers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/CCaptureDispatcher.h"
#include "capture/EventCopy.h"
#include "capture/Tick.h"

using namespace wirelens;
using namespace std::string_view_literals;

namespace {

// Fake clock shared by the fixture and FakeTick. SetUp resets it to 1000 so start ticks and
// elapsed times in the checks are fixed numbers.
uint32_t g_now = 1000;
uint32_t FakeTick() { return g_now; }

// Turns every listener callback into one string in calls, in the order received, so a test can
// compare the whole sequence. OnCountersChanged also keeps the last counters it was handed.
struct RecordingListener : IDispatcherListener {
  std::vector<std::string> calls;
  TrafficCounters counters;
  static std::string Url(const CHTTPItem& item) { return std::string(item.m_strUrl.view()); }
  void OnItemOpened(const CHTTPItem& item) override { calls.push_back("opened " + Url(item)); }
  void OnItemResponded(const CHTTPItem& item) override {
    calls.push_back("responded " + Url(item) + " " + std::string(item.m_strStatus.view()));
  }
  void OnItemFailed(const CHTTPItem& item, std::string_view reason) override {
    calls.push_back("failed " + Url(item) + " [" + std::string(reason) + "]");
  }
  void OnItemClosed(const CHTTPItem& item) override { calls.push_back("closed " + Url(item)); }
  // Only whether the row was written is recorded, which is how tests tell a row update ("changed
  // row") from an item-only change ("changed").
  void OnItemChanged(const CHTTPItem&, bool rowWritten) override {
    calls.push_back(rowWritten ? "changed row" : "changed");
  }
  void OnCountersChanged(const TrafficCounters& c) override {
    counters = c;
    calls.push_back("counters");
  }
  void OnActivity() override { calls.push_back("activity"); }
};

// A 28-byte request header (17 + 9 + 2). Its size is what the request-header cell and the
// sent-byte counter must show after a request.
const std::string kRequest = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
// The mixed-case Content-Type value is expected back lowercased, as "text/html", on the item and
// in the Type cell.
const std::string kResponse = "HTTP/1.1 200 OK\r\nContent-Type: Text/HTML\r\n\r\n";

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    SetTickSource(FakeTick);
    // Bold index 3 is checked inside the highlighter below, which proves the dispatcher passes
    // this value through.
    dispatcher.SetBoldFontIndex(3);
    // First rule: a filter over header and URL that rejects any URL containing "blocked". Second
    // rule: a highlighter that records each row it is handed, so tests can see which events reach
    // highlighting.
    dispatcher.SetRules({[](std::string_view, std::string_view url) { return url.find("blocked") == url.npos; },
                         [this](const CHTTPItem& item, CTrafficTable&, int32_t bold) {
                           highlighted.push_back(item.m_hRow);
                           EXPECT_EQ(bold, 3);
                         }});
  }
  // Puts the tick source back so the fake clock does not outlive the fixture.
  void TearDown() override { SetTickSource(nullptr); }

  // Events are big (9312 bytes): made on the heap.
  static std::unique_ptr<CAPTURE_EVENT> Event(int32_t kind, uint32_t id) {
    // Starts from a cleared record, so the helpers below fill only the fields each event kind
    // needs.
    auto e = std::make_unique<CAPTURE_EVENT>();
    ClearEvent(*e);
    e->nKind = kind;
    e->nCaptureId = id;
    return e;
  }
  // Sends a request header with fixed user and program and the given URL and header text. The
  // header size comes from the text, and content size 0 leaves the request content cell empty.
  // Returns what OnCaptureEvent returns.
  int32_t Request(uint32_t id, const char* url = "h/a", const std::string& header = kRequest) {
    auto e = Event(CE_REQUEST_HEADER, id);
    SetEventText(e->szUser, sizeof e->szUser, "alice");
    SetEventText(e->szProgram, sizeof e->szProgram, "curl");
    SetEventText(e->szUrlOrStatus, sizeof e->szUrlOrStatus, url);
    SetEventHeader(*e, header);
    e->nHeaderSize = static_cast<int32_t>(header.size());
    e->nContentSize = 0;
    return dispatcher.OnCaptureEvent(*e);
  }
  // Response header with the given status text and kResponse. Content size 5000 is what the
  // response content cell shows until a data event reports another value.
  int32_t Response(uint32_t id, const char* status = "200 OK") {
    auto e = Event(CE_RESPONSE_HEADER, id);
    SetEventText(e->szUrlOrStatus, sizeof e->szUrlOrStatus, status);
    SetEventHeader(*e, kResponse);
    e->nHeaderSize = static_cast<int32_t>(kResponse.size());
    e->nContentSize = 5000;
    return dispatcher.OnCaptureEvent(*e);
  }
  // Sends one data block of the given kind. headerSize and contentSize are the record's running
  // totals and are written over the row's size cells.
  int32_t Content(int32_t kind, uint32_t id, std::string_view block, int32_t headerSize = 300,
                  int32_t contentSize = 5000) {
    auto e = Event(kind, id);
    SetEventBlock(*e, block);
    e->nHeaderSize = headerSize;
    e->nContentSize = contentSize;
    return dispatcher.OnCaptureEvent(*e);
  }
  // An event with only kind and id set, used for failures and unknown kinds.
  int32_t Simple(int32_t kind, uint32_t id) { return dispatcher.OnCaptureEvent(*Event(kind, id)); }
  // Reads by display position, not by item, so sorting or removing rows shifts what a position
  // means. An unwritten cell is nullopt; a written empty one is "".
  std::optional<std::string> Cell(std::size_t position, int column) {
    return table.CellText(table.RowAt(position), column);
  }

  CTrafficLog log;
  CTrafficTable table;
  RecordingListener listener;
  // Declared after log, table and listener so those members are already constructed when the
  // dispatcher takes references to them.
  CCaptureDispatcher dispatcher{log, table, listener};
  std::vector<HROW> highlighted;
};

}  // namespace

TEST_F(DispatcherTest, NewRequestFillsItsRowAndIsAnnounced) {
  // The first request returns 1 and gets number 1, leaving m_nNextNumber at 2.
  EXPECT_EQ(Request(9, "h/a?x=1"), 1);
  ASSERT_EQ(table.RowCount(), 1u);
  CHTTPItem* item = log.FindOpenItem(9);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(table.ItemOf(table.RowAt(0)), item);
  EXPECT_EQ(item->m_hRow, table.RowAt(0));
  EXPECT_EQ(item->m_nState, ITEM_STATE_REQUEST);
  EXPECT_EQ(item->m_strRequestHeader, kRequest);
  // The start tick is g_now as set in SetUp.
  EXPECT_EQ(item->m_dwStartTick, 1000u);
  EXPECT_EQ(item->Host(), "h");
  EXPECT_EQ(Cell(0, COL_NUMBER), "1");
  EXPECT_TRUE(table.IsCentred(table.RowAt(0), COL_NUMBER));
  EXPECT_EQ(Cell(0, COL_USER), "alice");
  EXPECT_EQ(Cell(0, COL_PROGRAM), "curl");
  EXPECT_EQ(Cell(0, COL_URL), "h/a?x=1");
  EXPECT_EQ(Cell(0, COL_STATUS), "Pending...");
  EXPECT_EQ(Cell(0, COL_REQUEST_HEADER_SIZE), std::to_string(kRequest.size()));
  EXPECT_EQ(Cell(0, COL_REQUEST_CONTENT_SIZE), "");  // 0 shows empty
  // Type, response sizes and time stay unwritten until their events.
  for (int c : {COL_TYPE, COL_RESPONSE_HEADER_SIZE, COL_RESPONSE_CONTENT_SIZE, COL_TIME_TAKEN}) {
    EXPECT_FALSE(Cell(0, c).has_value()) << c;
  }
  EXPECT_EQ(log.m_nNextNumber, 2);
  EXPECT_EQ(log.m_nSentBytes, static_cast<int64_t>(kRequest.size()));
  // The highlighter saw exactly this one row.
  EXPECT_EQ(highlighted, std::vector<HROW>{table.RowAt(0)});
  // Order: opened, row written, counters, and activity last.
  EXPECT_EQ(listener.calls,
            (std::vector<std::string>{"opened h/a?x=1", "changed row", "counters", "activity"}));
  EXPECT_EQ(listener.counters.sentBytes, static_cast<int64_t>(kRequest.size()));
  EXPECT_EQ(listener.counters.receivedBytes, 0);
}

TEST_F(DispatcherTest, ResponseAndContentUpdateSizesTimeAndCounters) {
  Request(1);
  // Five ticks pass before the response, so its last tick is 1005.
  g_now += 5;
  Response(1);
  CHTTPItem* item = log.FindOpenItem(1);
  EXPECT_EQ(item->m_nState, ITEM_STATE_RESPONSE);
  EXPECT_EQ(item->m_strContentType, "text/html");
  EXPECT_EQ(Cell(0, COL_TYPE), "text/html");
  EXPECT_EQ(Cell(0, COL_STATUS), "200 OK");
  EXPECT_EQ(Cell(0, COL_RESPONSE_HEADER_SIZE), std::to_string(kResponse.size()));
  EXPECT_EQ(Cell(0, COL_RESPONSE_CONTENT_SIZE), "5000");
  EXPECT_FALSE(Cell(0, COL_TIME_TAKEN).has_value());  // a header does not touch the time
  EXPECT_EQ(item->m_dwLastTick, 1005u);

  // Start 1000, now 1005 + 1230 = 2235, so 1235 ms have elapsed. A data block writes this as 1.235
  // seconds.
  g_now += 1230;
  Content(CE_RESPONSE_DATA, 1, std::string(1500, 'x'), 301, 1500);
  ASSERT_EQ(item->m_lstResponseContent.size(), 1u);
  EXPECT_EQ(item->m_lstResponseContent[0].bytes(), std::string(1500, 'x'));
  // The block's header size 301 and content size 1500 replace the response header's values,
  // including its 5000.
  EXPECT_EQ(Cell(0, COL_RESPONSE_HEADER_SIZE), "301");
  EXPECT_EQ(Cell(0, COL_RESPONSE_CONTENT_SIZE), "1500");
  EXPECT_EQ(Cell(0, COL_TIME_TAKEN), "1.235");
  // Received bytes count the response header text plus the 1500 stored block bytes.
  EXPECT_EQ(log.m_nRecvBytes, static_cast<int64_t>(kResponse.size()) + 1500);
  EXPECT_EQ(listener.counters.receivedBytes, log.m_nRecvBytes);

  Content(CE_REQUEST_DATA, 1, "abc", 55, 3);  // after the response: kept all the same
  EXPECT_EQ(item->m_lstRequestContent.size(), 1u);
  EXPECT_EQ(Cell(0, COL_REQUEST_HEADER_SIZE), "55");
  EXPECT_EQ(Cell(0, COL_REQUEST_CONTENT_SIZE), "3");
  // Sent bytes grow by the three stored bytes.
  EXPECT_EQ(log.m_nSentBytes, static_cast<int64_t>(kRequest.size()) + 3);
  // Repeated texts share storage.
  Request(2);
  Response(2);
  CHTTPItem* second = log.FindOpenItem(2);
  // SharesWith checks that equal texts from different items use one stored copy.
  EXPECT_TRUE(second->m_strUser.SharesWith(item->m_strUser));
  EXPECT_TRUE(second->m_strContentType.SharesWith(item->m_strContentType));
  EXPECT_TRUE(second->m_strStatus.SharesWith(item->m_strStatus));
}

TEST_F(DispatcherTest, StatusAcrossReuseAndFailure) {
  struct Case {
    const char* name;
    std::vector<int32_t> kinds;  // events on id 7 before a new request with id 7
    const char* firstStatus;
  };
  // Each case lists what id 7 saw before the id is reused. A pending item with no response header
  // ends Failed. One with a response header keeps its status unless an explicit failure arrived.
  const Case cases[] = {
      {"response never came", {}, "Failed"},
      {"request content only", {CE_REQUEST_DATA}, "Failed"},
      {"response header came", {CE_RESPONSE_HEADER}, "200 OK"},
      {"complete response", {CE_RESPONSE_HEADER, CE_RESPONSE_DATA}, "200 OK"},
      {"failure after complete response", {CE_RESPONSE_HEADER, CE_RESPONSE_DATA, CE_FAILED}, "Failed"},
      {"failure before response", {CE_FAILED}, "Failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table.RemoveAllRows();
    table.RemoveAllRows();
    log.ClearLog();
    Request(7);
    for (int32_t kind : c.kinds) {
      if (kind == CE_RESPONSE_HEADER) Response(7);
      else if (kind == CE_FAILED) Simple(kind, 7);
      else Content(kind, 7, "data");
    }
    // Reusing id 7 closes the first item and opens a second one, numbered 2 at position 1, which
    // becomes the open item for the id.
    Request(7, "h/second");
    ASSERT_EQ(table.RowCount(), 2u);
    EXPECT_EQ(Cell(0, COL_STATUS), c.firstStatus);
    EXPECT_EQ(Cell(1, COL_STATUS), "Pending...");
    EXPECT_EQ(Cell(1, COL_NUMBER), "2");
    EXPECT_EQ(log.FindOpenItem(7), log.GetItemAt(1));
  }
}

TEST_F(DispatcherTest, ClosedItemTakesNoMoreEvents) {
  Request(3);
  Response(3);
  // An explicit failure after a response overrides the status and closes the item, so the id no
  // longer finds it.
  Simple(CE_FAILED, 3);
  EXPECT_EQ(Cell(0, COL_STATUS), "Failed");
  EXPECT_EQ(log.FindOpenItem(3), nullptr);
  int64_t recv = log.m_nRecvBytes;
  listener.calls.clear();
  highlighted.clear();
  // Data, a response and a failure for the closed id must not store content, count bytes or
  // highlight.
  Content(CE_RESPONSE_DATA, 3, "late");
  Response(3, "500 Oops");
  Simple(CE_FAILED, 3);
  EXPECT_EQ(Cell(0, COL_STATUS), "Failed");
  EXPECT_TRUE(log.GetItemAt(0)->m_lstResponseContent.empty());
  EXPECT_EQ(log.m_nRecvBytes, recv);
  EXPECT_TRUE(highlighted.empty());
  // Only the activity is announced.
  for (const std::string& call : listener.calls) EXPECT_EQ(call, "activity");
}

TEST_F(DispatcherTest, FilteredRequestLeavesNoTrace) {
  // The filter drops this URL: no row, no item, no number used and no bytes counted. Only the
  // filtered count rises, and it is announced.
  Request(4, "h/blocked");
  EXPECT_EQ(table.RowCount(), 0u);
  EXPECT_EQ(log.ItemCount(), 0u);
  EXPECT_EQ(log.m_nFilteredCount, 1);
  EXPECT_EQ(log.m_nSentBytes, 0);
  EXPECT_EQ(log.m_nNextNumber, 1);
  EXPECT_EQ(listener.counters.filtered, 1);
  EXPECT_EQ(listener.counters.sentBytes, 0);
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"counters", "activity"}));
  // Later events for the dropped id find no item and count nothing.
  Content(CE_REQUEST_DATA, 4, "body");
  Response(4);
  EXPECT_EQ(log.m_nRecvBytes, 0);
  EXPECT_EQ(table.RowCount(), 0u);
  // A reused id whose old request was kept and pending: marked failed, then dropped.
  Request(5);
  Request(5, "h/blocked");
  EXPECT_EQ(Cell(0, COL_STATUS), "Failed");
  EXPECT_EQ(log.FindOpenItem(5), nullptr);
  EXPECT_EQ(log.m_nFilteredCount, 2);
}

TEST_F(DispatcherTest, BlockLengthsAndTheTimeCell) {
  Request(6);
  CHTTPItem* item = log.FindOpenItem(6);
  struct Case { int32_t dataLength; uint32_t advance; std::size_t stored; const char* time; };
  // Each case gives the data length, ticks to advance, bytes expected stored and the Time cell.
  // Elapsed runs 0, 1, 1 and 999 ms from the start tick 1000.
  const Case cases[] = {
      {0, 0, 0, ""},                // same millisecond: elapsed 0.0 shows empty
      {10, 1, 10, "0.001"},
      {-3, 0, 0, "0.001"},          // a negative length is an empty block
      {100000, 998, CAPTURE_DATA_SIZE, "0.999"},  // clamped to the data area
  };
  int64_t sent = log.m_nSentBytes;
  for (const Case& c : cases) {
    g_now += c.advance;
    auto e = Event(CE_REQUEST_DATA, 6);
    e->nDataLength = c.dataLength;
    // Header size 77 is written to the request header cell on each block. Content size 0 keeps the
    // content cell empty.
    e->nHeaderSize = 77;
    e->nContentSize = 0;
    dispatcher.OnCaptureEvent(*e);
    // Sent bytes grow by the stored length, not the declared one: 0 for -3 and CAPTURE_DATA_SIZE
    // for 100000.
    sent += static_cast<int64_t>(c.stored);
    EXPECT_EQ(item->m_lstRequestContent.back().bytes().size(), c.stored) << c.dataLength;
    EXPECT_EQ(Cell(0, COL_TIME_TAKEN), c.time) << c.dataLength;
    EXPECT_EQ(Cell(0, COL_REQUEST_HEADER_SIZE), "77");
    EXPECT_EQ(Cell(0, COL_REQUEST_CONTENT_SIZE), "");
    EXPECT_EQ(log.m_nSentBytes, sent);
    EXPECT_EQ(item->m_dwLastTick, g_now);
  }
  // Every event stored a block, even the empty ones.
  EXPECT_EQ(item->m_lstRequestContent.size(), std::size(cases));
}

TEST_F(DispatcherTest, ElapsedTimeSurvivesATickWrap) {
  // 256 ticks before the 32-bit wrap, then 0xE8 (232) after it. Unsigned subtraction gives 488 ms,
  // so the cell reads 0.488.
  g_now = 0xFFFFFF00u;
  Request(8);
  g_now = 0x000000E8u;
  Content(CE_RESPONSE_DATA, 8, "x");
  EXPECT_EQ(Cell(0, COL_TIME_TAKEN), "0.488");
}

TEST_F(DispatcherTest, UnknownKindsChangeNothing) {
  // With no item open for the id, kinds outside the known set still return 1 and announce only
  // activity.
  for (int32_t kind : {0, 6, -1, 1000}) {
    listener.calls.clear();
    EXPECT_EQ(Simple(kind, 1), 1);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"activity"}));
  }
  Request(1);
  highlighted.clear();
  listener.calls.clear();
  // With id 1 open, an unknown kind announces the item and counters without writing its row.
  Simple(42, 1);
  // With an open item: it and the counters are announced, its row did not change.
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"changed", "counters", "activity"}));
  EXPECT_TRUE(highlighted.empty());
  EXPECT_EQ(Cell(0, COL_STATUS), "Pending...");
}

TEST_F(DispatcherTest, SortedAndThinnedTableKeepsEventsOnTheirRows) {
  for (uint32_t id = 1; id <= 4; ++id) Request(id, ("h/" + std::to_string(id)).c_str());
  // Sorting descending by number and removing item 3's row changes positions, so events must reach
  // rows through each item's m_hRow.
  table.SortBy(COL_NUMBER, false);
  table.RemoveRow(log.FindOpenItem(3)->m_hRow);
  Response(2, "204 No Content");
  Content(CE_RESPONSE_DATA, 4, "x");
  CHTTPItem* two = log.FindOpenItem(2);
  EXPECT_EQ(table.CellText(two->m_hRow, COL_STATUS), "204 No Content");
  EXPECT_EQ(table.CellText(two->m_hRow, COL_URL), "h/2");
  // Item 4 got a data block without a response header. The cell shows the Content helper's default
  // content size of 5000.
  EXPECT_EQ(table.CellText(log.FindOpenItem(4)->m_hRow, COL_RESPONSE_CONTENT_SIZE), "5000");
  // The remaining order after the descending sort is 4, 2, 1.
  EXPECT_EQ(Cell(0, COL_NUMBER), "4");
  EXPECT_EQ(Cell(1, COL_NUMBER), "2");
  EXPECT_EQ(Cell(2, COL_NUMBER), "1");
}

TEST_F(DispatcherTest, AnnouncedCountersFollowTheLog) {
  Request(1);
  // kRequest is 28 bytes, so a 971-byte block brings sent bytes to exactly 999.
  Content(CE_REQUEST_DATA, 1, std::string(999 - kRequest.size(), 's'));
  EXPECT_EQ(listener.counters.sentBytes, 999);
  Content(CE_REQUEST_DATA, 1, "s");
  EXPECT_EQ(listener.counters.sentBytes, 1000);
  // After ClearLog the next announced counters start again from zero: one filtered, nothing sent
  // or received.
  log.ClearLog();
  table.RemoveAllRows();
  Request(2, "h/blocked");
  EXPECT_EQ(listener.counters.filtered, 1);
  EXPECT_EQ(listener.counters.sentBytes, 0);
  EXPECT_EQ(listener.counters.receivedBytes, 0);
}

// The record's areas hold 8 KiB of header and 1 KiB of URL; the extension
// carries the whole texts, so filters see every header line and the item
// keeps them all.
TEST_F(DispatcherTest, ExtensionGivesTheWholeHeaderAndUrlToFiltersAndItem) {
  std::string header = "GET /a HTTP/1.1\r\nHost: h\r\n";
  while (header.size() < 9000) header += "X-Pad: " + std::string(100, 'p') + "\r\n";
  // The line that trips the filter sits past 9000 bytes, beyond the record's 8 KiB header area.
  header += "X-Secret: blocked\r\n\r\n";
  // A URL longer than the 1 KiB URL area, ending in a query.
  const std::string url = "h/" + std::string(3000, 'u') + "?q=1";
  std::vector<std::string> seenHeaders;
  // A filter on header text only, and no highlighter.
  dispatcher.SetRules({[&](std::string_view h, std::string_view) { return h.find("blocked") == h.npos; }, {}});
  // Same id 7 twice. Without the extension the cut header passes and an item is kept. With it the
  // filter sees the whole header and drops the request.
  for (bool withExtension : {false, true}) {
    auto e = Event(CE_REQUEST_HEADER, 7);
    SetEventText(e->szUrlOrStatus, sizeof e->szUrlOrStatus, url);
    SetEventHeader(*e, header);
    e->nHeaderSize = static_cast<int32_t>(header.size());
    // Fields in order: size, owning record, whole header text and length, whole URL and length,
    // header and content sizes, elapsed -1, no flags, no trailers.
    CAPTURE_EVENT_EX ex{sizeof ex, e.get(), header.data(), int64_t(header.size()), url.data(), int64_t(url.size()),
                        int64_t(header.size()), 0, -1, 0, nullptr, 0};
    dispatcher.OnCaptureEvent(*e, withExtension ? &ex : nullptr);
  }
  // Cut to the record, the last line is hidden and the request passes;
  // whole, the show-only test sees it and drops the request.
  ASSERT_EQ(log.ItemCount(), 1u);
  EXPECT_EQ(log.m_nFilteredCount, 1);
  EXPECT_TRUE(log.GetItemAt(0)->m_strRequestHeader.view().ends_with("\r\n\r\n"));

  // With the rules reset, the next request is kept, so its item can be checked for the whole
  // texts.
  dispatcher.SetRules({});
  auto e = Event(CE_REQUEST_HEADER, 8);
  CAPTURE_EVENT_EX ex{sizeof ex, e.get(), header.data(), int64_t(header.size()), url.data(), int64_t(url.size()),
                      int64_t(header.size()), 0, -1, 0, nullptr, 0};
  dispatcher.OnCaptureEvent(*e, &ex);
  const CHTTPItem& item = *log.GetItemAt(1);
  EXPECT_EQ(item.m_strRequestHeader.view(), header);
  EXPECT_EQ(item.m_strUrl.view(), url);
  // The query is found only because the whole URL, not the cut record copy, was taken.
  EXPECT_EQ(item.ExtraInfo(), "?q=1");
  EXPECT_EQ(item.m_nRequestHeaderSize, static_cast<int64_t>(header.size()));

  // An extension that belongs to another record is not used.
  auto other = Event(CE_REQUEST_HEADER, 9);
  SetEventHeader(*other, kRequest);
  // ex names record 8 in pEvent, so for record 9 it is ignored and the record's own header is
  // used.
  dispatcher.OnCaptureEvent(*other, &ex);
  EXPECT_EQ(log.GetItemAt(2)->m_strRequestHeader.view(), kRequest);
}

// Bodies past 2 GiB: 64-bit sizes from the extension, or, from a record whose
// 32-bit field is clamped or wrapped, the size so far plus each block.
TEST_F(DispatcherTest, SizesPastTwoGibibytesStayRight) {
  // Above INT32_MAX, so only the extension's 64-bit content size can carry it.
  const int64_t big = 2'150'000'000;
  Request(1);
  Response(1);
  auto block = Event(CE_RESPONSE_DATA, 1);
  SetEventBlock(*block, std::string(100, 'x'));
  block->nHeaderSize = 40;
  // The record's field sits at its 32-bit maximum; the extension's 64-bit value wins over it.
  block->nContentSize = INT32_MAX;
  CAPTURE_EVENT_EX ex{sizeof ex, block.get(), nullptr, 0, nullptr, 0, 40, big, -1, 0, nullptr, 0};
  dispatcher.OnCaptureEvent(*block, &ex);
  EXPECT_EQ(log.GetItemAt(0)->m_nResponseContentSize, big);
  EXPECT_EQ(Cell(0, COL_RESPONSE_CONTENT_SIZE), "2150000000");

  // INT32_MAX is the clamped form, and -2144967296 is the wrapped one (2150000000 - 2^32). Neither
  // is taken as the size: each 100-byte block adds to the size so far, giving big + 100 and then
  // big + 200.
  for (int32_t recorded : {INT32_MAX, -2'144'967'296}) {
    block->nContentSize = recorded;
    dispatcher.OnCaptureEvent(*block);
  }
  EXPECT_EQ(log.GetItemAt(0)->m_nResponseContentSize, big + 200);
  EXPECT_EQ(Cell(0, COL_RESPONSE_CONTENT_SIZE), std::to_string(big + 200));
}

// A replay tells each event's recorded time; the item's time follows it,
// not the replay's own clock.
TEST_F(DispatcherTest, RecordedTimeOfTheExtensionSetsTheTimeTaken) {
  Request(1);
  Response(1);
  auto block = Event(CE_RESPONSE_DATA, 1);
  SetEventBlock(*block, "abc");
  // A recorded elapsed time of 1234 ms, which the fake ticks below must not change.
  CAPTURE_EVENT_EX ex{sizeof ex, block.get(), nullptr, 0, nullptr, 0, 40, 3, 1234, 0, nullptr, 0};
  g_now += 2;  // the replay itself took 2 ms
  dispatcher.OnCaptureEvent(*block, &ex);
  // 1234 ms shows as 1.234 seconds.
  EXPECT_EQ(log.GetItemAt(0)->TimeTaken(), 1.234);
  EXPECT_EQ(Cell(0, COL_TIME_TAKEN), "1.234");
}

// The library marks an exchange complete: the item closes at once (its
// readers need not wait for the id to come back), an empty marker stores no
// block, and a block that carries the mark is kept.
TEST_F(DispatcherTest, ExchangeEndClosesTheItemWithoutAnEmptyBlock) {
  // Runs once with an empty end marker and once with a 4-byte "tail" block that carries the end
  // flag.
  for (std::string_view last : {std::string_view(), std::string_view("tail")}) {
    table.RemoveAllRows();
    log.ClearLog();
    Request(1);
    Response(1);
    Content(CE_RESPONSE_DATA, 1, "body");
    auto e = Event(CE_RESPONSE_DATA, 1);
    SetEventBlock(*e, last);
    // The end flag is set with content size 8. That is "body" plus "tail" in the second pass; the
    // empty-marker pass declares the same 8.
    CAPTURE_EVENT_EX ex{sizeof ex, e.get(), nullptr, 0, nullptr, 0, 40, 8, -1, CAPTURE_EX_EXCHANGE_END, nullptr, 0};
    dispatcher.OnCaptureEvent(*e, &ex);
    const CHTTPItem& item = *log.GetItemAt(0);
    EXPECT_EQ(log.FindOpenItem(1), nullptr);
    // A closed item's capture id reads 0.
    EXPECT_EQ(item.m_nCaptureId, 0u);
    // Only "body" is stored for the empty marker; "tail" is added in the other pass.
    EXPECT_EQ(item.m_lstResponseContent.size(), last.empty() ? 1u : 2u);
    EXPECT_EQ(item.m_nResponseContentSize, 8);
    Request(1);  // the id comes back: a new item, the first one stays as it was
    EXPECT_EQ(log.ItemCount(), 2u);
    // The first item keeps 200 OK: closing by the end flag is not a failure.
    EXPECT_EQ(Cell(0, COL_STATUS), "200 OK");
  }
}

// A failure's reason comes in the extension's text: the item keeps its first
// line, cut to a bounded length; a failure without one leaves it empty.
TEST_F(DispatcherTest, FailureKeepsTheReasonOfItsExtension) {
  struct Case {
    const char* name;
    std::string text;
    bool withExtension;
    std::string reason;
  };
  const std::string tls = "upstream TLS: certificate verify failed: self-signed certificate (host 127.0.0.1)";
  // Expected reason: the text up to its first CRLF, at most 512 characters, and empty with no text
  // or no extension.
  const std::vector<Case> cases = {
      {"one line", tls, true, tls},
      {"first line only", "refused\r\nsecond line", true, "refused"},
      {"bounded", std::string(5000, 'r'), true, std::string(512, 'r')},
      {"empty text", "", true, ""},
      {"no extension", tls, false, ""},
  };
  uint32_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An https URL with port and query, to check that Host, IsHttps and ExtraInfo still hold on a
    // failed item.
    Request(id, "https://h:8443/a?x=1");
    auto e = Event(CE_FAILED, id);
    CAPTURE_EVENT_EX ex{sizeof ex, e.get(), c.text.data(), int64_t(c.text.size()), nullptr, 0, 0, 0, -1, 0, nullptr, 0};
    dispatcher.OnCaptureEvent(*e, c.withExtension ? &ex : nullptr);
    const CHTTPItem& item = *log.GetItemAt(log.ItemCount() - 1);
    EXPECT_EQ(item.m_strFailReason.view(), c.reason);
    EXPECT_EQ(Cell(log.ItemCount() - 1, COL_STATUS), "Failed");
    EXPECT_EQ(Cell(log.ItemCount() - 1, COL_URL), "https://h:8443/a?x=1");
    EXPECT_TRUE(item.IsHttps());
    EXPECT_EQ(item.Host(), "h");
    EXPECT_EQ(item.ExtraInfo(), "?x=1");
    ++id;
  }
}

// Each item is announced opened, responded or failed, and closed exactly
// when the log closes it: what the headless monitor prints and streams.
TEST_F(DispatcherTest, ItemLifeIsAnnouncedAsTheLogSeesIt) {
  // Keeps only lifecycle calls (opened, responded, failed, closed), dropping row changes, counters
  // and activity. It clears the recorded calls for the next step.
  auto lifecycle = [this] {
    std::vector<std::string> kept;
    for (const std::string& call : listener.calls) {
      if (call.rfind("changed", 0) != 0 && call != "counters" && call != "activity") kept.push_back(call);
    }
    listener.calls.clear();
    return kept;
  };
  using Calls = std::vector<std::string>;
  Request(1, "h/1");
  Response(1);
  EXPECT_EQ(lifecycle(), (Calls{"opened h/1", "responded h/1 200 OK"}));
  Request(1, "h/2");  // the id comes back after a response: closed, not failed
  EXPECT_EQ(lifecycle(), (Calls{"closed h/1", "opened h/2"}));
  Request(1, "h/3");  // ... and before one: failed without a reason
  EXPECT_EQ(lifecycle(), (Calls{"failed h/2 []", "closed h/2", "opened h/3"}));
  // The filtered request closes h/3 as failed and announces no opening for itself.
  Request(1, "h/blocked");
  EXPECT_EQ(lifecycle(), (Calls{"failed h/3 []", "closed h/3"}));

  Request(2, "h/4");
  auto failure = Event(CE_FAILED, 2);
  const std::string reason = "connection refused\r\nmore";
  // Only the reason's first line reaches the listener.
  CAPTURE_EVENT_EX ex{sizeof ex, failure.get(), reason.data(), int64_t(reason.size()), nullptr, 0, 0, 0, -1, 0, nullptr, 0};
  dispatcher.OnCaptureEvent(*failure, &ex);
  EXPECT_EQ(lifecycle(), (Calls{"opened h/4", "failed h/4 [connection refused]", "closed h/4"}));
  EXPECT_EQ(log.FindOpenItem(2), nullptr);

  Request(3, "h/5");
  Response(3);
  auto end = Event(CE_RESPONSE_DATA, 3);
  // Braced initialisation leaves the trailer pointer and length zero.
  CAPTURE_EVENT_EX endEx{sizeof endEx, end.get(), nullptr, 0, nullptr, 0, 40, 0, -1, CAPTURE_EX_EXCHANGE_END};
  dispatcher.OnCaptureEvent(*end, &endEx);
  EXPECT_EQ(lifecycle(), (Calls{"opened h/5", "responded h/5 200 OK", "closed h/5"}));
  EXPECT_EQ(log.FindOpenItem(3), nullptr);
  Simple(CE_FAILED, 3);  // a closed item is not announced again
  EXPECT_TRUE(lifecycle().empty());
}

// An HTTP/2 exchange: the row's Protocol, type and status come from its
// "HTTP/2" header texts, and the trailers of its end event, copied for the
// hand-over, stay on the item. An extension from a library built before the
// trailers (CAPTURE_EVENT_EX_BASE_SIZE) is still taken, without them.
TEST_F(DispatcherTest, Http2ExchangeKeepsItsProtocolAndTrailers) {
  const std::string request = "POST /pkg.Svc/Call HTTP/2\r\nhost: h\r\ncontent-type: application/grpc\r\n\r\n";
  const std::string response = "HTTP/2 200\r\ncontent-type: application/grpc\r\n\r\n";
  const std::string trailers = "grpc-status: 0\r\ngrpc-message: ok\r\n";
  // Runs the same exchange with a full-size extension and with one sized
  // CAPTURE_EVENT_EX_BASE_SIZE.
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "older library" : "library with trailers");
    table.RemoveAllRows();
    log.ClearLog();
    Request(1, "h/pkg.Svc/Call", request);
    EXPECT_EQ(Cell(0, COL_PROTOCOL), "HTTP/2");
    auto head = Event(CE_RESPONSE_HEADER, 1);
    SetEventText(head->szUrlOrStatus, sizeof head->szUrlOrStatus, "200");
    SetEventHeader(*head, response);
    dispatcher.OnCaptureEvent(*head);
    auto end = Event(CE_RESPONSE_DATA, 1);
    // Five zero bytes, matching nContentSize below.
    SetEventBlock(*end, "\0\0\0\0\0"sv);
    CAPTURE_EVENT_EX ex{};
    ex.cbSize = older ? CAPTURE_EVENT_EX_BASE_SIZE : sizeof ex;
    ex.pEvent = end.get();
    ex.nHeaderSize = static_cast<int64_t>(response.size());
    ex.nContentSize = 5;
    ex.nElapsedMs = -1;
    ex.nFlags = CAPTURE_EX_EXCHANGE_END;
    ex.pTrailers = trailers.data();  // beyond an older library's cbSize: never read
    ex.nTrailersLength = static_cast<int64_t>(trailers.size());
    // The end event goes through a copy and its reader, as on a hand-over, so the dispatcher sees
    // only the copy's view, trailers included.
    EventCopyBuffer copies;
    AppendEventCopy(copies, *end, &ex);
    CEventCopyReader reader(copies);
    ASSERT_TRUE(reader.Next());
    dispatcher.OnCaptureEvent(reader.View());

    const CHTTPItem& item = *log.GetItemAt(0);
    EXPECT_EQ(log.FindOpenItem(1), nullptr) << "the extension's end flag closed it";
    EXPECT_EQ(item.Protocol(), "HTTP/2");
    EXPECT_EQ(Cell(0, COL_PROTOCOL), "HTTP/2");
    // The status comes from the response header event's text "200".
    EXPECT_EQ(Cell(0, COL_STATUS), "200");
    EXPECT_EQ(Cell(0, COL_TYPE), "application/grpc");
    EXPECT_EQ(item.m_nResponseContentSize, 5);
    EXPECT_EQ(item.m_strTrailers.view(), older ? "" : trailers);
  }
}
