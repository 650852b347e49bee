// The main frame: start-up state, layout and theme kept between runs, page
// and row navigation, the follow-focus timer, Clear Log, closing under load.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QProcess>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "shell/CCommandSet.h"
#include "app/CMainFrame.h"
#include "shell/CMessageBoxDlg.h"
#include "shell/CRibbonBar.h"
#include "app/CCaptureSourceDlg.h"
#include "base/CommandIds.h"
#include "shell/Themes.h"
#include "QtWait.h"
#include "app/WindowCaptureHandOver.h"
#include "filters/FilterRules.h"
#include "highlight/HighlightRules.h"
#include "tapline/TaplineApi.h"
#include "views/CHTTPDetails.h"
#include "views/CHTTPGrid.h"
#include "views/CHTTPSummary.h"
#include "views/CHTTPTabWnd.h"
#include "views/CTrafficModel.h"

namespace wirelens {
namespace {

// Each test gets its own temporary directory, and the frame reads and writes settings.ini there,
// so layout and settings saved by one test never reach another.
class FrameTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp skips the test body, so no test runs with paths into a directory
  // that was never made.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  // Joins a file name to the test's directory, e.g. "settings.ini" becomes "<dir>/settings.ini";
  // used for settings, HAR, pcap and screenshot files.
  std::string Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)).toStdString(); }

  // A frame on the test's own settings file; the proxy listens on a free port.
  std::unique_ptr<CMainFrame> MakeFrame(CaptureOptions options = {}) {
    // A replay keeps its listen address empty; any other options get a proxy on loopback port 0,
    // so the system picks a free port and concurrent runs do not collide.
    if (options.replay.empty()) options.listen = "127.0.0.1:0";
    // Each call opens the same settings.ini again, so a second frame sees what an earlier one
    // saved, as the first test needs.
    m_settings = std::make_unique<QSettings>(QString::fromStdString(Path("settings.ini")), QSettings::IniFormat);
    return std::make_unique<CMainFrame>(*m_settings, options);
  }

  // Builds one capture event on the heap, clears it and fills in id, kind and the URL-or-status
  // text, then hands it to the frame's dispatcher on this thread, with no capture library
  // involved.
  static void Feed(CMainFrame& frame, uint32_t id, int kind, std::string_view text, std::string_view data) {
    auto e = std::make_unique<CAPTURE_EVENT>();
    ClearEvent(*e);
    e->nCaptureId = id;
    e->nKind = kind;
    SetEventText(e->szUrlOrStatus, sizeof e->szUrlOrStatus, text);
    // Header kinds carry their bytes in the header field with nHeaderSize; every other kind
    // carries them in the data block with nContentSize.
    if (kind == CE_REQUEST_HEADER || kind == CE_RESPONSE_HEADER) {
      SetEventHeader(*e, data);
      e->nHeaderSize = static_cast<int32_t>(data.size());
    } else {
      SetEventBlock(*e, data);
      e->nContentSize = static_cast<int32_t>(data.size());
    }
    // Dispatched before Feed returns, but rows can still wait for the model's flush, which is why
    // AddExchange flushes explicitly.
    frame.Dispatcher().OnCaptureEvent(*e);
  }

  // A complete exchange for "example.com/N" with a 1500-byte text response.
  static void AddExchange(CMainFrame& frame, uint32_t n) {
    // For n = 3: capture id 3, URL "example.com/3", request line "GET /3 HTTP/1.1".
    std::string url = "example.com/" + std::to_string(n);
    Feed(frame, n, CE_REQUEST_HEADER, url, "GET /" + std::to_string(n) + " HTTP/1.1\r\nHost: example.com\r\n\r\n");
    Feed(frame, n, CE_RESPONSE_HEADER, "200 OK", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    // A 45-byte response header plus 1500 body bytes makes 1545 received bytes per exchange; three
    // exchanges give 4635, shown as "Recv: 4 kb".
    Feed(frame, n, CE_RESPONSE_DATA, "", std::string(1500, 'x'));
    // Model first, then panes, so the new row and the status counters show without waiting for
    // either timer.
    frame.Model()->Flush();
    frame.FlushPanes();
  }

  // Searches the whole summary tree for an exact name and returns column 1; "<missing>" tells an
  // absent row apart from the empty value the clearing tests expect.
  static QString SummaryValue(CMainFrame& frame, const char* name) {
    auto rows = frame.Summary()->findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive, 0);
    return rows.isEmpty() ? QStringLiteral("<missing>") : rows.first()->text(1);
  }

  // Answers the next message box with OK or Cancel once it is up; returns its text.
  static std::shared_ptr<QString> AnswerNextMessage(bool ok) {
    // Shared, because the timer writes the text after this returns; the caller reads it once the
    // command that opened the box has come back.
    auto text = std::make_shared<QString>();
    // Must be set up before the command is triggered: the timer has no parent and fires every 10
    // ms inside the box's own event loop until a visible CMessageBoxDlg appears.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ok, text] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<CMessageBoxDlg*>(w);
        if (!box || !box->isVisible()) continue;
        *text = box->TextLabel()->text();
        // The note is added to the text, so a wrong icon or a missing Cancel button fails the
        // caller's comparison of the text.
        if (box->ShownIcon() != MB_ICON_QUESTION || !box->CancelButton()) *text += " [wrong icon or no Cancel]";
        (ok ? box->OkButton() : box->CancelButton())->click();
        // deleteLater, not delete, because this runs inside the timer's own timeout handler.
        poll->deleteLater();
        // Only the first visible box is answered; the timer then stops polling.
        return;
      }
    });
    poll->start(10);
    return text;
  }

  // The follow-focus timer delays filling the panes after a focus move; once it is inactive the
  // pending refresh has run. A timeout records a fatal failure but only leaves this helper, so the
  // calling test goes on.
  static void WaitForFollowFocus(CMainFrame& frame) {
    ASSERT_TRUE(testing::WaitUntil([&] { return !frame.FollowFocusTimer().isActive(); }, 5000));
  }

  // Owns the directory for the fixture's lifetime; it is removed with its files when the test
  // ends.
  QTemporaryDir m_dir;
  // Replaced on each MakeFrame call; holds the settings the latest frame was built on.
  std::unique_ptr<QSettings> m_settings;
};

TEST_F(FrameTest, FirstStartIsBlueOnHomeAndTheLayoutAndBlackAreRemembered) {
  {
    // This frame lives only in the block, so it is closed and destroyed, with its state saved,
    // before the second frame reads the same file.
    auto frame = MakeFrame();
    EXPECT_EQ(CurrentTheme(), Theme::Blue);
    EXPECT_EQ(frame->Ribbon()->PageCaption(frame->Ribbon()->CurrentPage()), "Home");
    EXPECT_EQ(frame->Tabs()->ActivePage(), CHTTPTabWnd::PageMain);
    EXPECT_EQ(frame->StatusPane(0)->text(), "Ready");
    for (int pane = 1; pane <= 3; ++pane) EXPECT_TRUE(frame->StatusPane(pane)->text().isEmpty()) << pane;
    EXPECT_EQ(frame->dockWidgetArea(frame->SummaryPane()), Qt::RightDockWidgetArea);
    EXPECT_EQ(frame->SummaryPane()->windowTitle(), "Summary Pane");
    EXPECT_TRUE(frame->IsCapturing());

    // State the next start should bring back: the Black theme, ribbon page 1 ("View" below) and a
    // hidden summary pane.
    frame->Commands().Action(ID_THEME_BLACK)->trigger();
    frame->Ribbon()->SelectPage(1);
    frame->show();
    // ID_VIEW_SUMMARY hides the pane and the summary bar's action turns unchecked with it, so both
    // ids drive one pane.
    frame->OnCommand(ID_VIEW_SUMMARY);  // hidden at exit
    EXPECT_FALSE(frame->Commands().Action(ID_VIEW_SUMMARY_BAR)->isChecked());
    frame->close();
  }
  // The theme is process-wide; switching to another one here means that Black after the restart
  // can only come from the saved settings.
  ApplyTheme(Theme::LunaBlue);
  auto frame = MakeFrame();
  frame->show();
  EXPECT_EQ(CurrentTheme(), Theme::Black);
  EXPECT_EQ(frame->Ribbon()->PageCaption(frame->Ribbon()->CurrentPage()), "View");
  EXPECT_TRUE(frame->SummaryPane()->isHidden());
  frame->OnCommand(ID_VIEW_SUMMARY_BAR);  // the bar's own id toggles too
  EXPECT_FALSE(frame->SummaryPane()->isHidden());
  EXPECT_TRUE(frame->Commands().Action(ID_VIEW_SUMMARY_BAR)->isChecked());
}

TEST_F(FrameTest, ControlTabWrapsFromTheLastPageToMain) {
  auto frame = MakeFrame();
  frame->show();
  frame->Tabs()->SelectPage(CHTTPTabWnd::PageResponsePreview);
  // Whichever pane has the focus, the key goes to the tabs.
  for (QWidget* target : {static_cast<QWidget*>(frame->Grid()), static_cast<QWidget*>(frame->Summary())}) {
    // Reset each pass so both targets start on the last page: one Ctrl+Tab wraps to Main, a second
    // moves on to Request Details.
    frame->Tabs()->SelectPage(CHTTPTabWnd::PageResponsePreview);
    QTest::keyClick(target, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(frame->Tabs()->ActivePage(), CHTTPTabWnd::PageMain);
    QTest::keyClick(target, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(frame->Tabs()->ActivePage(), CHTTPTabWnd::PageRequestDetails);
  }
  // The page changes above leave the follow-focus timer running.
  EXPECT_TRUE(frame->FollowFocusTimer().isActive());  // a page change restarts timer 1
}

TEST_F(FrameTest, NavigationStopsAtTheEdges) {
  auto frame = MakeFrame();
  // With no rows each command leaves the focus at -1, meaning no row.
  for (int id : {ID_NAV_FIRST, ID_NAV_PREVIOUS, ID_NAV_NEXT, ID_NAV_LAST}) frame->OnCommand(id);  // no rows: nothing
  EXPECT_EQ(frame->Grid()->FocusedPosition(), -1);
  for (uint32_t n = 1; n <= 3; ++n) AddExchange(*frame, n);

  struct Case { int from; int command; int to; };
  // -1 means no row focused: Next or Previous then land on row 0; Previous on row 0 and Next on
  // row 2 stay where they are.
  const Case cases[] = {
      {-1, ID_NAV_NEXT, 0}, {-1, ID_NAV_PREVIOUS, 0}, {0, ID_NAV_PREVIOUS, 0}, {2, ID_NAV_NEXT, 2},
      {1, ID_NAV_NEXT, 2},  {1, ID_NAV_PREVIOUS, 0},  {1, ID_NAV_FIRST, 0},    {1, ID_NAV_LAST, 2},
  };
  for (const Case& c : cases) {
    // The -1 cases start from a cleared focus rather than a focused row.
    if (c.from < 0) frame->Grid()->ClearFocus();
    else frame->Grid()->FocusRow(c.from);
    // Triggering the action, not OnCommand, goes through the same path as the status bar buttons.
    frame->Commands().Action(c.command)->trigger();  // as the status bar buttons do
    EXPECT_EQ(frame->Grid()->FocusedPosition(), c.to) << "from " << c.from << " command " << c.command;
  }
}

// Ten quick focus moves restart the follow-focus timer each time, so the panes fill once, for the
// last row.
TEST_F(FrameTest, TenFocusMovesFillThePanesOnceForTheLastRow) {
  auto frame = MakeFrame();
  for (uint32_t n = 1; n <= 10; ++n) AddExchange(*frame, n);
  frame->show();
  // Opening the Request Details page, shown in Details(0), arms the timer; waiting here keeps that
  // refresh out of the count below.
  frame->OnCommand(ID_VIEW_REQUEST_DETAILS);
  WaitForFollowFocus(*frame);  // no row focused yet: nothing shown
  EXPECT_EQ(frame->Details(0)->Item(), nullptr);

  int refreshes = 0;
  QObject::connect(frame->Details(0), &CHTTPDetails::refreshed, [&] { ++refreshes; });
  for (int row = 0; row < 10; ++row) frame->Grid()->FocusRow(row);
  // None yet: the timer started by the last move has not run out.
  EXPECT_EQ(refreshes, 0);
  WaitForFollowFocus(*frame);
  EXPECT_EQ(refreshes, 1);
  // Row 9 holds the tenth exchange, whose URL the summary then shows as "example.com/10".
  EXPECT_EQ(frame->Details(0)->Item(), frame->Model()->ItemAt(9));
  // Panes of pages that are not active are not filled.
  EXPECT_EQ(frame->Details(1)->Item(), nullptr);  // not the active page
  EXPECT_EQ(SummaryValue(*frame, "Full URL"), "example.com/10");
}

// The dispatcher's announcements in the status bar: pane 0 says data is
// arriving until timer 2 runs out, a counter pane changes per 1000 bytes.
TEST_F(FrameTest, StatusBarFollowsTheCaptureAndGoesBackToReady) {
  auto frame = MakeFrame();
  // The response header is 19 bytes, so 999 - 19 = 980 body bytes make 999 received bytes, shown
  // as 0 kb; the single byte fed next makes 1000 and "Recv: 1 kb". Header bytes count, and
  // kilobytes round down.
  const std::string response = "HTTP/1.1 200 OK\r\n\r\n";
  Feed(*frame, 1, CE_REQUEST_HEADER, "example.com/1", "GET /1 HTTP/1.1\r\nHost: example.com\r\n\r\n");
  Feed(*frame, 1, CE_RESPONSE_HEADER, "200 OK", response);
  Feed(*frame, 1, CE_RESPONSE_DATA, "", std::string(999 - response.size(), 'x'));
  frame->FlushPanes();
  EXPECT_EQ(frame->StatusPane(0)->text(), "Receiving Data...");
  EXPECT_EQ(frame->StatusPane(2)->text(), "Sent: 0 kb");
  EXPECT_EQ(frame->StatusPane(3)->text(), "Recv: 0 kb");
  // The activity timer runs while data arrives; when it stops pane 0 goes back to "Ready", which
  // the end of the test waits for.
  EXPECT_TRUE(frame->ActivityTimer().isActive());
  Feed(*frame, 1, CE_RESPONSE_DATA, "", "x");
  frame->FlushPanes();
  EXPECT_EQ(frame->StatusPane(3)->text(), "Recv: 1 kb");
  // Of the three counter panes only the byte counters changed; pane 1 still shows nothing.
  EXPECT_TRUE(frame->StatusPane(1)->text().isEmpty());
  ASSERT_TRUE(testing::WaitUntil([&] { return frame->StatusPane(0)->text() == "Ready"; }, 5000));
  EXPECT_FALSE(frame->ActivityTimer().isActive());
}

TEST_F(FrameTest, ClearLogAsksAndOnlyAConfirmedClearEmptiesEverything) {
  auto frame = MakeFrame();
  frame->show();
  for (uint32_t n = 1; n <= 3; ++n) AddExchange(*frame, n);
  // Row 2 is the third exchange; FollowFocus fills the panes now, and the Response Details page,
  // Details(1), is filled after the wait.
  frame->Grid()->FocusRow(2);
  frame->FollowFocus();
  frame->OnCommand(ID_VIEW_RESPONSE_DETAILS);
  WaitForFollowFocus(*frame);
  const QString recv = frame->StatusPane(3)->text();
  // 3 × (45 header + 1500 body) = 4635 bytes, as "Recv: 4 kb".
  ASSERT_EQ(recv, "Recv: 4 kb");

  // Answering Cancel must leave everything as it was: log, model, counter pane, details and
  // summary.
  auto question = AnswerNextMessage(false);
  frame->Commands().Action(ID_CLEAR_LOG)->trigger();
  EXPECT_EQ(*question, "Do you really want to clear the entire log?");
  EXPECT_EQ(frame->Log().ItemCount(), 3u);
  EXPECT_EQ(frame->Model()->rowCount(), 3);
  EXPECT_EQ(frame->StatusPane(3)->text(), recv);
  EXPECT_NE(frame->Details(1)->Item(), nullptr);
  EXPECT_EQ(SummaryValue(*frame, "Full URL"), "example.com/3");

  // The text is not needed here; only the OK answer matters.
  AnswerNextMessage(true);
  frame->Commands().Action(ID_CLEAR_LOG)->trigger();
  EXPECT_EQ(frame->Log().ItemCount(), 0u);
  // The table is emptied along with the log and the model.
  EXPECT_EQ(frame->Table().RowCount(), 0u);
  EXPECT_EQ(frame->Model()->rowCount(), 0);
  for (int pane = 1; pane <= 3; ++pane) EXPECT_TRUE(frame->StatusPane(pane)->text().isEmpty()) << pane;
  EXPECT_EQ(frame->Details(0)->Item(), nullptr);
  EXPECT_EQ(frame->Details(1)->Item(), nullptr);
  EXPECT_TRUE(frame->Details(1)->toPlainText().isEmpty());
  EXPECT_TRUE(SummaryValue(*frame, "Full URL").isEmpty());

  // Capture id 7 still gets number 1 in the first row, so the numbering restarts after a clear
  // rather than following the id.
  AddExchange(*frame, 7);  // numbering starts again
  EXPECT_EQ(frame->Table().ReadNumberCell(frame->Table().RowAt(0)), 1);
}

TEST_F(FrameTest, FilterAndHighlightingCommandsFollowTheirFlags) {
  auto frame = MakeFrame();
  CCommandSet& commands = frame->Commands();
  // One group per feature: its enable, set and apply command ids and the global flag that enable
  // toggles.
  struct Group { int enable, set, apply; int32_t* flag; };
  const Group groups[] = {{ID_FILTERS_ENABLE, ID_FILTERS_SET, ID_FILTERS_APPLY, &g_EnableFilters},
                          {ID_HIGHLIGHT_ENABLE, ID_HIGHLIGHT_SET, ID_HIGHLIGHT_APPLY, &g_EnableHighlighting}};
  for (const Group& g : groups) {
    // Two flips bring the global flag back to its starting value, checked after the loop, so later
    // tests find it unchanged.
    const int32_t before = *g.flag;
    for (int flip = 0; flip < 2; ++flip) {
      const bool on = *g.flag != 0;
      EXPECT_EQ(commands.Action(g.enable)->isChecked(), on) << g.enable;
      // The enable command itself stays available; set and apply follow the flag.
      EXPECT_TRUE(commands.Action(g.enable)->isEnabled()) << g.enable;
      EXPECT_EQ(commands.Action(g.set)->isEnabled(), on) << g.set;
      EXPECT_EQ(commands.Action(g.apply)->isEnabled(), on) << g.apply;
      commands.Action(g.enable)->trigger();
      // Each trigger inverts the flag.
      EXPECT_NE(*g.flag != 0, on) << g.enable;
    }
    EXPECT_EQ(*g.flag, before);
  }
}

TEST_F(FrameTest, ApplyNowOfTheFiltersBlanksThePanesShowingADeletedItem) {
  auto frame = MakeFrame();
  for (uint32_t n = 1; n <= 3; ++n) AddExchange(*frame, n);
  frame->show();
  frame->Grid()->FocusRow(1);
  frame->OnCommand(ID_VIEW_REQUEST_DETAILS);
  WaitForFollowFocus(*frame);
  ASSERT_EQ(frame->Details(0)->Item(), frame->Model()->ItemAt(1));

  // The rules and flag are process-wide, so they are saved, replaced with one rule hiding requests
  // whose URL matches "2", applied, and restored right after.
  const auto savedRules = g_FilterRules;
  const int32_t savedFlag = g_EnableFilters;
  g_EnableFilters = 1;
  // Of example.com/1 to /3 only example.com/2 contains "2", and that exchange is row 1, the
  // focused one.
  g_FilterRules = {FILTER_RULE{FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, std::string(FILTER_NAME_URL), "2"}};
  frame->Commands().Action(ID_FILTERS_APPLY)->trigger();
  g_FilterRules = savedRules;
  g_EnableFilters = savedFlag;

  // Applying removes the matching item from the log, not only from the grid: three items become
  // two.
  EXPECT_EQ(frame->Log().ItemCount(), 2u);
  EXPECT_EQ(frame->Model()->rowCount(), 2);
  // The deleted item was on show, so its details and summary are blanked instead of pointing at a
  // removed item.
  EXPECT_EQ(frame->Details(0)->Item(), nullptr);
  EXPECT_TRUE(frame->Details(0)->toPlainText().isEmpty());
  EXPECT_TRUE(SummaryValue(*frame, "Full URL").isEmpty());
}

TEST_F(FrameTest, ClosingWhileAReplayStreamsStopsAtOnceAndAnswersZeroAfterwards) {
  const std::string har = Path("load.har");
  // A generated HAR large enough that the replay is still running after the log passes 300 items.
  const std::string make = "python3 '" WIRELENS_MAKE_HAR "' -n 20000 -o '" + har + "' 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  CaptureOptions options;
  options.replay = har;
  auto frame = MakeFrame(options);
  frame->show();
  ASSERT_TRUE(testing::WaitUntil([&] { return frame->Log().ItemCount() > 300; }, 30000));
  ASSERT_EQ(frame->CaptureStatus(), CAPTURE_STATUS_RUNNING) << "the replay should still be streaming";

  frame->close();  // returns only once the library has stopped
  EXPECT_FALSE(frame->IsCapturing());
  EXPECT_EQ(frame->CaptureStatus(), CAPTURE_STATUS_IDLE);
  // Closing empties the log and the model as well as stopping the capture.
  EXPECT_EQ(frame->Log().ItemCount(), 0u);
  EXPECT_EQ(frame->Model()->rowCount(), 0);
  QTest::qWait(50);  // wake-ups posted before the close find nothing to handle
  EXPECT_EQ(frame->Log().ItemCount(), 0u);
  // Closing also saved the layout to the test's settings file.
  EXPECT_TRUE(QSettings(QString::fromStdString(Path("settings.ini")), QSettings::IniFormat).contains("Layout/State"));
}

TEST_F(FrameTest, TheWindowPicturesAHandledReplayAndExits) {
  QProcess window;
  // The child's error output goes to the test's own, so a failing run shows why.
  window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QString picture = QString::fromStdString(Path("window.png"));
  // Runs the built binary on a HAR replay with its own settings file; it takes a screenshot after
  // focusing a row and selecting a page, then exits by itself.
  window.start(QApplication::applicationDirPath() + "/wirelens",
               {"--replay", WIRELENS_SHARED_FIXTURES_DIR "/har/chrome_github.com_home.har", "--settings",
                QString::fromStdString(Path("settings.ini")), "--screenshot", picture, "--focus-row", "1", "--page", "3"});
  // Two minutes at most for start-up, the replay, the screenshot and exit.
  ASSERT_TRUE(window.waitForFinished(120000));
  EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(window.exitCode(), 0);
  QImage image(picture);
  EXPECT_FALSE(image.isNull());
  QSettings saved(QString::fromStdString(Path("settings.ini")), QSettings::IniFormat);
  EXPECT_TRUE(saved.contains("Layout/State"));        // the frame saved its layout
  EXPECT_TRUE(saved.contains("Filters/EnableFilters"));  // and the application its rules
}

TEST_F(FrameTest, SwitchingSourcesRunsTheChosenOneAndFallsBackToTheLiveOneWhenItCannotStart) {
  auto frame = MakeFrame();
  ASSERT_TRUE(frame->IsCapturing());
  auto sourcePane = [&] { return frame->statusBar()->findChild<QLabel*>(QStringLiteral("CaptureSource"))->text(); };
  ASSERT_TRUE(sourcePane().startsWith("Proxy on 127.0.0.1:")) << sourcePane().toStdString();

  std::string error;
  // The live options with a capture file that does not exist: the switch fails with an error text
  // and the proxy keeps running.
  CaptureOptions missing = frame->LiveOptions();
  missing.readPcap = Path("missing.pcap");
  EXPECT_FALSE(frame->SwitchSource(missing, error));
  EXPECT_NE(error.find("cannot read the capture file"), std::string::npos) << error;
  EXPECT_TRUE(frame->IsCapturing());
  EXPECT_TRUE(sourcePane().startsWith("Proxy on ")) << sourcePane().toStdString();

  const std::string har = Path("one.har");
  // A minimal HAR with a single GET entry and a two-byte body, written inline.
  std::ofstream(har) << R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},"entries":[{)"
                        R"("startedDateTime":"2024-01-01T00:00:00.000Z","time":5,"request":{"method":"GET",)"
                        R"("url":"http://example.com/one","httpVersion":"HTTP/1.1","headers":[],"queryString":[],)"
                        R"("cookies":[],"headersSize":-1,"bodySize":0},"response":{"status":200,"statusText":"OK",)"
                        R"("httpVersion":"HTTP/1.1","headers":[],"cookies":[],"content":{"size":2,"mimeType":)"
                        R"("text/plain","text":"hi"},"redirectURL":"","headersSize":-1,"bodySize":2},"cache":{},)"
                        R"("timings":{"send":0,"wait":5,"receive":0}}]}})";
  CaptureOptions replay;
  replay.replay = har;
  // The switch succeeds and the replay's one entry reaches the log.
  ASSERT_TRUE(frame->SwitchSource(replay, error)) << error;
  ASSERT_TRUE(testing::WaitUntil([&] { return frame->Log().ItemCount() == std::size_t{1}; }, 10000)) << frame->Log().ItemCount();

  // Back to the proxy: the replay's file must not come back with it.
  ASSERT_TRUE(frame->SwitchSource(frame->LiveOptions(), error)) << error;
  EXPECT_TRUE(sourcePane().startsWith("Proxy on ")) << sourcePane().toStdString();
  // 300 ms gives a replay that wrongly came back time to add rows; the count stays 1 and the
  // earlier item is kept across the switch.
  QTest::qWait(300);
  EXPECT_EQ(frame->Log().ItemCount(), 1u);
  EXPECT_EQ(frame->CaptureStatus(), CAPTURE_STATUS_RUNNING);
}

// OK is enabled only when the chosen kind has what it needs, and Choice reads only that kind's
// fields.
TEST(CaptureSourceDlg, OkWaitsForTheChosenSourcesInterfaceOrFileAndTheChoiceReadsTheFields) {
  CaptureSourceChoice current;
  current.listen = "127.0.0.1:9999";
  CCaptureSourceDlg dialog(current);
  // The current choice has only a listen address, so the dialog opens on Proxy with it filled in.
  EXPECT_TRUE(dialog.Button(CaptureSourceKind::Proxy)->isChecked());
  EXPECT_EQ(dialog.Listen()->text(), "127.0.0.1:9999");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());

  dialog.Button(CaptureSourceKind::HarFile)->setChecked(true);
  // A HAR file with no path disables OK and shows a problem text.
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  EXPECT_FALSE(dialog.Problem()->text().isEmpty());
  // Choice trims the path: "  /tmp/s.har " becomes "/tmp/s.har".
  dialog.File(CaptureSourceKind::HarFile)->setText(QStringLiteral("  /tmp/s.har "));
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  EXPECT_EQ(dialog.Choice().file, "/tmp/s.har");

  dialog.Button(CaptureSourceKind::Passive)->setChecked(true);
  // An empty interface disables OK for a passive capture.
  dialog.Interface()->setCurrentText(QString());
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  dialog.Interface()->setCurrentText(QStringLiteral("lo"));
  dialog.Filter()->setText(QStringLiteral("tcp port 80"));
  const CaptureSourceChoice choice = dialog.Choice();
  EXPECT_EQ(choice.kind, CaptureSourceKind::Passive);
  EXPECT_EQ(choice.interface, "lo");
  EXPECT_EQ(choice.filter, "tcp port 80");
  // The HAR path typed earlier is not carried into a passive choice.
  EXPECT_TRUE(choice.file.empty());

  dialog.Button(CaptureSourceKind::Ebpf)->setChecked(true);  // needs nothing more
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  EXPECT_EQ(dialog.Choice().kind, CaptureSourceKind::Ebpf);
}

TEST(WindowCaptureHandOver, HandlesOnTheOwnerThreadInOrderAndKeepsQueuedEventsOnClose) {
  std::vector<uint32_t> handled;
  const auto owner = std::this_thread::get_id();
  bool onOwner = true;
  // Records each event's id and whether every call ran on the thread that created the hand-over.
  CWindowCaptureHandOver handOver([&](const CCaptureEventView& e) {
    onOwner = onOwner && std::this_thread::get_id() == owner;
    handled.push_back(e.id);
  });
  EXPECT_EQ(CWindowCaptureHandOver::Callback(nullptr, nullptr, &handOver), 2);

  // One event is reused for all four ids, so the hand-over must take what it needs during the
  // callback: the thread overwrites the id right after each call.
  auto e = std::make_unique<CAPTURE_EVENT>();
  ClearEvent(*e);
  // Stands in for a library thread calling back from outside the GUI thread.
  std::thread library([&] {
    for (uint32_t id = 1; id <= 4; ++id) {
      e->nCaptureId = id;
      EXPECT_EQ(CWindowCaptureHandOver::Callback(nullptr, e.get(), &handOver), 1);  // returns before it is handled
    }
  });
  library.join();
  ASSERT_TRUE(testing::WaitUntil([&] { return handled.size() == std::size_t{4}; }, 10000)) << handled.size();  // the posted wake-up drains on this thread
  EXPECT_EQ(handled, (std::vector<uint32_t>{1, 2, 3, 4}));
  // Every event was handled on the owner thread, never on the calling thread.
  EXPECT_TRUE(onOwner);

  e->nCaptureId = 5;
  // Event 5 is accepted; after Close the same call is refused with 0, and DrainAll handles the one
  // event queued before the close.
  EXPECT_EQ(CWindowCaptureHandOver::Callback(nullptr, e.get(), &handOver), 1);
  handOver.Close();  // accepted before the close: still handled
  EXPECT_EQ(CWindowCaptureHandOver::Callback(nullptr, e.get(), &handOver), 0);
  EXPECT_EQ(handOver.DrainAll(), 1u);
  EXPECT_EQ(handled.back(), 5u);
}

TEST(WindowCaptureHandOver, ASliceHandsBackTheLoopAndComesBackForWhatItLeft) {
  std::size_t handled = 0;
  CWindowCaptureHandOver handOver([&](const CCaptureEventView&) {
    ++handled;
    // 400 events × 200 µs = 80 ms of handling in total.
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // a slow handler: 400 events take 80 ms
  });
  auto e = std::make_unique<CAPTURE_EVENT>();
  ClearEvent(*e);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(CWindowCaptureHandOver::Callback(nullptr, e.get(), &handOver), 1);
  // One slice stops when its time is up and returns how many it handled, fewer than the 400
  // queued.
  const std::size_t first = handOver.DrainNow();
  EXPECT_LT(first, 400u);  // the paints and input waiting get their turn
  // No library thread posts again: the hand-over comes back by itself.
  ASSERT_TRUE(testing::WaitUntil([&] { return handled == 400; }, 10000)) << handled;
}

// A slice that ends exactly as it finishes a batch, with events queued
// meanwhile behind a post that was already used up, comes back for them:
// otherwise a full queue leaves every library thread waiting for good.
TEST(WindowCaptureHandOver, ASliceEndingWithItsBatchComesBackForTheQueue) {
  // A fake clock driven by the handled count, so slices end at exact events rather than wall time.
  struct Clock {
    std::size_t handled = 0;
    static std::chrono::steady_clock::time_point Now(void* context) {
      // An hour passes at the 32nd and the 64th event: two slices end there.
      const std::size_t handled = static_cast<Clock*>(context)->handled;
      // handled 0-31 gives 0 h, 32-63 gives 1 h, 64 or more stays at 2 h, so the clock jumps once
      // after the 32nd and once after the 64th event.
      return std::chrono::steady_clock::time_point{} + std::chrono::hours(handled / 32 > 2 ? 2 : handled / 32);
    }
  } clock;
  CWindowCaptureHandOver handOver([&](const CCaptureEventView&) { ++clock.handled; });
  // Slice timing reads this function with the clock as context instead of the real steady clock.
  handOver.SetClock(&Clock::Now, &clock);
  auto e = std::make_unique<CAPTURE_EVENT>();
  ClearEvent(*e);
  // Runs only the meta-call events posted to the hand-over, one round at a time, without a full
  // event loop.
  const auto runPosted = [&] { QCoreApplication::sendPostedEvents(&handOver, QEvent::MetaCall); };

  // 64 events are queued before any of them is handled.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(CWindowCaptureHandOver::Callback(nullptr, e.get(), &handOver), 1);
  runPosted();  // the first slice ends half way through its batch and posts for the rest
  // The jump after the 32nd event ends the first slice.
  ASSERT_EQ(clock.handled, 32u);
  // Into an empty queue, but a post is on its way: the library posts nothing.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(CWindowCaptureHandOver::Callback(nullptr, e.get(), &handOver), 1);
  runPosted();  // the second slice ends with the batch's last event
  // The second slice takes the remaining 32 of the batch, ending at 64 just as the clock jumps
  // again.
  ASSERT_EQ(clock.handled, 64u);
  runPosted();
  // 64 + 5 = 69: the third round picks up the five events queued between the slices.
  EXPECT_EQ(clock.handled, 69u);
}

// Live traffic of other exchanges goes on while a row is focused: its details
// and summary are not made again (decoding is the views' dearest work); the
// sorted grid keeps the focus on the same item through the inserts.
TEST_F(FrameTest, OtherExchangesArrivingDoNotRemakeTheFocusedItemsPanes) {
  auto frame = MakeFrame();
  for (uint32_t n = 1; n <= 3; ++n) AddExchange(*frame, n);
  frame->show();
  // Descending by content size: the three 1500-byte exchanges come first; later exchange n has n ×
  // 40 body bytes, so from n = 38 (1520 bytes) new rows sort above the focused one and move its
  // position.
  frame->Grid()->sortByColumn(COL_RESPONSE_CONTENT_SIZE, Qt::DescendingOrder);
  frame->OnCommand(ID_VIEW_RESPONSE_DETAILS);
  frame->Grid()->FocusRow(0);
  WaitForFollowFocus(*frame);
  // Kept to check that the focus stays on this item, not on row 0.
  const CHTTPItem* focused = frame->FocusedItem();
  ASSERT_NE(focused, nullptr);
  ASSERT_EQ(frame->Details(1)->Item(), focused);
  int refreshes = 0;
  QObject::connect(frame->Details(1), &CHTTPDetails::refreshed, [&] { ++refreshes; });
  // A rebuilt summary would have a new top row; comparing the pointer catches that.
  const QTreeWidgetItem* summaryRow = frame->Summary()->topLevelItem(0);

  for (uint32_t n = 4; n <= 60; ++n) {
    std::string url = "example.com/" + std::to_string(n);
    Feed(*frame, n, CE_REQUEST_HEADER, url, "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n");
    Feed(*frame, n, CE_RESPONSE_HEADER, "200 OK", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    Feed(*frame, n, CE_RESPONSE_DATA, "", std::string(n * 40, 'y'));  // some sort above it
    QTest::qWait(10);  // flushes, scrolls and timers run as they do live
  }
  // Longer than both delays together, so any refresh set off by the traffic would have happened.
  QTest::qWait(CHTTPDetails::kRefreshDelayMs + CMainFrame::kFocusMoveDelayMs + 100);
  EXPECT_EQ(frame->FocusedItem(), focused);
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(frame->Summary()->topLevelItem(0), summaryRow);  // not rebuilt

  // Its own events refresh it.
  Feed(*frame, 1, CE_RESPONSE_DATA, "", "more");
  // Data for exchange 1, the focused item, refreshes its details exactly once.
  ASSERT_TRUE(testing::WaitUntil([&] { return refreshes == 1; }, 5000)) << refreshes;
}

// A stream of exchanges: the grid shows the newest row after each flush of the
// model, and flushes (each a repaint of the visible rows) come at most every
// kStreamFlushDelayMs while the stream lasts.
TEST_F(FrameTest, TheGridFollowsTheNewestRowOncePerFlushWhileExchangesStream) {
  auto frame = MakeFrame();
  frame->resize(900, 500);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  CHTTPGrid& grid = *frame->Grid();
  // True when the last model row's first cell has its centre inside the grid's viewport.
  auto newestShown = [&] {
    const int last = frame->Model()->rowCount() - 1;
    return last >= 0 && grid.viewport()->rect().contains(grid.visualRect(frame->Model()->index(last, 0)).center());
  };
  int flushes = 0;
  // Counts every model flush during and after the stream.
  QObject::connect(frame->Model(), &CTrafficModel::flushed, [&] { ++flushes; });
  QElapsedTimer clock;
  clock.start();
  for (uint32_t n = 1; n <= 300; ++n) {
    Feed(*frame, n, CE_REQUEST_HEADER, "example.com/" + std::to_string(n), "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n");
    // Short waits every ten events let the flush timer fire while the stream goes on, as live
    // traffic would.
    if (n % 10 == 0) QTest::qWait(10);
  }
  const qint64 streamed = clock.elapsed();
  ASSERT_TRUE(testing::WaitUntil([&] { return frame->Model()->rowCount() == 300 && newestShown(); }, 5000));
  // At most one flush per delay, allowing timers 5% early and two more; with a 100 ms delay, for
  // example, a 600 ms stream may flush up to 600 / 95 + 2 = 8 times.
  EXPECT_LE(flushes, streamed / (CTrafficModel::kStreamFlushDelayMs * 95 / 100) + 2) << streamed << " ms";
  // A nonzero scroll position shows the grid scrolled down to follow the newest row.
  EXPECT_GT(grid.verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace wirelens
