// The window's shell as a new user meets it: a status bar whose buttons hold
// still under the pointer, pictures that read in every theme, the window's
// icon, a message for Export To Excel, and a usage text without a display.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include "InkProbe.h"
#include "shell/CCommandSet.h"
#include "app/CMainFrame.h"
#include "shell/CMessageBoxDlg.h"
#include "app/CStatusBarToolbar.h"
#include "base/CommandIds.h"
#include "shell/Themes.h"
#include "views/CHTTPSummary.h"

namespace wirelens {
namespace {

class FrameShellTest : public ::testing::Test {
 protected:
  // First, Previous, Next, Last.
  static QList<QToolButton*> NavigationButtons(CMainFrame& frame) {
    QList<QToolButton*> buttons;
    for (QToolButton* button : frame.NavigationBar()->findChildren<QToolButton*>())
      if (button->defaultAction()) buttons << button;
    return buttons;
  }

  std::unique_ptr<CMainFrame> MakeFrame() {
    m_settings = std::make_unique<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat);
    CaptureOptions options;
    options.listen = "127.0.0.1:0";
    auto frame = std::make_unique<CMainFrame>(*m_settings, options);
    frame->resize(1000, 700);
    frame->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    return frame;
  }

  // Where the status bar's right-hand parts stand, in window coordinates.
  static QList<QRect> StatusParts(CMainFrame& frame) {
    QApplication::sendPostedEvents();  // pending layouts
    QApplication::processEvents();
    QList<QRect> parts;
    for (int pane = 1; pane <= 3; ++pane) {
      QLabel* label = frame.StatusPane(pane);
      parts << QRect(label->mapTo(&frame, QPoint(0, 0)), label->size());
    }
    for (QToolButton* button : NavigationButtons(frame))
      parts << QRect(button->mapTo(&frame, QPoint(0, 0)), button->size());
    return parts;
  }

  QTemporaryDir m_dir;
  std::unique_ptr<QSettings> m_settings;
};

TEST_F(FrameShellTest, StatusTipsAndLongTextsLeaveThePanesAndButtonsWhereTheyAre) {
  auto frame = MakeFrame();
  const QList<QRect> before = StatusParts(*frame);
  ASSERT_EQ(before.size(), 7);

  const QString longTip = QStringLiteral("Create / edit filtering rules. ").repeated(12);
  for (const QString& tip : {QStringLiteral("Clear the log window."), longTip}) {
    QStatusTipEvent event(tip);
    QApplication::sendEvent(frame.get(), &event);
    EXPECT_EQ(StatusParts(*frame), before) << tip.toStdString();
  }
  // The long tip is cut to the room left of the counters, visibly.
  const QString shown = frame->statusBar()->currentMessage();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(frame->statusBar()->fontMetrics().horizontalAdvance(shown), frame->StatusPane(1)->x());

  QStatusTipEvent leave{QString()};
  QApplication::sendEvent(frame.get(), &leave);
  frame->SetStatusText(longTip.toStdString());
  frame->FlushPanes();
  EXPECT_EQ(StatusParts(*frame), before);
}

// The pictures on the chrome, the summary pane's title buttons and its
// expand arrows, after each theme command.
TEST_F(FrameShellTest, PicturesReadInEveryTheme) {
  auto frame = MakeFrame();
  CHTTPSummary* summary = frame->Summary();
  for (int command : {ID_THEME_BLACK, ID_THEME_SILVER, ID_THEME_BLUE}) {
    frame->Commands().Action(command)->trigger();
    QApplication::processEvents();
    const std::string theme = ThemeName(CurrentTheme()).toStdString();
    for (QToolButton* button : NavigationButtons(*frame))
      EXPECT_GE(PictureContrast(button), kIconContrast) << theme << " " << button->text().toStdString();
    for (QAbstractButton* button : frame->SummaryPane()->findChildren<QAbstractButton*>()) {
      if (!button->objectName().startsWith("qt_dockwidget_")) continue;
      EXPECT_GE(DrawnContrast(button), kIconContrast) << theme << " " << button->objectName().toStdString();
    }
    // The arrow beside "Main", in the indentation left of its caption.
    const QRect row = summary->visualItemRect(summary->CategoryRow(CHTTPSummary::CategoryMain));
    const QImage arrow = summary->viewport()->grab(QRect(0, row.top(), summary->indentation(), row.height())).toImage();
    EXPECT_GE(DrawnContrast(arrow), kIconContrast) << theme << " summary arrow";
  }
}

TEST_F(FrameShellTest, WindowHasAnIconAndExportToExcelWritesTheGridAndOpensIt) {
  auto frame = MakeFrame();
  EXPECT_FALSE(frame->windowIcon().isNull());
  EXPECT_FALSE(frame->windowIcon().pixmap(32).isNull());

  QAction* exportCommand = frame->Commands().Action(ID_EXPORT_EXCEL);
  frame->Commands().UpdateAll();
  EXPECT_TRUE(exportCommand->isEnabled());
  QStringList opened;
  frame->ExcelExport().folder = [this] { return m_dir.filePath("exports"); };
  frame->ExcelExport().open = [&opened](const QString& path) {
    opened << path;
    return true;
  };
  exportCommand->trigger();  // an empty log: the heading row alone
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].startsWith(m_dir.filePath("exports/wirelens-"))) << opened[0].toStdString();
  EXPECT_TRUE(QFile::exists(opened[0]));
  EXPECT_TRUE(frame->statusBar()->currentMessage().startsWith("Exported 0 rows to "));  // elided to fit
}

TEST(WindowHelp, UsageIsPrintedWithoutADisplay) {
  QProcess window;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  window.setProcessEnvironment(env);
  window.start(QCoreApplication::applicationDirPath() + "/wirelens", {"--help"});
  ASSERT_TRUE(window.waitForFinished(20000));
  EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
  EXPECT_TRUE(window.readAllStandardOutput().startsWith("Usage: wirelens"));
}

}  // namespace
}  // namespace wirelens
