/*
 * Checks the modal message box and the About dialog by acting on them while their own event loop
 * runs. WhenShown queues a zero-delay timer before ShowMessage or ShowMessageText blocks; the
 * timer fires inside the modal loop, finds the active modal box and clicks, presses or closes as
 * the case says. OK returns 1, and every other way out returns 2, with or without a Cancel button.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "shell/CAboutDlg.h"
#include "shell/CMessageBoxDlg.h"
#include "shell/StringTable.h"

using namespace wirelens;

namespace {

// Runs `act` on the message box once it is up, as a user would.
void WhenShown(std::function<void(CMessageBoxDlg*)> act) {
  // A zero-delay timer fires only once control is back in an event loop, here the box's modal
  // loop.
  QTimer::singleShot(0, [act] {
    auto* box = qobject_cast<CMessageBoxDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    act(box);
  });
}

enum class UserAction { ClickOk, ClickCancel, PressEscape, CloseBox };

struct BoxCase {
  bool withCancel;
  UserAction action;
  int expected;
};

}  // namespace

TEST(MessageBox, ResultsFollowTheButtonIds) {
  // Without Cancel there is no ClickCancel case, yet Escape and closing the box still return 2.
  const BoxCase cases[] = {
      {true, UserAction::ClickOk, 1},      {true, UserAction::ClickCancel, 2},
      {true, UserAction::PressEscape, 2},  {true, UserAction::CloseBox, 2},
      {false, UserAction::ClickOk, 1},     {false, UserAction::PressEscape, 2},
      {false, UserAction::CloseBox, 2},
  };
  for (const BoxCase& c : cases) {
    WhenShown([c](CMessageBoxDlg* box) {
      switch (c.action) {
        case UserAction::ClickOk:
          QTest::mouseClick(box->OkButton(), Qt::LeftButton);
          break;
        case UserAction::ClickCancel:
          QTest::mouseClick(box->CancelButton(), Qt::LeftButton);
          break;
        case UserAction::PressEscape:
          QTest::keyClick(box, Qt::Key_Escape);
          break;
        case UserAction::CloseBox:
          box->close();
          break;
      }
    });
    EXPECT_EQ(ShowMessage(nullptr, IDS_CLEAR_LOG_QUESTION, c.withCancel, MB_ICON_QUESTION), c.expected)
        << "cancel " << c.withCancel << " action " << int(c.action);
  }
}

TEST(MessageBox, ShowsTheTextTitleAndIcon) {
  WhenShown([](CMessageBoxDlg* box) {
    EXPECT_EQ(box->windowTitle(), "Tollwick Wirelens");
    EXPECT_EQ(box->TextLabel()->text(), "Do you really want to clear the entire log?");
    EXPECT_EQ(box->ShownIcon(), MB_ICON_QUESTION);
    EXPECT_FALSE(box->IconLabel()->pixmap().isNull());
    EXPECT_TRUE(box->CancelButton()->isVisible());
    EXPECT_TRUE(box->OkButton()->isDefault());
    box->OkButton()->click();
  });
  // The string id and the icon code are given as plain numbers and must produce the text and icon
  // checked above.
  EXPECT_EQ(ShowMessage(nullptr, 23370, true, 32), 1);
}

TEST(MessageBox, WithoutCancelTheSingleOkStandsAtTheRight) {
  WhenShown([](CMessageBoxDlg* box) {
    EXPECT_FALSE(box->CancelButton()->isVisible());
    const QRect ok = box->OkButton()->geometry();
    // The lone OK must lie in the right half and end within 20 pixels of the box's right edge.
    EXPECT_GT(ok.left(), box->width() / 2);
    EXPECT_GE(ok.right(), box->width() - 20);
    box->OkButton()->click();
  });
  EXPECT_EQ(ShowMessageText(nullptr, "Export failed.", false, MB_ICON_ERROR), 1);
}

TEST(MessageBox, UnknownIconCodeShowsInformationAndMissingStringShowsEmpty) {
  const int codes[] = {0, 1, 16, 32, 48, 64, 99};
  // Codes 16, 32, 48 and 64 show as given; 0, 1 and 99 fall back to 64.
  const int shown[] = {64, 64, 16, 32, 48, 64, 64};
  for (size_t i = 0; i < std::size(codes); ++i) {
    CMessageBoxDlg box(nullptr, "x", false, codes[i]);
    EXPECT_EQ(box.ShownIcon(), shown[i]) << codes[i];
  }
  WhenShown([](CMessageBoxDlg* box) {
    EXPECT_TRUE(box->TextLabel()->text().isEmpty());
    box->OkButton()->click();
  });
  // String id 4242 has no text, so the box opens with an empty label instead of failing.
  EXPECT_EQ(ShowMessage(nullptr, 4242, false, 0), 1);
}

TEST(AboutDialog, ShowsNameAndVersionAndClosesWithOk) {
  CAboutDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "About Tollwick Wirelens");
  EXPECT_TRUE(CAboutDlg::VersionText().startsWith("Tollwick Wirelens, Version "));
  // exec blocks, so the click is queued first and runs inside the dialog's loop.
  QTimer::singleShot(0, [&dialog] {
    auto* ok = dialog.findChild<QPushButton*>("okButton");
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

TEST(AboutDialog, IsWideEnoughForItsWholeTitle) {
  CAboutDlg dialog;
  dialog.show();
  // Processing events lets the shown dialog take its final size before its width is read.
  QApplication::processEvents();
  // The title in a bold face, beside the title bar's icon and three buttons.
  QFont bold = dialog.font();
  bold.setBold(true);
  EXPECT_GE(dialog.width(), QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + 120);
}
