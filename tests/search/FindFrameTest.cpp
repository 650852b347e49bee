// The Find command of the main frame: enabled by page, and which dialog it
// opens, over which widget, from the command and from Ctrl+F.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#include "shell/CCommandSet.h"
#include "app/CMainFrame.h"
#include "base/CommandIds.h"
#include "search/CFindDlg.h"
#include "search/CFindTextDlg.h"
#include "views/CHTTPDetails.h"
#include "views/CHTTPGrid.h"
#include "views/CHTTPTabWnd.h"

namespace wirelens {
namespace {

class FindFrameTest : public ::testing::Test {
 protected:
  // Settings go to an INI file inside the temporary directory, so the frame never reads or writes
  // the user's own settings.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    CaptureOptions options;
    options.listen = "127.0.0.1:0";
    m_frame = std::make_unique<CMainFrame>(*m_settings, options);
  }
  // The frame is released in TearDown, before the settings object it was built with is destroyed.
  void TearDown() override { m_frame.reset(); }

  // Runs action while closing every modal dialog it opens; returns them in order
  // as (dialog class, parent).
  std::vector<std::pair<QString, QWidget*>> ModalsOpenedBy(const std::function<void()>& action) {
    std::vector<std::pair<QString, QWidget*>> seen;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        seen.emplace_back(QString::fromLatin1(modal->metaObject()->className()), modal->parentWidget());
        modal->close();
      }
    });
    closer.start();
    action();
    QTest::qWait(50);
    return seen;
  }

  QTemporaryDir m_dir;
  std::unique_ptr<QSettings> m_settings;
  std::unique_ptr<CMainFrame> m_frame;
};

// The find command is disabled only on the pages marked false in expected, pages 2 and 4, and
// enabled on the others.
TEST_F(FindFrameTest, DisabledOnThePreviewPagesOnly) {
  QAction* find = m_frame->Commands().Action(ID_EDIT_FIND);
  const bool expected[] = {true, true, false, true, false};
  for (int page = 0; page < 5; ++page) {
    m_frame->Tabs()->SelectPage(page);
    EXPECT_EQ(find->isEnabled(), expected[page]) << "page " << page;
  }
}

TEST_F(FindFrameTest, OnMainTheCommandSearchesTheList) {
  m_frame->Tabs()->SelectPage(CHTTPTabWnd::PageMain);
  auto opened = ModalsOpenedBy([this] { m_frame->OnCommand(ID_EDIT_FIND); });
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, "wirelens::CFindDlg");
  EXPECT_EQ(opened[0].second, m_frame->Grid());
}

TEST_F(FindFrameTest, OnADetailsPageTheCommandAndCtrlFSearchThatView) {
  // The frame is shown so the view can take keyboard focus and receive the Ctrl+F key event.
  m_frame->show();
  m_frame->Tabs()->SelectPage(CHTTPTabWnd::PageResponseDetails);
  auto opened = ModalsOpenedBy([this] { m_frame->OnCommand(ID_EDIT_FIND); });
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, "wirelens::CFindTextDlg");
  EXPECT_EQ(opened[0].second, m_frame->Details(1));

  m_frame->Tabs()->SelectPage(CHTTPTabWnd::PageRequestDetails);
  CHTTPDetails* view = m_frame->Details(0);
  view->setFocus();
  // The shortcut is sent to the focused request view, and the dialog must open over that view.
  opened = ModalsOpenedBy([view] { QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier); });
  ASSERT_EQ(opened.size(), 1u);  // once, though both the window and the view know Ctrl+F
  EXPECT_EQ(opened[0].first, "wirelens::CFindTextDlg");
  EXPECT_EQ(opened[0].second, view);
}

}  // namespace
}  // namespace wirelens
