/*
 * Builds a three-page Qt wizard that fills in one filter rule: first the mode, then the name, then
 * the value. All three pages hold a reference to the wizard's own FILTER_RULE copy. Each page
 * loads the rule in initializePage and writes it back in validatePage, which runs on Next and
 * Finish. On Back, cleanupPage decides what survives. The wizard registers the pages under the ids
 * 0 to 2 and turns the current id into the window title. RunAddFilterWizard copies the result out
 * only when the wizard is accepted.
 */
#include "filters/CAddFilterWizard.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "shell/CMessageBoxDlg.h"
#include "shell/StringTable.h"
#include "filters/FilterDialogText.h"
#include "filters/FilterRuleText.h"
#include "views/CHTTPGrid.h"

namespace wirelens {
namespace {

// The instruction on top of every page is bold.
QLabel* MakeInstruction(const QString& text, QWidget* page) {
  auto* label = new QLabel(text, page);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  label->setWordWrap(true);
  return label;
}

QVBoxLayout* MakePageLayout(QWizardPage* page, const QString& instruction) {
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(MakeInstruction(instruction, page));
  // 210 x 154 dialog units of the page at the usual 8-point font.
  page->setMinimumSize(320, 250);
  return layout;
}

// step counts from 1: the page with id 1 gives "Create a Filter. Step 2 of 3".
QString StepTitle(int step) { return QStringLiteral("Create a Filter. Step %1 of 3").arg(step); }

}  // namespace

// ---- step 1: the mode

CAddFilterMode::CAddFilterMode(FILTER_RULE& rule, QWidget* parent) : QWizardPage(parent), m_rule(rule) {
  QVBoxLayout* layout = MakePageLayout(this, QStringLiteral("Please select the filter mode."));
  m_pHide = new QRadioButton(RuleTextToQt(FILTER_CAPTION_HIDE), this);
  m_pShowOnly = new QRadioButton(RuleTextToQt(FILTER_CAPTION_SHOW_ONLY), this);
  layout->addWidget(m_pHide);
  layout->addWidget(m_pShowOnly);
  layout->addStretch(1);
}

// Any mode other than FILTER_HIDE_MATCHING selects Show only, so one of the two buttons is always
// checked.
void CAddFilterMode::initializePage() {
  (m_rule.mode == FILTER_HIDE_MATCHING ? m_pHide : m_pShowOnly)->setChecked(true);
}

void CAddFilterMode::Store() {
  m_rule.mode = m_pHide->isChecked() ? FILTER_HIDE_MATCHING : FILTER_SHOW_ONLY_MATCHING;
}

// Storing on Next as well as on Back keeps the chosen mode when the user returns to this page.
bool CAddFilterMode::validatePage() {
  Store();
  return true;
}

void CAddFilterMode::cleanupPage() { Store(); }

// ---- step 2: the name

CAddFilterName::CAddFilterName(FILTER_RULE& rule, QWidget* parent) : QWizardPage(parent), m_rule(rule) {
  QVBoxLayout* layout = MakePageLayout(this, QStringLiteral("Type the parameter name or select it from the list."));
  m_pEdit = new QLineEdit(this);
  layout->addWidget(m_pEdit);

  m_pModel = new QStandardItemModel(0, 1, this);
  m_pModel->setHorizontalHeaderLabels({QStringLiteral("HTTP Header Parameter Name")});
  // Entries keep the order of FILTER_NAME_CHOICES; special names are shown in bold.
  for (std::string_view name : FILTER_NAME_CHOICES) {
    auto* item = new QStandardItem(RuleTextToQt(name));
    item->setEditable(false);
    if (IsSpecialFilterName(name)) {
      QFont bold = font();
      bold.setBold(true);
      item->setFont(bold);
    }
    m_pModel->appendRow(item);
  }
  m_pList = new CHTTPGrid(this);
  m_pList->setModel(m_pModel);
  m_pList->SetUpGrid(nullptr, true, false);
  m_pList->setSortingEnabled(false);  // the list keeps its given order
  m_pList->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(m_pList, 1);
  // Taking the focus makes a row current without selecting it: no pick. The
  // user picks by selecting a row, or by clicking the one picked before.
  connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CAddFilterName::OnEntryPicked);
  // Clicking a row that is already selected does not emit selectionChanged, so clicked restores
  // the picked name after the user has typed over it.
  connect(m_pList, &QAbstractItemView::clicked, this, &CAddFilterName::OnEntryPicked);
}

void CAddFilterName::initializePage() { m_pEdit->setText(RuleTextToQt(m_rule.name)); }

void CAddFilterName::OnEntryPicked() {
  const QModelIndexList selected = m_pList->selectionModel()->selectedRows();
  // Only the first selected row counts; with nothing selected, the edit keeps its text.
  if (selected.isEmpty()) return;
  const QString text = m_pModel->item(selected.front().row())->text();
  m_pEdit->setText(text);
  // A special name cannot be edited once picked; picking an ordinary name enables the edit again.
  m_pEdit->setEnabled(!IsSpecialFilterName(RuleTextFromQt(text)));
}

bool CAddFilterName::validatePage() {
  // The rule receives FilterNameFromTyped's result, not the raw text; no result keeps the page
  // open behind an error box.
  const std::optional<std::string> name = FilterNameFromTyped(RuleTextFromQt(m_pEdit->text()));
  if (!name) {
    ShowMessage(this, IDS_PARAM_NAME_EMPTY, false, MB_ICON_ERROR);
    return false;
  }
  m_rule.name = *name;
  return true;
}

// Going back keeps what was typed, but an empty name is no reason to stop.
void CAddFilterName::cleanupPage() {
  if (std::optional<std::string> name = FilterNameFromTyped(RuleTextFromQt(m_pEdit->text()))) m_rule.name = *name;
}

// ---- step 3: the value

CAddFilterValue::CAddFilterValue(FILTER_RULE& rule, QWidget* parent) : QWizardPage(parent), m_rule(rule) {
  QVBoxLayout* layout = MakePageLayout(this, QStringLiteral("Type the parameter value."));
  m_pEdit = new QLineEdit(this);
  layout->addWidget(m_pEdit);
  layout->addStretch(1);
}

// Filled from the rule once: coming back from the name, the typing stays.
void CAddFilterValue::initializePage() {
  if (m_bFilled) return;
  m_bFilled = true;
  m_pEdit->setText(RuleTextToQt(m_rule.value));
}

bool CAddFilterValue::validatePage() {
  // Same rule as for the name: the filtered result is stored, and no result keeps the user on this
  // page.
  const std::optional<std::string> value = FilterValueFromTyped(RuleTextFromQt(m_pEdit->text()));
  if (!value) {
    ShowMessage(this, IDS_PARAM_VALUE_EMPTY, false, MB_ICON_ERROR);
    return false;
  }
  m_rule.value = *value;
  return true;
}

// Leaving by Back stores nothing: the edit keeps the text as typed.
void CAddFilterValue::cleanupPage() {}

// ---- the wizard

CAddFilterWizard::CAddFilterWizard(const FILTER_RULE& rule, QWidget* parent) : QWizard(parent), m_rule(rule) {
  setWizardStyle(QWizard::ClassicStyle);
  setOption(QWizard::NoDefaultButton, false);
  setOption(QWizard::HaveHelpButton, false);
  m_pMode = new CAddFilterMode(m_rule, this);
  m_pName = new CAddFilterName(m_rule, this);
  m_pValue = new CAddFilterValue(m_rule, this);
  // The page ids must match PageId, because ShowStepTitle turns an id into a step number.
  setPage(PageMode, m_pMode);
  setPage(PageName, m_pName);
  setPage(PageValue, m_pValue);
  setStartId(PageMode);
  setSizeGripEnabled(true);
  connect(this, &QWizard::currentIdChanged, this, &CAddFilterWizard::ShowStepTitle);
  // Sets the title for the start page at once, as well as on each later page change.
  ShowStepTitle(PageMode);
}

void CAddFilterWizard::ShowStepTitle(int id) {
  // Any id outside 0 to 2 (e.g. -1) leaves the title unchanged.
  if (id >= PageMode && id <= PageValue) setWindowTitle(StepTitle(id + 1));
}

bool RunAddFilterWizard(FILTER_RULE& rule, QWidget* parent) {
  CAddFilterWizard wizard(rule, parent);
  // When the wizard is cancelled or closed, rule is left unchanged.
  if (wizard.exec() != QDialog::Accepted) return false;
  rule = wizard.Rule();
  return true;
}

}  // namespace wirelens
