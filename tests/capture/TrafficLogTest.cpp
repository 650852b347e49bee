/*
 * Checks how a captured URL splits into host, path and extra parts, how a scheme is told and
 * restored, and how the traffic log files its items. Items are opened under a capture id, found by
 * that id only while they are open, and reached by index in the log. Closing an item clears its id
 * but keeps it in the log. The fixture swaps the tick source for a global counter so start and
 * last ticks are known, and clears it afterwards.
 */
#include <gtest/gtest.h>

#include "capture/CTrafficLog.h"
#include "capture/Tick.h"
#include "capture/UrlSplit.h"

using namespace wirelens;

struct SplitCase {
  std::string url, host, path, extra;
};

class UrlSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(UrlSplitTest, SplitsHostPathAndExtra) {
  const SplitCase& c = GetParam();
  CUrlParts p = SplitUrl(c.url);
  EXPECT_EQ(p.host.In(c.url), c.host);
  EXPECT_EQ(p.path.In(c.url), c.path);
  EXPECT_EQ(p.extra.In(c.url), c.extra);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlSplitTest,
    ::testing::Values(
        SplitCase{"www.example.com/a/b?x=1", "www.example.com", "/a/b", "?x=1"},
        SplitCase{"www.example.com", "www.example.com", "", ""},
        SplitCase{"host:8080/p#frag", "host", "/p", "#frag"},
        SplitCase{"user:pw@host/p", "host", "/p", ""},
        SplitCase{"host?q=1#f", "host", "", "?q=1#f"},
        SplitCase{"host/a#f?x", "host", "/a", "#f?x"},
        SplitCase{"[::1]:8080/x", "[::1]", "/x", ""},
        SplitCase{"", "", "", ""},
        SplitCase{"/only/path", "", "", ""},
        SplitCase{"host:abc/p", "", "", ""},
        SplitCase{"h/" + std::string(4095, 'p'), "h", "/" + std::string(4095, 'p'), ""},
        SplitCase{"h/" + std::string(4096, 'p'), "h", "/" + std::string(4096, 'p'), ""},
        SplitCase{"h/" + std::string(4097, 'p'), "h", "", ""},
        // Intercepted HTTPS carries its scheme; the host never reads as "https".
        SplitCase{"https://www.example.com/a/b?x=1", "www.example.com", "/a/b", "?x=1"},
        SplitCase{"https://h", "h", "", ""},
        SplitCase{"https://h:8443?q#f", "h", "", "?q#f"},
        SplitCase{"HTTPS://u:p@[::1]:8443/x", "[::1]", "/x", ""},
        SplitCase{"http://h:8080/p#frag", "h", "/p", "#frag"},
        SplitCase{"https://", "", "", ""},
        SplitCase{"https:///p", "", "", ""},
        SplitCase{"https://h/" + std::string(4096, 'p'), "h", "/" + std::string(4096, 'p'), ""}));

struct SchemeCase {
  std::string url;
  bool https;
  std::string full;
};

class UrlSchemeTest : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(UrlSchemeTest, TellsHttpsAndGivesTheFullUrl) {
  const SchemeCase& c = GetParam();
  EXPECT_EQ(IsHttpsUrl(c.url), c.https);
  EXPECT_EQ(FullUrl(c.url), c.full);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlSchemeTest,
    ::testing::Values(SchemeCase{"h/a?x", false, "http://h/a?x"},
                      SchemeCase{"https://h/a", true, "https://h/a"},
                      SchemeCase{"HTTPS://h/a", true, "HTTPS://h/a"},
                      SchemeCase{"http://h/a", false, "http://h/a"},
                      // A host that merely starts with the letters is no scheme.
                      SchemeCase{"https.example.com/a", false, "http://https.example.com/a"},
                      SchemeCase{"", false, "http://"}));

namespace {
// FakeTick returns this global, so a test sets the clock by assigning it before the call it times.
uint32_t g_tick = 0;
uint32_t FakeTick() { return g_tick; }

class TrafficLogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTickSource(FakeTick); }
  void TearDown() override { SetTickSource(nullptr); }
  CTrafficLog log;
};
}  // namespace

TEST_F(TrafficLogTest, OpenFindCloseAndIndex) {
  g_tick = 42;
  CHTTPItem* a = log.OpenItem("h/a?x=1", 0, 7);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->m_nCaptureId, 7u);
  EXPECT_EQ(a->m_dwStartTick, 42u);
  EXPECT_EQ(a->m_dwLastTick, 42u);
  EXPECT_EQ(a->Host(), "h");
  EXPECT_EQ(a->Path(), "/a");
  EXPECT_EQ(a->ExtraInfo(), "?x=1");
  EXPECT_EQ(log.FindOpenItem(7), a);
  EXPECT_EQ(log.GetItemAt(0), a);
  // Indexes outside the log on either side give nullptr.
  EXPECT_EQ(log.GetItemAt(-1), nullptr);
  EXPECT_EQ(log.GetItemAt(1), nullptr);

  log.CloseItem(7);
  // Closing zeroes the item's capture id and leaves the item in the log.
  EXPECT_EQ(a->m_nCaptureId, 0u);
  EXPECT_EQ(log.FindOpenItem(7), nullptr);
  log.CloseItem(7);  // second close does nothing
  EXPECT_EQ(log.ItemCount(), 1u);
}

TEST_F(TrafficLogTest, ReopeningAnIdReplacesTheOpenEntry) {
  CHTTPItem* a = log.OpenItem("h/1", 0, 3);
  // Both items stay in the log; the id now finds only the newer one.
  CHTTPItem* b = log.OpenItem("h/2", 1, 3);
  EXPECT_NE(a, b);
  EXPECT_EQ(log.FindOpenItem(3), b);
  EXPECT_EQ(log.ItemCount(), 2u);
}

TEST_F(TrafficLogTest, RemoveItemKeepsNumbersCountersAndOthers) {
  CHTTPItem* a = log.OpenItem("h/1", 0, 1);
  CHTTPItem* b = log.OpenItem("h/2", 1, 2);
  log.m_nNextNumber = 3;
  log.m_nSentBytes = 10;
  log.RemoveItem(a);
  EXPECT_EQ(log.FindOpenItem(1), nullptr);
  EXPECT_EQ(log.GetItemAt(0), b);
  EXPECT_EQ(log.m_nNextNumber, 3);
  EXPECT_EQ(log.m_nSentBytes, 10);
}

TEST_F(TrafficLogTest, ClearLogResetsEverything) {
  log.OpenItem("h/1", 0, 1);
  log.m_nNextNumber = 2;
  log.m_nFilteredCount = 4;
  log.m_nSentBytes = 5000;
  log.m_nRecvBytes = 9;
  log.ClearLog();
  EXPECT_EQ(log.ItemCount(), 0u);
  EXPECT_EQ(log.FindOpenItem(1), nullptr);
  EXPECT_EQ(log.m_nNextNumber, 1);
  // Zero counters show as empty pane texts rather than 0.
  EXPECT_EQ(log.FilteredPaneText(), "");
  EXPECT_EQ(log.SentPaneText(), "");
  EXPECT_EQ(log.RecvPaneText(), "");
  CHTTPItem* next = log.OpenItem("h/2", 0, 1);
  EXPECT_EQ(next, log.GetItemAt(0));
}

TEST_F(TrafficLogTest, CounterPaneTexts) {
  struct Case { int32_t bytes; const char* sent; const char* recv; };
  // kb is the byte count divided by 1000 and cut toward zero: 999 gives 0, 123456 gives 123 and
  // -1500 gives -1. Only exactly 0 gives an empty text.
  for (Case c : {Case{0, "", ""}, Case{1, "Sent: 0 kb", "Recv: 0 kb"}, Case{999, "Sent: 0 kb", "Recv: 0 kb"},
                 Case{1000, "Sent: 1 kb", "Recv: 1 kb"}, Case{123456, "Sent: 123 kb", "Recv: 123 kb"},
                 Case{-1500, "Sent: -1 kb", "Recv: -1 kb"}}) {
    log.m_nSentBytes = log.m_nRecvBytes = c.bytes;
    EXPECT_EQ(log.SentPaneText(), c.sent) << c.bytes;
    EXPECT_EQ(log.RecvPaneText(), c.recv) << c.bytes;
  }
  log.m_nFilteredCount = 3;
  EXPECT_EQ(log.FilteredPaneText(), "Filtered Items: 3");
}

TEST_F(TrafficLogTest, TimeTakenSurvivesATickWrap) {
  CHTTPItem item;
  // Unsigned 32-bit subtraction wraps: 0xE8 - 0xFFFFFF00 is 0x1E8, which is 488 ticks, and 488
  // over 1000 is 0.488.
  item.m_dwStartTick = 0xFFFFFF00u;
  item.m_dwLastTick = 0x000000E8u;
  EXPECT_DOUBLE_EQ(item.TimeTaken(), 0.488);
}

TEST_F(TrafficLogTest, InternSharesRepeatedTexts) {
  CText a = log.Intern("alice");
  CText b = log.Intern("alice");
  // Both results share one stored copy of the text.
  EXPECT_TRUE(a.SharesWith(b));
  EXPECT_EQ(b, "alice");
  EXPECT_TRUE(log.Intern("").empty());
}
