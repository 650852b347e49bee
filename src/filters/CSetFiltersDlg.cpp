#include "filters/CSetFiltersDlg.h"

#include <algorithm>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "filters/CAddFilterWizard.h"
#include "filters/FilterDialogText.h"
#include "filters/FilterRuleText.h"
#include "views/CHTTPGrid.h"
#include "views/RuleListButtons.h"

namespace wirelens {
namespace {

enum Column { ColMode = 0, ColName = 1, ColValue = 2 };
constexpr int kRuleKeyRole = Qt::UserRole + 1;

QStandardItem* MakeCell(std::string_view text) {
  auto* cell = new QStandardItem(RuleTextToQt(text));
  cell->setEditable(false);
  return cell;
}

}  // namespace

CSetFiltersDlg::CSetFiltersDlg(QWidget* parent) : QDialog(parent), m_fnRunWizard(RunAddFilterWizard) {
  setWindowTitle(QStringLiteral("Set Filters"));
  setSizeGripEnabled(true);

  m_pModel = new QStandardItemModel(0, 3, this);
  m_pModel->setHorizontalHeaderLabels({QStringLiteral("Mode"), QStringLiteral("Name"), QStringLiteral("Value")});
  m_pList = new CHTTPGrid(this);
  m_pList->setModel(m_pModel);
  // The longer caption must show whole; names and values need room too.
  const int captionWidth = fontMetrics().horizontalAdvance(RuleTextToQt(FILTER_CAPTION_SHOW_ONLY)) + 16;
  m_pList->setColumnWidth(ColMode, std::max(220, captionWidth));
  m_pList->setColumnWidth(ColName, 150);
  m_pList->setColumnWidth(ColValue, 150);
  m_pList->SetUpGrid(nullptr, true, false);
  m_pList->horizontalHeader()->setStretchLastSection(true);

  const CRuleListButtons buttons = MakeRuleListButtons(this);
  m_pNew = buttons.pNew;
  m_pDelete = buttons.pDelete;
  m_pClose = buttons.pClose;
  connect(m_pNew, &QPushButton::clicked, this, &CSetFiltersDlg::OnNew);
  connect(m_pDelete, &QPushButton::clicked, this, &CSetFiltersDlg::OnDelete);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pList, 1);
  layout->addLayout(buttons.pRow);
  // 338 x 200 dialog units at the usual 8-point font.
  resize(660, 340);

  for (const FILTER_RULE& rule : g_FilterRules) AddRuleRow(rule);
}

void CSetFiltersDlg::AddRuleRow(const FILTER_RULE& rule) {
  const int key = m_nNextKey++;
  m_rules.emplace(key, rule);
  QList<QStandardItem*> cells{MakeCell(FilterModeCaption(rule.mode)), MakeCell(rule.name), MakeCell(rule.value)};
  cells[ColMode]->setData(key, kRuleKeyRole);
  m_pModel->appendRow(cells);
}

void CSetFiltersDlg::OnNew() {
  FILTER_RULE rule;  // mode 0, direction 0, empty name and value
  if (m_fnRunWizard && m_fnRunWizard(rule, this)) AddRuleRow(rule);
}

// The selected row only: the list makes its first row current (not selected)
// as soon as it takes the focus, and that row is nobody's choice.
void CSetFiltersDlg::OnDelete() {
  const QModelIndexList selected = m_pList->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  const int row = selected.front().row();
  m_rules.erase(m_pModel->item(row, ColMode)->data(kRuleKeyRole).toInt());
  m_pModel->removeRow(row);
}

void CSetFiltersDlg::SyncRulesFromGrid() {
  g_FilterRules.clear();
  for (int row = 0; row < m_pModel->rowCount(); ++row) {
    const int key = m_pModel->item(row, ColMode)->data(kRuleKeyRole).toInt();
    g_FilterRules.push_back(m_rules.at(key));
  }
  m_rules.clear();
  m_pModel->removeRows(0, m_pModel->rowCount());
}

// Close, Escape and the close box all end here, and all keep the rows.
void CSetFiltersDlg::done(int result) {
  if (!m_bSynced) {
    m_bSynced = true;
    SyncRulesFromGrid();
  }
  QDialog::done(result);
}

void RunSetFiltersDialog(QWidget* parent) {
  CSetFiltersDlg dialog(parent);
  dialog.exec();
}

}  // namespace wirelens
