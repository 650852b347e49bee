/*
 * Widget tests for the highlighting-rules dialog. Each test fills g_HighlightRules, opens
 * CHighlightDlg over it, and drives the grid, the buttons and the in-place editors with QTest. The
 * dialog leaves the global list untouched while open and writes its rows back when it closes,
 * whichever way it closes: Close, the close box, Escape, accept or reject. Later tests follow the
 * edited rules into a memory settings store and back. They also check that the traffic table's
 * colours change only when ApplyHighlightingNow runs, and that the modal runner replaces the list.
 */
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "highlight/CHighlightDlg.h"
#include "highlight/CHighlightRulesModel.h"
#include "highlight/HighlightEvaluation.h"
#include "highlight/HighlightRules.h"
#include "settings/MemorySettingsStore.h"
#include "views/CHTTPGrid.h"

namespace wirelens {
namespace {

using Model = CHighlightRulesModel;

// Fields in order are column, expression, value 1, value 2, colour and bold. A colour is stored
// with red in the low byte, so 0xFF0000 shows as blue (0,0,255) and 0xC600 as (0,198,0). The value
// 7.9999 checks display rounding.
const HIGHLIGHT_RULE kFirst{HIGHLIGHT_RESPONSE_CONTENT_SIZE, HIGHLIGHT_BIGGER, 1000, 0, 0x0000FF, 1};
const HIGHLIGHT_RULE kSecond{HIGHLIGHT_TIME_TAKEN, HIGHLIGHT_BETWEEN, 0.25, 2.5, 0xFF0000, 0};
const HIGHLIGHT_RULE kThird{HIGHLIGHT_REQUEST_HEADER_SIZE, HIGHLIGHT_LESS, 7.9999, 0, 0xC600, 0};

class HighlightDialogTest : public ::testing::Test {
 protected:
  // Clearing in both set-up and tear-down keeps one test's rules out of the next.
  void SetUp() override { g_HighlightRules.clear(); }
  void TearDown() override { g_HighlightRules.clear(); }

  std::unique_ptr<CHighlightDlg> Open(std::vector<HIGHLIGHT_RULE> rules) {
    // The rules are set before the dialog is built, because the dialog reads its rows from the
    // global list.
    g_HighlightRules = std::move(rules);
    auto dialog = std::make_unique<CHighlightDlg>();
    dialog->show();
    // Waiting for exposure lets focus, open editors and key clicks behave as they would on screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }

  static QString Text(CHighlightDlg& dialog, int row, int column) {
    return dialog.Model()->index(row, column).data().toString();
  }

  static QModelIndex EditingCell(CHighlightDlg& dialog) {
    CHTTPGrid& grid = *dialog.Grid();
    // Gives the current cell only while an in-place editor is open on it; otherwise it returns an
    // invalid index.
    return grid.indexWidget(grid.currentIndex()) ? grid.currentIndex() : QModelIndex();
  }

  static QWidget* OpenEditor(CHighlightDlg& dialog, int row, int column) {
    CHTTPGrid& grid = *dialog.Grid();
    const QModelIndex cell = dialog.Model()->index(row, column);
    grid.setCurrentIndex(cell);
    if (!grid.indexWidget(cell)) grid.edit(cell);  // the last row's "Value #1" is open already
    return grid.indexWidget(cell);
  }

  // Opens the cell's in-place editor, lets act change it, and ends the edit
  // with Enter, as the user would.
  template <class Editor>
  static void EditCell(CHighlightDlg& dialog, int row, int column, const std::function<void(Editor&)>& act) {
    // qobject_cast yields null when the editor is of another type, which the assertion then
    // reports along with the column.
    auto* editor = qobject_cast<Editor*>(OpenEditor(dialog, row, column));
    ASSERT_NE(editor, nullptr) << column;
    act(*editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    // After Enter the cell must have no editor left, which shows the edit ended rather than stayed
    // open.
    EXPECT_EQ(dialog.Grid()->indexWidget(dialog.Model()->index(row, column)), nullptr) << column;
  }
};

TEST_F(HighlightDialogTest, ShowsEveryRuleInOrderAndClosingAtOnceKeepsThem) {
  HIGHLIGHT_RULE odd = kSecond;
  odd.column = 9;      // as a damaged store may hold
  odd.expression = 7;
  auto dialog = Open({kFirst, odd, kThird});
  EXPECT_EQ(dialog->windowTitle(), "Set Highlighting Rules");
  EXPECT_EQ(dialog->NewButton()->text(), "New");
  EXPECT_EQ(dialog->DeleteButton()->text(), "Delete");
  EXPECT_EQ(dialog->CloseButton()->text(), "Close");
  EXPECT_TRUE(dialog->CloseButton()->isDefault());

  const char* captions[] = {"Column", "Expression", "Value #1", "Value #2", "Color", "Bold"};
  const QFontMetrics header(dialog->Grid()->horizontalHeader()->font());
  for (int c = 0; c < Model::ColCount; ++c) {
    EXPECT_EQ(dialog->Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), captions[c]);
    // Each column must be wider than its caption in the header font.
    EXPECT_GT(dialog->Grid()->columnWidth(c), header.horizontalAdvance(captions[c])) << captions[c];
  }

  ASSERT_EQ(dialog->Model()->rowCount(), 3);
  // Out-of-range column and expression values show as blank text. Values show with three decimals,
  // so 7.9999 appears as 8.000.
  const QStringList rows[] = {{"Response Content Size", "Is bigger then", "1000.000", "0.000"},
                              {"", "", "0.250", "2.500"},
                              {"Request Header Size", "Is less then", "8.000", "0.000"}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Text(*dialog, r, c), rows[r][c]) << r << "," << c;
  }
  EXPECT_EQ(dialog->Model()->index(0, Model::ColBold).data(Qt::CheckStateRole), Qt::Checked);
  EXPECT_EQ(dialog->Model()->index(1, Model::ColBold).data(Qt::CheckStateRole), Qt::Unchecked);
  EXPECT_EQ(dialog->Model()->index(1, Model::ColColor).data(Qt::DecorationRole).value<QColor>(), QColor(0, 0, 255));
  // The last row added has the focus, its "Value #1" open for editing.
  EXPECT_EQ(EditingCell(*dialog), dialog->Model()->index(2, Model::ColValue1));
  EXPECT_EQ(g_HighlightRules.size(), 3u);  // untouched while open

  QTest::mouseClick(dialog->CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  // On close, an out-of-range column or expression comes back as -1, while all other fields stay
  // as they were.
  odd.column = -1;
  odd.expression = -1;
  // 7.9999 showed as 8.000 in the open editor and still comes back whole.
  EXPECT_EQ(g_HighlightRules, (std::vector<HIGHLIGHT_RULE>{kFirst, odd, kThird}));
}

TEST_F(HighlightDialogTest, NewAddsADefaultRowThatTheCloseBoxKeeps) {
  auto dialog = Open({kFirst});
  QTest::mouseClick(dialog->NewButton(), Qt::LeftButton);
  ASSERT_EQ(dialog->Model()->rowCount(), 2);
  EXPECT_EQ(dialog->Grid()->FocusedPosition(), 1);
  EXPECT_EQ(dialog->Grid()->selectionModel()->selectedRows(), QModelIndexList{dialog->Model()->index(1, 0)});
  EXPECT_EQ(EditingCell(*dialog), dialog->Model()->index(1, Model::ColValue1));
  EXPECT_EQ(g_HighlightRules.size(), 1u);  // nothing added until the dialog closes

  dialog->close();  // the close box
  // A new row's defaults are column 0, expression 0, value 1 of 0.5, value 2 of 0, colour 0xC600
  // and not bold.
  EXPECT_EQ(g_HighlightRules, (std::vector<HIGHLIGHT_RULE>{kFirst, {0, 0, 0.5, 0, 0xC600, 0}}));
}

TEST_F(HighlightDialogTest, DeleteRemovesTheFocusedRowAndEscapeKeepsTheDeletion) {
  auto dialog = Open({kFirst, kSecond, kThird});
  // Row 1 holds kSecond, so it is the rule that disappears.
  dialog->Grid()->FocusRow(1);
  QTest::mouseClick(dialog->DeleteButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->Model()->rowCount(), 2);

  dialog->Grid()->ClearFocus();
  QTest::mouseClick(dialog->DeleteButton(), Qt::LeftButton);  // no focused row: nothing
  EXPECT_EQ(dialog->Model()->rowCount(), 2);

  // Escape closes the dialog yet still writes back the shortened list.
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(g_HighlightRules, (std::vector<HIGHLIGHT_RULE>{kFirst, kThird}));
}

TEST_F(HighlightDialogTest, DeletingEveryRowEmptiesTheListAndTheStore) {
  CMemorySettingsStore store;
  g_HighlightRules = {kFirst, kSecond};
  SaveHighlightingRules(store);
  auto dialog = Open(g_HighlightRules);
  while (dialog->Model()->rowCount() > 0) {
    dialog->Grid()->FocusRow(0);
    dialog->OnDelete();
  }
  dialog->accept();
  EXPECT_TRUE(g_HighlightRules.empty());
  SaveHighlightingRules(store);
  // Saving an empty list must also remove the two subkeys saved earlier, not leave them in the
  // store.
  EXPECT_TRUE(store.Subkeys(HIGHLIGHTING_KEY_PATH).empty());
}

TEST_F(HighlightDialogTest, CellsEditedInPlaceBecomeTheRuleAndItsStoredForm) {
  auto dialog = Open({kThird});
  EditCell<QComboBox>(*dialog, 0, Model::ColColumn, [](QComboBox& list) {
    EXPECT_FALSE(list.isEditable());
    ASSERT_EQ(list.count(), 5);
    EXPECT_EQ(list.itemText(4), "Time Taken (sec)");
    list.setCurrentIndex(4);
  });
  EditCell<QComboBox>(*dialog, 0, Model::ColExpression, [](QComboBox& list) {
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.itemText(3), "Is between");
    list.setCurrentIndex(3);
  });
  EditCell<QLineEdit>(*dialog, 0, Model::ColValue1, [](QLineEdit& line) { line.setText("1.001"); });
  EditCell<QLineEdit>(*dialog, 0, Model::ColValue2, [](QLineEdit& line) { line.setText("abc"); });
  EXPECT_TRUE(dialog->isVisible());  // Enter ended the edits, not the dialog
  EXPECT_EQ(Text(*dialog, 0, Model::ColValue2), "");

  CHTTPGrid& grid = *dialog->Grid();
  grid.setCurrentIndex(dialog->Model()->index(0, Model::ColColor));
  // The second F2 must not open another picker while one is already showing.
  QTest::keyClick(&grid, Qt::Key_F2);
  QTest::keyClick(&grid, Qt::Key_F2);  // one picker at a time
  ASSERT_EQ(dialog->findChildren<QColorDialog*>().size(), 1);
  QColorDialog* picker = dialog->ColorPicker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->currentColor(), QColor(0, 198, 0));
  picker->setCurrentColor(QColor(255, 0, 0));
  picker->accept();

  grid.setCurrentIndex(dialog->Model()->index(0, Model::ColBold));
  // Space on the Bold cell turns kThird's 0 into 1.
  QTest::keyClick(&grid, Qt::Key_Space);
  dialog->accept();

  // "Value #2" held no number: the new rule's 0.
  const HIGHLIGHT_RULE edited{HIGHLIGHT_TIME_TAKEN, HIGHLIGHT_BETWEEN, 1.001, 0, 0x0000FF, 1};
  EXPECT_EQ(g_HighlightRules, std::vector<HIGHLIGHT_RULE>{edited});
  CMemorySettingsStore store;
  SaveHighlightingRules(store);
  // Values are stored as whole thousandths, so 1.001 is saved as 1001.
  EXPECT_EQ(store.ReadDword(SubkeyPath(HIGHLIGHTING_KEY_PATH, "0"), "Value1"), 1001u);
  g_HighlightRules.clear();
  // Loading what was just saved must give back the same rule.
  LoadHighlightingRules(store);
  EXPECT_EQ(g_HighlightRules, std::vector<HIGHLIGHT_RULE>{edited});
}

// Escape belongs to the dialog even while a cell is open: one press closes
// it, and what the open editor holds counts, as with Close and the close box.
TEST_F(HighlightDialogTest, OneEscapeClosesTheDialogAndTheOpenEditCounts) {
  enum class Way { Escape, CloseBox };
  struct Case {
    int column;
    std::function<void(QWidget&)> type;
    Way way;
    std::function<void(HIGHLIGHT_RULE&)> expect;
  };
  const Case cases[] = {
      {Model::ColValue1, [](QWidget& e) { QTest::keyClicks(&e, "5"); }, Way::Escape,
       [](HIGHLIGHT_RULE& r) { r.value1 = 5; }},
      {Model::ColColumn, [](QWidget& e) { QTest::keyClick(&e, Qt::Key_Down); }, Way::Escape,
       [](HIGHLIGHT_RULE& r) { r.column = HIGHLIGHT_RESPONSE_CONTENT_SIZE + 1; }},
      {Model::ColValue2, [](QWidget& e) { QTest::keyClicks(&e, "2,5"); }, Way::CloseBox,
       [](HIGHLIGHT_RULE& r) { r.value2 = 2.5; }},
  };
  for (const Case& c : cases) {
    auto dialog = Open({kSecond, kFirst});
    // The window must be active so that key clicks reach the open editor.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    QWidget* editor = OpenEditor(*dialog, 1, c.column);
    ASSERT_NE(editor, nullptr) << c.column;
    c.type(*editor);
    if (c.way == Way::Escape) QTest::keyClick(editor, Qt::Key_Escape);
    else dialog->close();
    EXPECT_FALSE(dialog->isVisible()) << c.column;
    HIGHLIGHT_RULE expected = kFirst;
    c.expect(expected);
    EXPECT_EQ(g_HighlightRules, (std::vector<HIGHLIGHT_RULE>{kSecond, expected})) << c.column;
  }
}

TEST_F(HighlightDialogTest, CtrlUpAndDownReorderTheRules) {
  auto dialog = Open({kFirst, kSecond, kThird});
  CHTTPGrid& grid = *dialog->Grid();
  // Starting from [F,S,T], Ctrl+Down takes F to [S,F,T] and then [S,T,F], with the focus following
  // it. A further Down on the last row, or an Up on the first row, changes nothing.
  grid.FocusRow(0);
  QTest::keyClick(&grid, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(grid.FocusedPosition(), 1);
  QTest::keyClick(&grid, Qt::Key_Down, Qt::ControlModifier);
  QTest::keyClick(&grid, Qt::Key_Down, Qt::ControlModifier);  // already last
  grid.FocusRow(0);
  QTest::keyClick(&grid, Qt::Key_Up, Qt::ControlModifier);  // already first
  // reject writes the reordered rows back too, as Escape does.
  dialog->reject();
  EXPECT_EQ(g_HighlightRules, (std::vector<HIGHLIGHT_RULE>{kSecond, kThird, kFirst}));
}

TEST_F(HighlightDialogTest, TheTrafficListKeepsItsColoursUntilApplyNow) {
  CTrafficLog log;
  CTrafficTable table;
  table.AddFont("Normal");
  const int32_t bold = table.AddFont("Bold");
  CHTTPItem* item = log.OpenItem("server/", kNoRow, 1);
  item->m_hRow = table.AddRow(item);
  item->m_nResponseContentSize = 5000;
  g_HighlightRules = {kFirst};
  // Applying paints the 5000-byte response cell in kFirst's colour and the bold font, since 5000
  // is bigger than 1000.
  ApplyHighlightingNow(log, table, bold);
  auto style = [&] {
    return std::pair{table.CellTextColour(item->m_hRow, COL_RESPONSE_CONTENT_SIZE),
                     table.CellFontIndex(item->m_hRow, COL_RESPONSE_CONTENT_SIZE)};
  };
  const std::pair<int32_t, int32_t> redBold{static_cast<int32_t>(kFirst.color), bold};
  ASSERT_EQ(style(), redBold);

  auto dialog = Open(g_HighlightRules);
  dialog->OnDelete();
  dialog->accept();
  ASSERT_TRUE(g_HighlightRules.empty());
  // Deleting the rule in the dialog leaves the painted cell alone until highlighting is applied
  // again.
  EXPECT_EQ(style(), redBold);
  ApplyHighlightingNow(log, table, bold);
  // With no rules, applying resets the cell's colour and font index to -1.
  EXPECT_EQ(style(), (std::pair<int32_t, int32_t>{-1, -1}));
}

TEST_F(HighlightDialogTest, TheModalRunReplacesTheListWhenClosed) {
  g_HighlightRules = {kFirst, kSecond};
  // The timer fires only once RunHighlightRulesDialog is blocking in its modal loop, so the dialog
  // is then the active modal widget. A failed assertion inside the lambda only returns from the
  // lambda.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CHighlightDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->Grid()->FocusRow(0);
    dialog->OnDelete();
    dialog->close();
  });
  RunHighlightRulesDialog(nullptr);
  // Deleting row 0 removed kFirst, and closing the dialog made the shortened list the global one.
  EXPECT_EQ(g_HighlightRules, std::vector<HIGHLIGHT_RULE>{kSecond});
}

}  // namespace
}  // namespace wirelens
