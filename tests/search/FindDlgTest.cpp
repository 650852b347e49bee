// The Find dialog of the traffic list over a real grid: its controls, the
// grid's display order, Enter, and the not-found message.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <string>

#include "capture/CTrafficTable.h"
#include "search/CFindDlg.h"
#include "views/CHTTPGrid.h"
#include "views/CTrafficModel.h"

namespace wirelens {
namespace {

// Types text key by key (QTest::keyClicks knows ASCII only).
void Type(QWidget* widget, const QString& text) {
  // Each character is sent as its own key event carrying the character as text, with
  // Qt::Key_unknown as the key. The line edit therefore inserts letters outside ASCII as typed.
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Members are declared in dependency order: the items, then the table that holds pointers to them,
// then the model over the table, then the grid showing the model. Destruction therefore removes
// the grid first and the items last.
class FindDlgTest : public ::testing::Test {
 protected:
  // m_model is constructed over m_table, which is declared before it and so is already built.
  FindDlgTest() : m_model(m_table) {
    m_grid.SetUpGrid([] {}, true, false);
    m_grid.setModel(&m_model);
    m_grid.resize(800, 300);
  }

  // Adds one row to the table and writes its cells. The item lives in a deque, because
  // emplace_back on a deque keeps earlier elements in place and the table keeps a pointer to each
  // one.
  void Add(int32_t number, const char* program, const char* url, const char* status, int32_t size) {
    CHTTPItem& item = m_items.emplace_back();
    item.m_strProgram = program;
    item.m_strUrl = url;
    item.m_strStatus = status;
    item.m_hRow = m_table.AddRow(&item);
    m_table.WriteInteger(COL_NUMBER, item.m_hRow, number, true);
    m_table.WriteText(COL_PROGRAM, item.m_hRow, item.m_strProgram);
    m_table.WriteText(COL_URL, item.m_hRow, item.m_strUrl);
    m_table.WriteStatus(item.m_hRow, StatusCell::Response);
    m_table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, item.m_hRow, size, false);
  }

  // Maps the grid's focused position through the model to its item; "(none)" stands for no item
  // there, for example position -1 after a failed search.
  std::string FocusedUrl() const {
    const CHTTPItem* item = m_model.ItemAt(m_grid.FocusedPosition());
    return item ? std::string(std::string_view(item->m_strUrl)) : std::string("(none)");
  }

  std::deque<CHTTPItem> m_items;
  CTrafficTable m_table;
  CTrafficModel m_model;
  CHTTPGrid m_grid;
};

// "Everywhere" must be entry 0 and selected, followed by the column captions in grid order. Find
// must be the default button so that Enter runs it.
TEST_F(FindDlgTest, OpensWithEverywhereThenTheColumnCaptions) {
  CFindDlg dialog(&m_grid);
  EXPECT_EQ(dialog.windowTitle(), "Find");
  EXPECT_EQ(dialog.parentWidget(), &m_grid);
  QStringList entries;
  for (int i = 0; i < dialog.FindWhere()->count(); ++i) entries << dialog.FindWhere()->itemText(i);
  EXPECT_EQ(entries, (QStringList{"Everywhere", "#", "User", "Program", "Full URL", "Type", "Status",
                                  "Request Header Size", "Request Content Size", "Response Header Size",
                                  "Response Content Size", "Time Taken (sec)", "Protocol"}));
  EXPECT_EQ(dialog.FindWhere()->currentIndex(), 0);
  EXPECT_EQ(dialog.MatchCase()->text(), "Match case");
  EXPECT_EQ(dialog.WholeWord()->text(), "Match whole word only");
  EXPECT_TRUE(dialog.FindButton()->isDefault());
}

// Sorted by size in descending order, the rows are large (900), medium (50) and small (10). The
// needle "CURL" matches the curl rows without regard to case, so the first hit is large, and the
// second skips the wget row to land on small.
TEST_F(FindDlgTest, SearchesInTheGridsCurrentOrder) {
  Add(1, "curl", "example.test/small", "200 OK", 10);
  Add(2, "curl", "example.test/large", "200 OK", 900);
  Add(3, "wget", "example.test/medium", "200 OK", 50);
  m_grid.sortByColumn(COL_RESPONSE_CONTENT_SIZE, Qt::DescendingOrder);
  CFindDlg dialog(&m_grid);
  dialog.FindWhat()->setText(QStringLiteral("CURL"));
  dialog.FindNext();
  EXPECT_EQ(FocusedUrl(), "example.test/large");
  dialog.FindNext();
  EXPECT_EQ(FocusedUrl(), "example.test/small");
}

// "404" appears in row 1's URL but only in row 2's Status, so limiting the search to Status must
// land on row 2. Enter in the text box triggers the default Find button and leaves the dialog
// open.
TEST_F(FindDlgTest, EnterFindsAndTheChosenColumnIsTheOnlyOneSearched) {
  Add(1, "chrome", "example.test/404", "200 OK", 0);
  Add(2, "chrome", "example.test/x", "404 Not Found", 0);
  CFindDlg dialog(&m_grid);
  dialog.show();
  dialog.FindWhat()->setText(QStringLiteral("404"));
  dialog.FindWhere()->setCurrentText(QStringLiteral("Status"));
  QTest::keyClick(dialog.FindWhat(), Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(FocusedUrl(), "example.test/x");
  EXPECT_EQ(m_grid.selectionModel()->selectedRows().size(), 1);
}

// Typed in the box and found with Enter, as a user would: letters beyond
// ASCII match without regard to case unless "Match case" is ticked.
TEST_F(FindDlgTest, AccentedAndCyrillicLettersFoldWithoutMatchCase) {
  // Row 1 holds the plain ASCII "cafe", which the accented needle must not match.
  Add(1, "chrome", "example.test/cafe", "200 OK", 0);
  Add(2, "chrome", "example.test/CAF\xc3\x89", "200 OK", 0);
  Add(3, "chrome", "example.test/\xd0\x9c\xd0\x98\xd0\xa0", "200 OK", 0);  // МИР
  CFindDlg dialog(&m_grid);
  int messages = 0;
  dialog.SetNotFoundHandler([&] { ++messages; });
  dialog.show();
  Type(dialog.FindWhat(), QStringLiteral("caf\u00e9"));
  QTest::keyClick(dialog.FindWhat(), Qt::Key_Return);
  EXPECT_EQ(FocusedUrl(), "example.test/CAF\xc3\x89");

  dialog.FindWhat()->clear();
  Type(dialog.FindWhat(), QStringLiteral("\u043c\u0438\u0440"));  // мир
  QTest::keyClick(dialog.FindWhat(), Qt::Key_Return);
  EXPECT_EQ(FocusedUrl(), "example.test/\xd0\x9c\xd0\x98\xd0\xa0");

  // The box is ticked with Space, as a user would. Once it is ticked, the lowercase needle left in
  // the box no longer matches, so the handler fires once and the focus is cleared.
  QTest::keyClick(dialog.MatchCase(), Qt::Key_Space);
  ASSERT_TRUE(dialog.MatchCase()->isChecked());
  QTest::keyClick(dialog.FindWhat(), Qt::Key_Return);
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(m_grid.FocusedPosition(), -1);
}

// Row 1 is focused first, so the test shows that a failed search clears an existing selection
// rather than leaving it in place.
TEST_F(FindDlgTest, NotFoundClearsTheSelectionAndSaysSoOnce) {
  Add(1, "chrome", "example.test/a", "200 OK", 0);
  Add(2, "chrome", "example.test/b", "200 OK", 0);
  m_grid.FocusRow(1);
  CFindDlg dialog(&m_grid);
  int messages = 0;
  dialog.SetNotFoundHandler([&] { ++messages; });
  dialog.FindWhat()->setText(QStringLiteral("nowhere"));
  dialog.FindNext();
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(m_grid.FocusedPosition(), -1);
  EXPECT_TRUE(m_grid.selectionModel()->selectedRows().isEmpty());
}

TEST_F(FindDlgTest, RowsTheViewHasNotBeenToldOfAreSearched) {
  Add(1, "chrome", "example.test/a", "200 OK", 0);
  // Flush delivers row 1 to the view. Row 2 is added afterwards and stays queued, yet the search
  // must still reach it.
  m_model.Flush();
  CFindDlg dialog(&m_grid);
  Add(2, "chrome", "example.test/queued", "200 OK", 0);  // still queued in the model
  dialog.FindWhat()->setText(QStringLiteral("queued"));
  dialog.FindNext();
  EXPECT_EQ(FocusedUrl(), "example.test/queued");
}

}  // namespace
}  // namespace wirelens
