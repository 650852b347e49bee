// "Set Filters": the rule list as rows. It works on copies; however it is
// closed, the rows, top to bottom, become g_FilterRules. New rules come from
// the Create a Filter wizard; a rule is changed by deleting and re-creating it.
#pragma once

#include <QDialog>

#include <functional>
#include <map>

#include "filters/FilterRules.h"

class QPushButton;
class QStandardItemModel;

namespace wirelens {

class CHTTPGrid;

class CSetFiltersDlg : public QDialog {
  Q_OBJECT

 public:
  // Fills in a fresh rule; true keeps it (Finish).
  using WizardRunner = std::function<bool(FILTER_RULE&, QWidget*)>;

  explicit CSetFiltersDlg(QWidget* parent = nullptr);

  // Tests put a scripted wizard in place of the modal one.
  void SetWizardRunner(WizardRunner runner) { m_fnRunWizard = std::move(runner); }

  void OnNew();
  void OnDelete();
  void done(int result) override;

  CHTTPGrid* RuleList() const { return m_pList; }
  QStandardItemModel* RuleModel() const { return m_pModel; }
  QPushButton* NewButton() const { return m_pNew; }
  QPushButton* DeleteButton() const { return m_pDelete; }
  QPushButton* CloseButton() const { return m_pClose; }

 private:
  void AddRuleRow(const FILTER_RULE& rule);
  void SyncRulesFromGrid();

  CHTTPGrid* m_pList = nullptr;
  QStandardItemModel* m_pModel = nullptr;
  QPushButton* m_pNew = nullptr;
  QPushButton* m_pDelete = nullptr;
  QPushButton* m_pClose = nullptr;
  // The rows' rules by the key each row carries; sorting moves rows, not keys.
  std::map<int, FILTER_RULE> m_rules;
  int m_nNextKey = 0;
  bool m_bSynced = false;
  WizardRunner m_fnRunWizard;
};

// "Set Filters": runs the dialog modally over parent.
void RunSetFiltersDialog(QWidget* parent);

}  // namespace wirelens
