// The Set Filters dialog: its rows, New and Delete, and the rule list it
// leaves behind however it is closed.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <vector>

#include "FilterDialogsTestSupport.h"
#include "filters/CAddFilterWizard.h"
#include "filters/CSetFiltersDlg.h"
#include "views/CHTTPGrid.h"

namespace wirelens {
namespace {

// One rule for each mode caption, including the odd code 2, and one for each of the three
// directions.
const std::vector<FILTER_RULE> kStored = {
    {FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, "If URL contains", "ads"},
    {2, FILTER_DIR_BOTH, "User-Agent:", "\"bot crawler\""},  // odd codes come back untouched
    {FILTER_SHOW_ONLY_MATCHING, FILTER_DIR_RESPONSE, "Host:", "example"},
};

// The three ways a user can dismiss the dialog; each must leave the same rule list.
enum class CloseBy { CloseButton, Escape, CloseBox };

void CloseDialog(CSetFiltersDlg& dialog, CloseBy how) {
  switch (how) {
    case CloseBy::CloseButton: dialog.CloseButton()->click(); break;
    case CloseBy::Escape: QTest::keyClick(&dialog, Qt::Key_Escape); break;
    case CloseBy::CloseBox: dialog.close(); break;
  }
}

// Text of one cell in the dialog's rule model; columns 0, 1 and 2 hold mode, name and value.
QString Cell(const CSetFiltersDlg& dialog, int row, int column) {
  return dialog.RuleModel()->item(row, column)->text();
}

class SetFiltersDlgTest : public ::testing::Test {
 protected:
  // Loads kStored into the global list the dialog reads, and empties it after each test.
  SetFiltersDlgTest() { g_FilterRules = kStored; }
  ~SetFiltersDlgTest() override { g_FilterRules.clear(); }
};

TEST_F(SetFiltersDlgTest, RowsShowTheRulesAndComeBackUnchanged) {
  CSetFiltersDlg dialog;
  dialog.show();
  ASSERT_EQ(dialog.RuleModel()->rowCount(), 3);
  EXPECT_EQ(dialog.RuleModel()->headerData(0, Qt::Horizontal).toString(), "Mode");
  EXPECT_EQ(Cell(dialog, 0, 0), "Hide results matching this filter");
  // Mode 2 shows the show-only caption, yet it goes back as 2 on close.
  EXPECT_EQ(Cell(dialog, 1, 0), "Show only results matching this filter");
  EXPECT_EQ(Cell(dialog, 1, 1), "User-Agent:");
  EXPECT_EQ(Cell(dialog, 1, 2), "\"bot crawler\"");
  CloseDialog(dialog, CloseBy::CloseButton);
  EXPECT_EQ(g_FilterRules, kStored);
}

TEST_F(SetFiltersDlgTest, EveryWayOfClosingKeepsADeletion) {
  for (CloseBy how : {CloseBy::CloseButton, CloseBy::Escape, CloseBy::CloseBox}) {
    g_FilterRules = kStored;
    CSetFiltersDlg dialog;
    dialog.show();
    // FocusRow picks the row Delete acts on without any clicks.
    dialog.RuleList()->FocusRow(1);
    dialog.DeleteButton()->click();
    EXPECT_EQ(g_FilterRules, kStored) << "the live list waits for the close";
    CloseDialog(dialog, how);
    EXPECT_FALSE(dialog.isVisible());
    // Row 1 is gone once the dialog is closed, whichever way.
    EXPECT_EQ(g_FilterRules, (std::vector<FILTER_RULE>{kStored[0], kStored[2]})) << static_cast<int>(how);
  }
}

TEST_F(SetFiltersDlgTest, DeleteWithoutAFocusedRowDoesNothing) {
  CSetFiltersDlg dialog;
  dialog.show();
  // With no focused row, Delete has nothing to remove.
  dialog.RuleList()->ClearFocus();
  dialog.DeleteButton()->click();
  EXPECT_EQ(dialog.RuleModel()->rowCount(), 3);
  dialog.accept();
  EXPECT_EQ(g_FilterRules, kStored);
}

// The list taking the focus makes its first row current without selecting
// it; Delete then has no row the user chose and removes nothing.
TEST_F(SetFiltersDlgTest, DeleteRemovesOnlyARowTheUserSelected) {
  CSetFiltersDlg dialog;
  dialog.show();
  // Waits until the window is active, so the rule list really holds the keyboard focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  CHTTPGrid& list = *dialog.RuleList();
  ASSERT_TRUE(list.hasFocus());
  QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.RuleModel()->rowCount(), 3);

  list.setFocus(Qt::TabFocusReason);
  QTest::keyClick(&list, Qt::Key_Down);  // moves to the second row and selects it
  QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
  ASSERT_EQ(dialog.RuleModel()->rowCount(), 2);
  // The row that took its place shows selected.
  EXPECT_EQ(list.selectionModel()->selectedRows(), QModelIndexList{dialog.RuleModel()->index(1, 0)});

  // Clicks the first row's name cell to select it and deletes it; after Escape only the Host rule
  // remains.
  const QRect first = list.visualRect(dialog.RuleModel()->index(0, 1));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, first.center());
  QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(g_FilterRules, std::vector<FILTER_RULE>{kStored[2]});
}

TEST_F(SetFiltersDlgTest, NewKeepsTheRuleOnlyOnFinish) {
  const FILTER_RULE made{FILTER_SHOW_ONLY_MATCHING, FILTER_DIR_REQUEST, "Accept:", "\"text/html\""};
  bool finish = false;
  // Filled with 7s so the check after the first New shows the runner was handed a fresh rule.
  FILTER_RULE offered{7, 7, "x", "y"};
  CSetFiltersDlg dialog;
  // Runs instead of the wizard: returning false acts as a cancel, and returning true keeps the
  // rule it wrote.
  dialog.SetWizardRunner([&](FILTER_RULE& rule, QWidget* parent) {
    EXPECT_EQ(parent, &dialog);
    offered = rule;
    if (finish) rule = made;
    return finish;
  });
  dialog.show();
  dialog.NewButton()->click();
  EXPECT_EQ(offered, FILTER_RULE{}) << "a fresh rule: mode 0, direction 0, empty texts";
  EXPECT_EQ(dialog.RuleModel()->rowCount(), 3);
  finish = true;
  // This time the runner finishes, so the made rule is appended as a fourth row.
  dialog.NewButton()->click();
  ASSERT_EQ(dialog.RuleModel()->rowCount(), 4);
  EXPECT_EQ(Cell(dialog, 3, 2), "\"text/html\"");
  dialog.accept();
  std::vector<FILTER_RULE> expected = kStored;
  expected.push_back(made);
  EXPECT_EQ(g_FilterRules, expected);
}

// Sorting on a column reorders the rows; the rules go back in that order.
TEST_F(SetFiltersDlgTest, RulesGoBackInTheOrderShown) {
  CSetFiltersDlg dialog;
  dialog.show();
  dialog.RuleList()->sortByColumn(1, Qt::AscendingOrder);  // Host:, If URL contains, User-Agent:
  // After sorting, row 1 is the If URL contains rule, and that one is deleted.
  dialog.RuleList()->FocusRow(1);
  dialog.DeleteButton()->click();
  dialog.accept();
  // The rules return in the sorted order: Host first, then User-Agent.
  EXPECT_EQ(g_FilterRules, (std::vector<FILTER_RULE>{kStored[2], kStored[1]}));
}

// The whole way through: New opens the real wizard, whose phrase shows quoted.
TEST_F(SetFiltersDlgTest, NewRunsTheWizardOverTheDialog) {
  g_FilterRules.clear();
  CSetFiltersDlg dialog;
  dialog.show();
  // Runs inside the wizard's own modal loop, once the wizard is the active modal widget.
  WhenModalShown([&dialog](QWidget* modal) {
    auto* wizard = qobject_cast<CAddFilterWizard*>(modal);
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->parentWidget(), &dialog);
    wizard->next();
    wizard->NamePage()->NameList()->FocusRow(0);  // If URL contains
    wizard->next();
    // Typed without quotes; the slash makes it a phrase, so it is stored quoted.
    wizard->ValuePage()->ValueEdit()->setText("text/html");
    wizard->accept();
  });
  dialog.NewButton()->click();
  ASSERT_EQ(dialog.RuleModel()->rowCount(), 1);
  EXPECT_EQ(Cell(dialog, 0, 2), "\"text/html\"");
  // The new rule is kept even though Escape closes the dialog, in the default hide mode for
  // requests.
  CloseDialog(dialog, CloseBy::Escape);
  EXPECT_EQ(g_FilterRules,
            (std::vector<FILTER_RULE>{{FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, "If URL contains", "\"text/html\""}}));
}

}  // namespace
}  // namespace wirelens
