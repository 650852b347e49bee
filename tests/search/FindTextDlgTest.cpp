// The Find dialog of a details view over a real text view: opening, the
// document's find with its options, and the ranges the search hands it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>

#include "search/CFindTextDlg.h"

namespace wirelens {
namespace {

class FindTextDlgTest : public ::testing::Test {
 protected:
  // Fills the read-only view and selects from start to end, with the anchor at start; the default
  // of 0, 0 leaves an empty cursor at the top.
  void Show(const QString& text, int start = 0, int end = 0) {
    m_view.setReadOnly(true);
    m_view.setPlainText(text);
    QTextCursor cursor(m_view.document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    m_view.setTextCursor(cursor);
  }
  std::pair<int, int> Selection() const {
    return {m_view.textCursor().selectionStart(), m_view.textCursor().selectionEnd()};
  }

  QPlainTextEdit m_view;
  int m_nMessages = 0;
};

TEST_F(FindTextDlgTest, OpensWithTheSelectedWordAndDown) {
  // "GET / HTTP/1.1\n" is 15 characters long, so positions 15 to 19 select "Host", which must
  // become the initial search text.
  Show(QStringLiteral("GET / HTTP/1.1\nHost: example.test\n"), 15, 19);
  CFindTextDlg dialog(&m_view);
  EXPECT_EQ(dialog.windowTitle(), "Find");
  EXPECT_EQ(dialog.FindWhat()->text(), "Host");
  EXPECT_TRUE(dialog.Down()->isChecked());
  EXPECT_FALSE(dialog.Up()->isChecked());
}

// "x\n" takes positions 0 and 1, so "aaaa" starts at 2. The overlapping hits are at 2, 3 and 4,
// and the next press wraps back to 2.
TEST_F(FindTextDlgTest, OverlappingOccurrencesOneAfterTheOther) {
  Show(QStringLiteral("x\naaaa"));
  CFindTextDlg dialog(&m_view);
  dialog.FindWhat()->setText(QStringLiteral("aa"));
  for (int start : {2, 3, 4, 2}) {
    dialog.FindNext();
    EXPECT_EQ(Selection(), std::make_pair(start, start + 2));
  }
}

// "Hostname: a\n" is 12 characters long. Whole word skips "Hostname", and ignoring case finds
// "host" at 12 to 16. With Match case turned on and the cursor reset to 0, there is no whole-word
// "Host", so the message comes once and the empty selection stays.
TEST_F(FindTextDlgTest, WholeWordAndMatchCaseReachTheFind) {
  Show(QStringLiteral("Hostname: a\nhost: b"));
  CFindTextDlg dialog(&m_view);
  dialog.SetNotFoundHandler([this] { ++m_nMessages; });
  dialog.FindWhat()->setText(QStringLiteral("Host"));
  dialog.WholeWord()->setChecked(true);
  dialog.FindNext();
  EXPECT_EQ(Selection(), std::make_pair(12, 16));  // "host" as a word, any case
  dialog.MatchCase()->setChecked(true);
  Show(QStringLiteral("Hostname: a\nhost: b"));
  dialog.FindNext();
  EXPECT_EQ(m_nMessages, 1);
  EXPECT_EQ(Selection(), std::make_pair(0, 0));
}

// The view's own find compares letters beyond ASCII without regard to case,
// like the list's Find.
TEST_F(FindTextDlgTest, AccentedLettersFoldWithoutMatchCase) {
  // "Server: " puts café at 8 to 12, and the 13 characters of the first line plus "X-Name: " put
  // CAFÉ at 21 to 25.
  Show(QStringLiteral("Server: caf\u00e9\nX-Name: CAF\u00c9\n"));
  CFindTextDlg dialog(&m_view);
  dialog.SetNotFoundHandler([this] { ++m_nMessages; });
  dialog.show();
  dialog.MatchCase()->setChecked(true);
  dialog.FindWhat()->setText(QStringLiteral("CAF\u00c9"));
  QTest::keyClick(dialog.FindWhat(), Qt::Key_Return);
  EXPECT_EQ(Selection(), std::make_pair(21, 25));
  dialog.MatchCase()->setChecked(false);
  QTest::keyClick(dialog.FindWhat(), Qt::Key_Return);  // on from the hit, wrapping to the top
  EXPECT_EQ(Selection(), std::make_pair(8, 12));
  EXPECT_EQ(m_nMessages, 0);
}

// From position 5, going up finds nothing above, so the search wraps to the end and finds needle
// at 8 to 14. From position 0, going up must not wrap, so the message comes and the selection
// stays empty.
TEST_F(FindTextDlgTest, UpWrapsToTheEndButNotFromTheStart) {
  Show(QStringLiteral("one\ntwo\nneedle"), 5, 5);
  CFindTextDlg dialog(&m_view);
  dialog.SetNotFoundHandler([this] { ++m_nMessages; });
  dialog.FindWhat()->setText(QStringLiteral("needle"));
  dialog.Up()->setChecked(true);
  dialog.FindNext();
  EXPECT_EQ(Selection(), std::make_pair(8, 14));
  EXPECT_EQ(m_nMessages, 0);

  Show(QStringLiteral("needle"), 0, 0);
  dialog.FindNext();
  EXPECT_EQ(m_nMessages, 1);
  EXPECT_EQ(Selection(), std::make_pair(0, 0));
}

TEST_F(FindTextDlgTest, DownWrapsToTheOnlyOccurrenceAbove) {
  // From position 10, going down finds nothing below, so the search wraps to the top and finds the
  // needle at 0 to 6, without a message.
  Show(QStringLiteral("needle\nand more text"), 10, 10);
  CFindTextDlg dialog(&m_view);
  dialog.SetNotFoundHandler([this] { ++m_nMessages; });
  dialog.FindWhat()->setText(QStringLiteral("needle"));
  dialog.FindNext();
  EXPECT_EQ(Selection(), std::make_pair(0, 6));
  EXPECT_EQ(m_nMessages, 0);
}

}  // namespace
}  // namespace wirelens
