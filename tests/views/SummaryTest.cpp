/*
 * Tests the summary tree for one captured exchange: its Main, Request and Response categories, and
 * a parameters row whose children are the URL's query fields. Items come from the fixture's
 * traffic log, with headers, sizes and ticks set by hand. ShowItem(nullptr) returns the tree to
 * its empty item. Per category, the tests check row names and values, the lowercasing of several
 * header values, failure and HTTP/2 rows, and time taken across tick wraparound. They also check
 * expanded states across items, elision and column widths on screen, and the pane's switch between
 * categorized and alphabetical order.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolBar>

#include <functional>
#include <utility>
#include <vector>

#include "capture/CTrafficLog.h"
#include "views/CHTTPSummary.h"
#include "views/CURLParameters.h"

namespace wirelens {
namespace {

using Rows = std::vector<std::pair<QString, QString>>;

// Only direct children are listed, so a category's rows do not include the parameters nested under
// "URL Parameters".
Rows RowsOf(const QTreeWidgetItem* parent) {
  Rows rows;
  for (int i = 0; i < parent->childCount(); ++i)
    rows.emplace_back(parent->child(i)->text(0), parent->child(i)->text(1));
  return rows;
}

class SummaryTest : public ::testing::Test {
 protected:
  // The numbers are picked so the derived rows can be checked. The request is 160 + 0 = 160 bytes,
  // the response 150 + 2048 = 2198, and the ticks differ by 125 ms, shown as "0.125". Mixed-case
  // header values such as "Fetcher/1.0", "ID=AbC", "/Next" and "Demo" are expected in lowercase
  // below.
  CHTTPItem& Sample() {
    CHTTPItem& item = *m_log.OpenItem("www.example.com/search/results?q=a%20b+c&&page=2&flag", 0, 1);
    item.m_strUser = "alice";
    item.m_strProgram = "/usr/bin/fetcher";
    item.m_strRequestHeader =
        "GET /search/results?q=a%20b+c&&page=2&flag HTTP/1.1\r\nHost: www.example.com\r\n"
        "User-Agent: Fetcher/1.0\r\nCookie: ID=AbC\r\nReferer: http://www.example.com/\r\n\r\n";
    item.m_strResponseHeader =
        "HTTP/1.1 302 Found\r\nContent-Type: text/html\r\nLocation: /Next\r\nServer: Demo\r\n"
        "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n";
    item.m_strStatus = "302 Found";
    item.m_nRequestHeaderSize = 160;
    item.m_nRequestContentSize = 0;
    item.m_nResponseHeaderSize = 150;
    item.m_nResponseContentSize = 2048;
    item.m_dwStartTick = 1000;
    item.m_dwLastTick = 1125;
    return item;
  }

  CTrafficLog m_log;
};

TEST_F(SummaryTest, RowsOfASampleItem) {
  CHTTPSummary summary;
  summary.ShowItem(&Sample());
  ASSERT_EQ(summary.topLevelItemCount(), 3);
  EXPECT_EQ(summary.topLevelItem(0)->text(0), "Main");
  EXPECT_EQ(summary.topLevelItem(1)->text(0), "Request Details");
  EXPECT_EQ(summary.topLevelItem(2)->text(0), "Response Details");
  EXPECT_TRUE(summary.topLevelItem(0)->font(0).bold());

  // The request's content size and type are expected empty because its content size is 0 and it
  // has no Content-Type field. Status and the URL keep their case.
  EXPECT_EQ(RowsOf(summary.CategoryRow(CHTTPSummary::CategoryMain)),
            (Rows{{"User Name", "alice"}, {"Program Path", "/usr/bin/fetcher"}, {"User-Agent", "fetcher/1.0"},
                  {"Time Taken (sec)", "0.125"}, {"Protocol", "HTTP/1.1"}}));
  EXPECT_EQ(RowsOf(summary.CategoryRow(CHTTPSummary::CategoryRequest)),
            (Rows{{"Full URL", "www.example.com/search/results?q=a%20b+c&&page=2&flag"},
                  {"Server", "www.example.com"},
                  {"URL Path", "/search/results"},
                  {"URL Parameters", "q=a%20b+c&&page=2&flag"},
                  {"Total Size", "160"},
                  {"Header Size", "160"},
                  {"Content Size", ""},
                  {"Content Type", ""},
                  {"Cookie", "id=abc"},
                  {"Cookie2", ""},
                  {"Referer", "http://www.example.com/"}}));
  EXPECT_EQ(RowsOf(summary.CategoryRow(CHTTPSummary::CategoryResponse)),
            (Rows{{"Status", "302 Found"},
                  {"Total Size", "2198"},
                  {"Header Size", "150"},
                  {"Content Size", "2048"},
                  {"Content Type", "text/html"},
                  {"Location", "/next"},
                  {"Server", "demo"},
                  {"Connection", "keep-alive"},
                  {"Transfer Encoding", "chunked"},
                  {"Content Encoding", "gzip"}}));
  // The parameters, undecoded, the empty one between "&&" skipped.
  EXPECT_EQ(RowsOf(summary.ParametersRow()), (Rows{{"q", "a%20b+c"}, {"page", "2"}, {"flag", ""}}));
}

TEST_F(SummaryTest, EmptyItemHasEveryRowWithoutValues) {
  CHTTPSummary summary;  // starts with the empty item
  // The second round runs after a full item and then nullptr, so it checks that leaving an item
  // clears every value and parameter.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(summary.topLevelItemCount(), 3);
    // 5, 11 and 10 rows are expected: an empty item still lists every name.
    EXPECT_EQ(summary.CategoryRow(CHTTPSummary::CategoryMain)->childCount(), 5);
    EXPECT_EQ(summary.CategoryRow(CHTTPSummary::CategoryRequest)->childCount(), 11);
    EXPECT_EQ(summary.CategoryRow(CHTTPSummary::CategoryResponse)->childCount(), 10);
    for (int c = 0; c < 3; ++c)
      for (const auto& [name, value] : RowsOf(summary.topLevelItem(c))) EXPECT_EQ(value, "") << name.toStdString();
    EXPECT_EQ(summary.ParametersRow()->childCount(), 0);
    summary.ShowItem(&Sample());
    summary.ShowItem(nullptr);
  }
}

TEST_F(SummaryTest, UrlParametersRow) {
  struct Case {
    const char* url;
    QString display;
    Rows children;
  };
  // The query is split at '&', and the first '=' separates name from value, so "a=b=c" gives name
  // a and value "b=c". Without a query, a fragment becomes a single name "#top". With a query, the
  // fragment stays in the last value and in the shown text.
  const Case cases[] = {
      {"www.example.com/", "", {}},
      {"www.example.com/?a=1&b=2", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"www.example.com/?a=b=c&a=2", "a=b=c&a=2", {{"a", "b=c"}, {"a", "2"}}},
      {"www.example.com/p#top", "#top", {{"#top", ""}}},
      {"https://www.example.com:8443/p?a=1#f", "a=1#f", {{"a", "1#f"}}},
  };
  CHTTPSummary summary;
  for (const auto& c : cases) {
    CHTTPItem& item = *m_log.OpenItem(c.url, 0, 2);
    summary.ShowItem(&item);
    EXPECT_EQ(summary.ParametersRow()->text(1), c.display) << c.url;
    // DisplayText must agree with the text in column 1.
    EXPECT_EQ(summary.ParametersRow()->DisplayText(), c.display) << c.url;
    EXPECT_EQ(RowsOf(summary.ParametersRow()), c.children) << c.url;
  }
}

// An intercepted exchange that failed: the URL keeps its scheme, the server
// is the host alone, and the library's reason has a row under the status.
TEST_F(SummaryTest, HttpsItemThatFailedShowsItsReason) {
  // Expected: the Full URL keeps the scheme and port, and Server drops both.
  CHTTPItem& item = *m_log.OpenItem("https://secure.example.com:8443/login?next=%2F", 0, 3);
  item.m_strFailReason = "upstream TLS: certificate verify failed";
  CHTTPSummary summary;
  summary.ShowItem(&item);
  const Rows request = RowsOf(summary.CategoryRow(CHTTPSummary::CategoryRequest));
  EXPECT_EQ(Rows(request.begin(), request.begin() + 4),
            (Rows{{"Full URL", "https://secure.example.com:8443/login?next=%2F"},
                  {"Server", "secure.example.com"},
                  {"URL Path", "/login"},
                  {"URL Parameters", "next=%2F"}}));
  const Rows response = RowsOf(summary.CategoryRow(CHTTPSummary::CategoryResponse));
  ASSERT_GE(response.size(), 2u);
  // The reason row sits right after Status, so this response has one row more than the usual ten.
  EXPECT_EQ(response[1], (std::pair<QString, QString>{"Failure Reason", "upstream TLS: certificate verify failed"}));
  // The next item, without a reason, has no such row.
  summary.ShowItem(&Sample());
  // Back to ten rows: the reason row belongs only to an item that has a reason.
  EXPECT_EQ(summary.CategoryRow(CHTTPSummary::CategoryResponse)->childCount(), 10);
}

// An HTTP/2 exchange: the protocol from its start lines, the fields whatever their case.
TEST_F(SummaryTest, Http2ItemShowsItsProtocolAndLowerCaseFields) {
  CHTTPItem& item = *m_log.OpenItem("h2.example.com/app.js", 0, 4);
  item.m_strRequestHeader = "GET /app.js HTTP/2\r\nhost: h2.example.com\r\nuser-agent: Browser/9\r\n\r\n";
  // The HTTP/2 status line has no reason phrase, so Status is just "200". Fields in lowercase must
  // still be found.
  item.m_strResponseHeader = "HTTP/2 200\r\ncontent-type: text/javascript\r\ncontent-encoding: br\r\n\r\n";
  item.m_strStatus = "200";
  CHTTPSummary summary;
  summary.ShowItem(&item);
  const Rows main = RowsOf(summary.CategoryRow(CHTTPSummary::CategoryMain));
  // Indexes follow the fixed row order: 2 is User-Agent and 4 is Protocol in Main. In Response, 0
  // is Status, 4 is Content Type and 9 is Content Encoding.
  EXPECT_EQ(main[2], (std::pair<QString, QString>{"User-Agent", "browser/9"}));
  EXPECT_EQ(main[4], (std::pair<QString, QString>{"Protocol", "HTTP/2"}));
  const Rows response = RowsOf(summary.CategoryRow(CHTTPSummary::CategoryResponse));
  EXPECT_EQ(response[0], (std::pair<QString, QString>{"Status", "200"}));
  EXPECT_EQ(response[4], (std::pair<QString, QString>{"Content Type", "text/javascript"}));
  EXPECT_EQ(response[9], (std::pair<QString, QString>{"Content Encoding", "br"}));
}

TEST_F(SummaryTest, ExpandedStateCarriesOverToTheNextItem) {
  CHTTPSummary summary;
  // By default the three categories are open and the parameters row is closed.
  EXPECT_TRUE(summary.CategoryRow(CHTTPSummary::CategoryMain)->isExpanded());
  EXPECT_TRUE(summary.CategoryRow(CHTTPSummary::CategoryRequest)->isExpanded());
  EXPECT_TRUE(summary.CategoryRow(CHTTPSummary::CategoryResponse)->isExpanded());
  EXPECT_FALSE(summary.ParametersRow()->isExpanded());

  summary.CategoryRow(CHTTPSummary::CategoryMain)->setExpanded(false);
  summary.ParametersRow()->setExpanded(true);
  // States the user changed must survive showing another item, and showing none.
  summary.ShowItem(&Sample());
  EXPECT_FALSE(summary.CategoryRow(CHTTPSummary::CategoryMain)->isExpanded());
  EXPECT_TRUE(summary.ParametersRow()->isExpanded());
  EXPECT_TRUE(summary.CategoryRow(CHTTPSummary::CategoryRequest)->isExpanded());

  summary.CategoryRow(CHTTPSummary::CategoryResponse)->setExpanded(false);
  summary.ShowItem(nullptr);
  EXPECT_FALSE(summary.CategoryRow(CHTTPSummary::CategoryMain)->isExpanded());
  EXPECT_FALSE(summary.CategoryRow(CHTTPSummary::CategoryResponse)->isExpanded());
  EXPECT_TRUE(summary.ParametersRow()->isExpanded());
}

TEST_F(SummaryTest, TimeTaken) {
  struct Case {
    uint32_t start, last;
    QString shown;
  };
  // Equal ticks show nothing. From 0xFFFFFF00 to 0x100 the difference taken modulo 2^32 is 0x200 =
  // 512 ms, so "0.512". The full 32-bit range is 4294967295 ms, "4294967.295".
  const Case cases[] = {{5000, 5000, ""}, {1000, 1125, "0.125"}, {0xFFFFFF00u, 0x00000100u, "0.512"},
                        {0, 4294967295u, "4294967.295"}};
  CHTTPSummary summary;
  for (const auto& c : cases) {
    CHTTPItem item;
    item.m_dwStartTick = c.start;
    item.m_dwLastTick = c.last;
    summary.ShowItem(&item);
    // Child 3 of Main is "Time Taken (sec)".
    EXPECT_EQ(summary.CategoryRow(CHTTPSummary::CategoryMain)->child(3)->text(1), c.shown) << c.start;
  }
}

// A long value must end inside the pane (elided), not behind a scroll bar;
// the tool tip keeps the whole text.
TEST_F(SummaryTest, LongValuesAreElidedInsideTheNarrowPane) {
  CHTTPItem& item = Sample();
  // A path of 300 letters, far wider than the 200-pixel pane.
  const std::string url = "www.example.com/" + std::string(300, 'a') + "?q=1";
  item.m_strUrl = url;
  CHTTPSummary summary;
  summary.resize(200, 400);
  summary.show();
  summary.ShowItem(&item);
  QApplication::processEvents();

  EXPECT_FALSE(summary.horizontalScrollBar()->isVisible());
  const QHeaderView* header = summary.header();
  // The value column's right edge must lie inside the viewport; the streamed sizes help diagnose a
  // failure.
  EXPECT_LE(header->sectionPosition(1) + header->sectionSize(1), summary.viewport()->width())
      << header->sectionSize(0) << " " << header->sectionSize(1) << " " << header->length() << " " << header->width();
  // The name column may not squeeze the values below 30 percent of the viewport.
  EXPECT_GE(header->sectionSize(1), summary.viewport()->width() * 3 / 10);  // the values keep room
  const QTreeWidgetItem* fullUrl = summary.CategoryRow(CHTTPSummary::CategoryRequest)->child(0);
  EXPECT_EQ(fullUrl->toolTip(1), QString::fromStdString(url));
}

// Whether the style draws the cell's text whole: wider than the cell less
// its margins, it is elided. A name's cell starts after its row's indentation.
bool ShowsWhole(const QTreeWidget& tree, const QTreeWidgetItem* row, int column) {
  // Each side's margin is the style's focus frame margin plus one. The name cell runs from the
  // row's left edge, after indentation, to where column 1 starts.
  const int margins = 2 * (tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &tree) + 1);
  const int cell = column == 0 ? tree.header()->sectionViewportPosition(1) - tree.visualItemRect(row).left()
                               : tree.header()->sectionSize(column);
  return tree.fontMetrics().horizontalAdvance(row->text(column)) <= cell - margins;
}

// The rows shown under an expanded parent.
void ForEachShownRow(const QTreeWidgetItem* parent, const std::function<void(const QTreeWidgetItem*)>& visit) {
  // A closed row hides its whole subtree, so the walk goes down only through open rows.
  if (!parent->isExpanded()) return;
  for (int i = 0; i < parent->childCount(); ++i) {
    visit(parent->child(i));
    ForEachShownRow(parent->child(i), visit);
  }
}

// At its default width, with or without a scroll bar, the pane shows every
// name and a typical host whole; longer values are elided in the middle,
// whole in their tool tips.
TEST_F(SummaryTest, DefaultWidthShowsEveryNameAndATypicalHost) {
  CHTTPItem& item = *m_log.OpenItem("https://assets-cdn.github.com/assets/site-9c124bc8df0fdd8e1ab6e19d.css?a_long_parameter_name=1", 0, 1);
  item.m_strRequestHeader =
      "GET /assets/site-9c124bc8df0fdd8e1ab6e19d.css HTTP/1.1\r\nHost: assets-cdn.github.com\r\n"
      "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Safari/537.36\r\n\r\n";
  CHTTPSummary summary;
  summary.ShowItem(&item);
  EXPECT_EQ(summary.textElideMode(), Qt::ElideMiddle);
  summary.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&summary));
  // 700 fits every open row without a vertical scroll bar, while 250 needs one. The test expects
  // the bar only below 500, and the names must stay whole either way.
  for (int height : {700, 250}) {
    summary.resize(summary.DefaultWidth(), height);
    QApplication::processEvents();
    EXPECT_EQ(summary.verticalScrollBar()->isVisible(), height < 500) << height;
    for (int c = 0; c < summary.topLevelItemCount(); ++c) {
      ForEachShownRow(summary.topLevelItem(c), [&](const QTreeWidgetItem* row) {
        EXPECT_TRUE(ShowsWhole(summary, row, 0)) << row->text(0).toStdString() << " at " << height;
        // Every shown value's tool tip must equal its text, so elided text can still be read in
        // full.
        EXPECT_EQ(row->toolTip(1), row->text(1)) << row->text(0).toStdString();
      });
    }
    const QTreeWidgetItem* server = summary.CategoryRow(CHTTPSummary::CategoryRequest)->child(1);
    EXPECT_EQ(server->text(1), "assets-cdn.github.com");
    EXPECT_TRUE(ShowsWhole(summary, server, 1)) << height;
  }
  // A longer name shown by opening a row widens the names' column.
  summary.ParametersRow()->setExpanded(true);
  ASSERT_EQ(summary.ParametersRow()->child(0)->text(0), "a_long_parameter_name");
  EXPECT_TRUE(ShowsWhole(summary, summary.ParametersRow()->child(0), 0));
  EXPECT_EQ(summary.ParametersRow()->child(0)->toolTip(0), "a_long_parameter_name");
  EXPECT_EQ(summary.ParametersRow()->child(0)->toolTip(1), "1");
}

TEST_F(SummaryTest, ToolBarSortsTheRowsByNameAndBringsTheCategoriesBack) {
  CSummaryPane pane;
  CHTTPSummary& summary = *pane.Grid();
  ASSERT_TRUE(pane.ToolBar());
  EXPECT_EQ(pane.CategorizedAction()->text(), "Categorized");
  EXPECT_EQ(pane.AlphabeticalAction()->text(), "Alphabetical");
  EXPECT_TRUE(pane.CategorizedAction()->isChecked());
  summary.ShowItem(&Sample());
  summary.CategoryRow(CHTTPSummary::CategoryMain)->setExpanded(false);
  summary.ParametersRow()->setExpanded(true);

  // Alphabetical order flattens the tree into 26 top-level rows, 5 + 11 + 10. CategoryRow then
  // returns null, and the parameters row keeps its open state and its 3 children.
  pane.AlphabeticalAction()->trigger();
  EXPECT_TRUE(summary.IsSorted());
  EXPECT_FALSE(pane.CategorizedAction()->isChecked());
  ASSERT_EQ(summary.topLevelItemCount(), 26);
  EXPECT_EQ(summary.CategoryRow(CHTTPSummary::CategoryMain), nullptr);
  for (int i = 1; i < summary.topLevelItemCount(); ++i)
    EXPECT_LE(summary.topLevelItem(i - 1)->text(0), summary.topLevelItem(i)->text(0)) << i;
  // "Connection" sorts first among all row names.
  EXPECT_EQ(summary.topLevelItem(0)->text(0), "Connection");
  EXPECT_TRUE(summary.ParametersRow()->isExpanded());
  EXPECT_EQ(summary.ParametersRow()->childCount(), 3);

  // A new item keeps the sorted order.
  summary.ShowItem(&Sample());
  EXPECT_EQ(summary.topLevelItemCount(), 26);
  EXPECT_TRUE(summary.ParametersRow()->isExpanded());

  // Back in categories, the open and closed states set earlier return, and the parameters row is
  // again child 3 of Request.
  pane.CategorizedAction()->trigger();
  EXPECT_FALSE(summary.IsSorted());
  ASSERT_EQ(summary.topLevelItemCount(), 3);
  EXPECT_FALSE(summary.CategoryRow(CHTTPSummary::CategoryMain)->isExpanded());
  EXPECT_TRUE(summary.CategoryRow(CHTTPSummary::CategoryRequest)->isExpanded());
  EXPECT_TRUE(summary.ParametersRow()->isExpanded());
  EXPECT_EQ(RowsOf(summary.CategoryRow(CHTTPSummary::CategoryMain)),
            (Rows{{"User Name", "alice"}, {"Program Path", "/usr/bin/fetcher"}, {"User-Agent", "fetcher/1.0"},
                  {"Time Taken (sec)", "0.125"}, {"Protocol", "HTTP/1.1"}}));
  EXPECT_EQ(summary.CategoryRow(CHTTPSummary::CategoryRequest)->child(3), summary.ParametersRow());
  EXPECT_EQ(summary.CategoryRow(CHTTPSummary::CategoryResponse)->child(0)->text(1), "302 Found");
}

}  // namespace
}  // namespace wirelens
