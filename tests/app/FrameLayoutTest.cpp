// The window's use of its width on a large screen: the grid's Full URL takes
// the room the other columns leave and gives it back, the summary pane shows
// its names and a typical host whole, and a saved layout keeps Full URL's
// own width rather than the room it had.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#include "QtWait.h"
#include "app/CMainFrame.h"
#include "capture/CTrafficTable.h"
#include "tapline/TaplineApi.h"
#include "views/CHTTPGrid.h"
#include "views/CHTTPSummary.h"
#include "views/CTrafficModel.h"
#include "views/GridColumns.h"

namespace wirelens {
namespace {

constexpr const char* kHost = "assets-cdn.github.com";

class FrameLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  std::unique_ptr<CMainFrame> MakeFrame() {
    CaptureOptions options;
    options.listen = "127.0.0.1:0";
    m_settings = std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat);
    return std::make_unique<CMainFrame>(*m_settings, options);
  }

  static void Feed(CMainFrame& frame, int kind, std::string_view text, std::string_view header) {
    auto e = std::make_unique<CAPTURE_EVENT>();
    ClearEvent(*e);
    e->nCaptureId = 1;
    e->nKind = kind;
    SetEventText(e->szUrlOrStatus, sizeof e->szUrlOrStatus, text);
    SetEventHeader(*e, header);
    e->nHeaderSize = static_cast<int32_t>(header.size());
    frame.Dispatcher().OnCaptureEvent(*e);
  }

  // One exchange of a typical page asset, focused so the summary shows it.
  static void ShowExchange(CMainFrame& frame) {
    const std::string path = "/assets/site-9c124bc8df0fdd8e1ab6e19d2b6c26924e4c319ac57a.css";
    Feed(frame, CE_REQUEST_HEADER, std::string("https://") + kHost + path,
         "GET " + path + " HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n");
    Feed(frame, CE_RESPONSE_HEADER, "200 OK", "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\n\r\n");
    frame.Model()->Flush();
    frame.Grid()->FocusRow(0);
    ASSERT_TRUE(testing::WaitUntil([&] { return frame.FocusedItem() != nullptr && !frame.FollowFocusTimer().isActive(); }, 5000));
    frame.FlushPanes();
  }

  static void Resize(CMainFrame& frame, int width, int height) {
    frame.resize(width, height);
    QApplication::processEvents();
  }

  static int OwnUrlWidth(const CHTTPGrid& grid) {
    return ScaledColumnWidth(ColumnInfo(COL_URL).width, FontScaleToReference(grid.font()));
  }

  QTemporaryDir m_dir;
  std::unique_ptr<QSettings> m_settings;
};

TEST_F(FrameLayoutTest, AtFullHdTheGridAndTheSummaryUseTheirRoomAndGiveItBack) {
  {
    auto frame = MakeFrame();
    Resize(*frame, 1920, 1080);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ShowExchange(*frame);
    CHTTPGrid& grid = *frame->Grid();
    const double scale = FontScaleToReference(grid.font());
    EXPECT_EQ(grid.horizontalHeader()->length(), grid.viewport()->width());
    EXPECT_GT(grid.columnWidth(COL_URL), 2 * OwnUrlWidth(grid));
    for (int c = 0; c < GRID_COLUMN_COUNT; ++c) {
      if (c != COL_URL && !grid.isColumnHidden(c)) {
        EXPECT_EQ(grid.columnWidth(c), ScaledColumnWidth(ColumnInfo(c).width, scale)) << c;
      }
    }

    // Every name whole, and the server's host: the style elides a text wider
    // than its cell less the margins.
    CHTTPSummary& summary = *frame->Summary();
    const int margins = 2 * (summary.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &summary) + 1);
    for (int c = 0; c < summary.topLevelItemCount(); ++c) {
      for (int i = 0; i < summary.topLevelItem(c)->childCount(); ++i) {
        const QTreeWidgetItem* row = summary.topLevelItem(c)->child(i);
        const int cell = summary.header()->sectionViewportPosition(1) - summary.visualItemRect(row).left();
        EXPECT_LE(summary.fontMetrics().horizontalAdvance(row->text(0)), cell - margins) << row->text(0).toStdString();
      }
    }
    const QTreeWidgetItem* server = summary.CategoryRow(CHTTPSummary::CategoryRequest)->child(1);
    ASSERT_EQ(server->text(1), kHost);
    EXPECT_LE(summary.fontMetrics().horizontalAdvance(server->text(1)), summary.header()->sectionSize(1) - margins);

    Resize(*frame, 1100, 720);
    EXPECT_EQ(grid.columnWidth(COL_URL), OwnUrlWidth(grid));
    Resize(*frame, 1920, 1080);
    EXPECT_EQ(grid.horizontalHeader()->length(), grid.viewport()->width());
    frame->close();  // saves the layout
  }
  auto frame = MakeFrame();
  Resize(*frame, 1100, 720);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  EXPECT_EQ(frame->Grid()->columnWidth(COL_URL), OwnUrlWidth(*frame->Grid()));
  Resize(*frame, 1920, 1080);
  EXPECT_EQ(frame->Grid()->horizontalHeader()->length(), frame->Grid()->viewport()->width());
}

}  // namespace
}  // namespace wirelens
