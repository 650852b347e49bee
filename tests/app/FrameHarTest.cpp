// The window's HAR commands: the log saved as HAR with progress, and a HAR
// file opened into the log while the proxy pauses and then listens again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <memory>
#include <sstream>

#include "app/CMainFrame.h"
#include "shell/CMessageBoxDlg.h"
#include "app/HarCommands.h"
#include "export/HarWriter.h"
#include "QtWait.h"
#include "tapline/TaplineApi.h"

namespace wirelens {
namespace {

const std::string kFixture = WIRELENS_SHARED_FIXTURES_DIR "/har/chrome_github.com_home.har";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class FrameHarTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  std::string Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)).toStdString(); }

  std::unique_ptr<CMainFrame> MakeFrame(CaptureOptions options) {
    if (options.replay.empty()) options.listen = "127.0.0.1:0";
    m_settings = std::make_unique<QSettings>(QString::fromStdString(Path("settings.ini")), QSettings::IniFormat);
    return std::make_unique<CMainFrame>(*m_settings, options);
  }

  QTemporaryDir m_dir;
  std::unique_ptr<QSettings> m_settings;
};

TEST_F(FrameHarTest, SavedLogOpensBackAfterTheItemsThereAndTheProxyListensAgain) {
  CaptureOptions replay;
  replay.replay = kFixture;
  auto source = MakeFrame(replay);
  QSignalSpy ended(source.get(), &CMainFrame::captureEnded);
  ASSERT_TRUE(testing::WaitUntil([&] { return ended.count() > 0; }, 30000));
  const std::size_t count = source->Log().ItemCount();
  ASSERT_GT(count, 10u);
  const std::string saved = Path("saved.har");
  // Small slices: the progress dialog and the event loop run between them.
  ASSERT_TRUE(SaveLogAsHar(source.get(), source->Log(), QString::fromStdString(saved), 3));
  EXPECT_NE(Slurp(saved).find("\"entries\":["), std::string::npos);
  source.reset();

  auto frame = MakeFrame({});
  ASSERT_EQ(frame->CaptureStatus(), CAPTURE_STATUS_RUNNING);
  QSignalSpy loaded(frame.get(), &CMainFrame::captureEnded);
  OpenHarWithProgress(*frame, QString::fromStdString(saved));
  ASSERT_TRUE(testing::WaitUntil([&] { return loaded.count() > 0; }, 30000));
  QTest::qWait(50);
  EXPECT_EQ(frame->Log().ItemCount(), count);
  // The proxy that paused listens again.
  std::string message;
  EXPECT_EQ(frame->CaptureStatus(&message), CAPTURE_STATUS_RUNNING);
  EXPECT_NE(message.find("listening on"), std::string::npos) << message;

  // A second file goes in after the first.
  QSignalSpy again(frame.get(), &CMainFrame::captureEnded);
  OpenHarWithProgress(*frame, QString::fromStdString(saved));
  ASSERT_TRUE(testing::WaitUntil([&] { return again.count() > 0; }, 30000));
  EXPECT_EQ(frame->Log().ItemCount(), 2 * count);
  EXPECT_EQ(frame->Log().m_arrItems[count]->m_strUrl.view(), frame->Log().m_arrItems[0]->m_strUrl.view());
}

TEST_F(FrameHarTest, FileThatCannotBeWrittenLeavesNothing) {
  CaptureOptions replay;
  replay.replay = kFixture;
  auto frame = MakeFrame(replay);
  EXPECT_FALSE(SaveLogAsHar(frame.get(), frame->Log(), QString::fromStdString(Path("missing/x.har"))));
}

// The user is told which file could not be written and why. As root no
// permission stops a write: the folder given is a regular file.
TEST_F(FrameHarTest, SaveThatFailsShowsAnErrorNamingTheFileAndTheReason) {
  auto frame = MakeFrame({});
  CTrafficLog log;
  log.OpenItem("example.test/", kNoRow, 1)->m_strRequestHeader = "GET / HTTP/1.1\r\nHost: example.test\r\n\r\n";
  std::ofstream(Path("plain")) << "not a folder";
  const QString path = QString::fromStdString(Path("plain/x.har"));

  QString text;
  int icon = 0;
  QTimer poll;  // closes the message box once it is up
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<CMessageBoxDlg*>(w);
      if (!box || !box->isVisible()) continue;
      text = box->TextLabel()->text();
      icon = box->ShownIcon();
      box->OkButton()->click();
    }
  });
  poll.start(10);
  SaveHarWithMessages(frame.get(), log, path);
  poll.stop();
  EXPECT_EQ(text.toStdString(), "The HAR file " + path.toStdString() + " cannot be written: Not a directory.");
  EXPECT_EQ(icon, MB_ICON_ERROR);
}

// The window tells the user of a file that lacks content from what the save counts.
TEST_F(FrameHarTest, SavingCountsItemsWhoseContentWasNotKept) {
  auto frame = MakeFrame({});
  CTrafficLog log;
  CHTTPItem* item = log.OpenItem("example.test/", kNoRow, 1);
  item->m_strRequestHeader = "POST / HTTP/1.1\r\nHost: example.test\r\n\r\n";
  item->m_lstRequestContent.emplace_back(std::string_view("kept"));
  item->m_lstRequestContent.push_back(CONTENT_BLOCK::NotKept());
  HarGaps gaps;
  ASSERT_TRUE(SaveLogAsHar(frame.get(), log, QString::fromStdString(Path("gaps.har")), kHarItemsPerSlice, &gaps));
  EXPECT_EQ(gaps.notKept, 1u);
  EXPECT_NE(Slurp(Path("gaps.har")).find("\"_truncated\":true"), std::string::npos);
}

}  // namespace
}  // namespace wirelens
