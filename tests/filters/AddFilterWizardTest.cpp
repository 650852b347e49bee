// The Create a Filter wizard driven as a user would: the rule it fills in,
// its refusals and what Cancel leaves.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "FilterDialogsTestSupport.h"
#include "filters/CAddFilterWizard.h"
#include "filters/FilterRuleText.h"
#include "views/CHTTPGrid.h"

namespace wirelens {
namespace {

// Index of an entry in FILTER_NAME_CHOICES, or -1 when absent; the tests assume the name list
// shows the choices in that order.
int ChoiceRow(const char* name) {
  for (std::size_t i = 0; i < FILTER_NAME_CHOICES.size(); ++i) {
    if (FILTER_NAME_CHOICES[i] == name) return static_cast<int>(i);
  }
  return -1;
}

class AddFilterWizardTest : public ::testing::Test {
 protected:
  // Starts from an empty rule; showing the wizard lets focus and real mouse clicks reach its
  // widgets.
  AddFilterWizardTest() : wizard(FILTER_RULE{}) { wizard.show(); }

  // Makes the entry current the way a user's pick would, which fills the name box.
  void PickName(const char* name) { wizard.NamePage()->NameList()->FocusRow(ChoiceRow(name)); }
  QLineEdit* NameEdit() { return wizard.NamePage()->NameEdit(); }
  QLineEdit* ValueEdit() { return wizard.ValuePage()->ValueEdit(); }

  CAddFilterWizard wizard;
};

TEST_F(AddFilterWizardTest, ThreeStepsFillInTheRule) {
  EXPECT_EQ(wizard.windowTitle(), "Create a Filter. Step 1 of 3");
  // Hide is the mode chosen at start.
  EXPECT_TRUE(wizard.ModePage()->HideButton()->isChecked());
  wizard.ModePage()->ShowOnlyButton()->setChecked(true);
  wizard.next();
  EXPECT_EQ(wizard.windowTitle(), "Create a Filter. Step 2 of 3");
  EXPECT_EQ(wizard.NamePage()->NameList()->model()->rowCount(), 14);
  PickName("User-Agent:");
  EXPECT_EQ(NameEdit()->text(), "User-Agent:");
  wizard.next();
  EXPECT_EQ(wizard.windowTitle(), "Create a Filter. Step 3 of 3");
  // Surrounding spaces are trimmed from the value, and a plain word like mozilla is kept without
  // quotes.
  ValueEdit()->setText("  mozilla ");
  wizard.accept();  // Finish
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  EXPECT_EQ(wizard.Rule(), (FILTER_RULE{FILTER_SHOW_ONLY_MATCHING, FILTER_DIR_REQUEST, "User-Agent:", "mozilla"}));
}

TEST_F(AddFilterWizardTest, SpecialNamesLockTheEditAndTypedNamesGetAColon) {
  wizard.next();
  PickName("If URL contains");
  EXPECT_EQ(NameEdit()->text(), "If URL contains");
  // A special entry fills the box with its own text and disables typing; picking an ordinary
  // header enables it again.
  EXPECT_FALSE(NameEdit()->isEnabled());
  PickName("Host:");
  EXPECT_TRUE(NameEdit()->isEnabled());
  // A typed name is trimmed and gains a trailing colon.
  NameEdit()->setText(" X-Requested-With ");
  wizard.next();
  ValueEdit()->setText("text/html");
  wizard.accept();
  EXPECT_EQ(wizard.Rule().name, "X-Requested-With:");
  // A value such as text/html is stored in double quotes, unlike mozilla above.
  EXPECT_EQ(wizard.Rule().value, "\"text/html\"");
  EXPECT_EQ(wizard.Rule().mode, FILTER_HIDE_MATCHING);
}

// Moving into the list only gives it the focus; the box takes an entry's
// text when the user picks one, with the mouse or the arrow keys.
TEST_F(AddFilterWizardTest, TabIntoTheListKeepsTheTypedName) {
  // Waits for the window to be active so the simulated clicks and keys reach it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
  QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
  QTest::mouseClick(NameEdit(), Qt::LeftButton);
  QTest::keyClicks(NameEdit(), "X-Custom");
  QTest::keyClick(NameEdit(), Qt::Key_Tab);
  CHTTPGrid& list = *wizard.NamePage()->NameList();
  ASSERT_TRUE(list.hasFocus());
  // Entering the list by Tab does not pick its current entry, so the typed name stays and the box
  // stays enabled.
  EXPECT_EQ(NameEdit()->text(), "X-Custom");
  EXPECT_TRUE(NameEdit()->isEnabled());

  QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
  QTest::keyClicks(ValueEdit(), "1");
  QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  // The typed name gains its colon when the page is left.
  EXPECT_EQ(wizard.Rule(), (FILTER_RULE{FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, "X-Custom:", "1"}));
}

TEST_F(AddFilterWizardTest, ClicksAndArrowKeysPickEntries) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
  QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton);
  CHTTPGrid& list = *wizard.NamePage()->NameList();
  const auto click = [&list](const char* name) {
    // visualRect is in viewport coordinates, so the click goes to the viewport at the row's
    // centre.
    const QRect cell = list.visualRect(list.model()->index(ChoiceRow(name), 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
  };
  list.setFocus(Qt::TabFocusReason);  // the first entry is current, not picked
  click("If URL contains");
  EXPECT_EQ(NameEdit()->text(), "If URL contains");
  EXPECT_FALSE(NameEdit()->isEnabled());
  // Down moves from "If URL contains" to the next entry, "Accept:", and picking it enables the box
  // again.
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_EQ(NameEdit()->text(), "Accept:");
  EXPECT_TRUE(NameEdit()->isEnabled());
  NameEdit()->setText("Accept-Language:");
  // Although Accept: is already current, clicking it again puts its text back over the edit.
  click("Accept:");  // the entry picked before gives its text again
  EXPECT_EQ(NameEdit()->text(), "Accept:");
}

TEST_F(AddFilterWizardTest, EmptyNameOrValueIsRefusedWithItsMessage) {
  wizard.next();
  NameEdit()->setText(" \t ");
  QString message;
  // AnswerMessageBox is armed before each action that may raise a box, and message receives that
  // box's text.
  AnswerMessageBox(&message);
  wizard.next();
  EXPECT_EQ(message, "The parameter name cannot be empty.");
  // The refusal keeps the wizard on the name page.
  EXPECT_EQ(wizard.currentId(), CAddFilterWizard::PageName);

  // A special entry needs no typed name, so Next passes.
  PickName("Any place in header");
  wizard.next();
  ASSERT_EQ(wizard.currentId(), CAddFilterWizard::PageValue);
  message.clear();
  AnswerMessageBox(&message);
  wizard.accept();
  EXPECT_EQ(message, "The parameter value cannot be empty.");
  // A refused Finish leaves the wizard open and the rule's value empty.
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_TRUE(wizard.Rule().value.empty());

  // Back is a way out, not Finish: an empty value does not hold the user here.
  message.clear();
  AnswerMessageBox(&message);
  QTest::mouseClick(wizard.button(QWizard::BackButton), Qt::LeftButton);
  // Runs pending events so any box the Back click might raise would have shown before the check.
  QApplication::processEvents();
  EXPECT_TRUE(message.isEmpty());
  EXPECT_EQ(wizard.currentId(), CAddFilterWizard::PageName);
}

// Back is a way out of a page, not a promise to fill it: no message, and what
// was typed is still there on return.
TEST_F(AddFilterWizardTest, BackNeitherRefusesNorLosesTyping) {
  wizard.next();
  NameEdit()->setText("Cookie");
  wizard.next();
  ValueEdit()->setText("session id");
  wizard.back();
  EXPECT_EQ(wizard.currentId(), CAddFilterWizard::PageName);
  wizard.back();
  EXPECT_EQ(wizard.currentId(), CAddFilterWizard::PageMode);
  wizard.next();
  // The colon added when the name page was left shows in the box on return.
  EXPECT_EQ(NameEdit()->text(), "Cookie:");
  wizard.next();
  EXPECT_EQ(ValueEdit()->text(), "session id");
  wizard.accept();
  // The value with a space comes back quoted.
  EXPECT_EQ(wizard.Rule(), (FILTER_RULE{FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, "Cookie:", "\"session id\""}));
}

TEST(AddFilterWizardRun, CancelLeavesTheRuleAsItWas) {
  FILTER_RULE rule;
  // The callback receives the modal dialog that RunAddFilterWizard opens and drives it from inside
  // that run.
  WhenModalShown([](QWidget* modal) {
    auto* wizard = qobject_cast<CAddFilterWizard*>(modal);
    ASSERT_NE(wizard, nullptr);
    wizard->next();
    wizard->NamePage()->NameEdit()->setText("Host");
    wizard->next();
    wizard->reject();
  });
  // Cancel makes RunAddFilterWizard return false, and the name typed before it never reaches rule.
  EXPECT_FALSE(RunAddFilterWizard(rule, nullptr));
  EXPECT_EQ(rule, FILTER_RULE{});
}

}  // namespace
}  // namespace wirelens
