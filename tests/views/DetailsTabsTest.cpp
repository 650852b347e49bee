/*
 * Checks the tab window that holds the grid and the two details views: its five captions sit at
 * the bottom with the first page active, Ctrl+Tab and Ctrl+Shift+Tab move between pages and wrap
 * at either end, and a details view on a page that is not active arms no refresh timer. Each test
 * builds the `Tabs` fixture, which fills and shows the window, then drives it through `SelectPage`
 * or key clicks and reads `ActivePage` and the `activePageChanged` signal.
 */
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include "capture/CHTTPItem.h"
#include "views/CHTTPDetails.h"

#include "views/CHTTPTabWnd.h"

namespace wirelens {
namespace {

// Pages are handed over in tab order: grid, request details, request preview, response details and
// response preview, with plain widgets for both previews.
struct Tabs {
  // The member initializers have already made all four page widgets when this body runs, so
  // `SetPages` never sees a null page.
  Tabs() {
    tabs.SetPages(grid, request, new QWidget, response, new QWidget);
    tabs.resize(600, 400);
    tabs.show();
  }
  CHTTPTabWnd tabs;
  QWidget* grid = new QWidget;
  CHTTPDetails* request = new CHTTPDetails(0);
  CHTTPDetails* response = new CHTTPDetails(1);
};

TEST(DetailsTabs, FivePagesAtTheBottomMainFirst) {
  Tabs t;
  const char* captions[] = {"Main", "Request Details", "Request Preview", "Response Details", "Response Preview"};
  ASSERT_EQ(t.tabs.count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.tabs.tabText(i), captions[i]);
  EXPECT_EQ(t.tabs.tabPosition(), QTabWidget::South);
  EXPECT_EQ(t.tabs.ActivePage(), 0);
  EXPECT_EQ(t.tabs.widget(CHTTPTabWnd::PageResponseDetails), t.response);
}

// The spy drops the change made by `SelectPage`, so the keys that follow step 3 to 4, 4 wraps to
// 0, 0 wraps back to 4, and 4 goes to 3. That makes four more changes, the last one being 3.
TEST(DetailsTabs, CtrlTabMovesAndWraps) {
  Tabs t;
  QSignalSpy changes(&t.tabs, &CHTTPTabWnd::activePageChanged);
  t.tabs.SelectPage(CHTTPTabWnd::PageResponseDetails);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.takeFirst().at(0).toInt(), 3);

  // From inside a details view: the key is the tabs', not the text's.
  QTest::keyClick(t.response, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(t.tabs.ActivePage(), 4);
  QTest::keyClick(t.tabs.currentWidget(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(t.tabs.ActivePage(), 0);
  QTest::keyClick(t.grid, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(t.tabs.ActivePage(), 4);
  QTest::keyClick(t.tabs.currentWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(t.tabs.ActivePage(), 3);
  EXPECT_EQ(changes.count(), 4);
  EXPECT_EQ(changes.last().at(0).toInt(), 3);

  // A plain Tab is not a page switch.
  QTest::keyClick(t.response, Qt::Key_Tab);
  EXPECT_EQ(t.tabs.ActivePage(), 3);
}

// The same change notice leaves the response view idle while page 0 is active. It arms the timer
// once `SelectPage` makes the response details page current.
TEST(DetailsTabs, HiddenDetailsPageStartsNoRefresh) {
  Tabs t;
  CHTTPItem item;
  t.response->SetItem(&item);
  t.response->NotifyItemChanged(item);  // page 0 is active
  EXPECT_FALSE(t.response->IsRefreshPending());
  t.tabs.SelectPage(CHTTPTabWnd::PageResponseDetails);
  t.response->NotifyItemChanged(item);
  EXPECT_TRUE(t.response->IsRefreshPending());
}

}  // namespace
}  // namespace wirelens
