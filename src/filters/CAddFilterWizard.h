// "Create a Filter": a three-step wizard that fills in one new rule's mode,
// name and value. It works on its own copy; the caller takes Rule() only
// when the wizard ended with Finish.
#pragma once

#include <QWizard>
#include <QWizardPage>

#include "filters/FilterRules.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QStandardItemModel;

namespace wirelens {

class CHTTPGrid;

class CAddFilterMode : public QWizardPage {
  Q_OBJECT

 public:
  CAddFilterMode(FILTER_RULE& rule, QWidget* parent = nullptr);
  void initializePage() override;
  bool validatePage() override;
  void cleanupPage() override;

  QRadioButton* HideButton() const { return m_pHide; }
  QRadioButton* ShowOnlyButton() const { return m_pShowOnly; }

 private:
  void Store();

  FILTER_RULE& m_rule;
  QRadioButton* m_pHide = nullptr;
  QRadioButton* m_pShowOnly = nullptr;
};

class CAddFilterName : public QWizardPage {
  Q_OBJECT

 public:
  CAddFilterName(FILTER_RULE& rule, QWidget* parent = nullptr);
  void initializePage() override;
  bool validatePage() override;
  void cleanupPage() override;

  QLineEdit* NameEdit() const { return m_pEdit; }
  CHTTPGrid* NameList() const { return m_pList; }

 private:
  void OnEntryPicked();

  FILTER_RULE& m_rule;
  QLineEdit* m_pEdit = nullptr;
  CHTTPGrid* m_pList = nullptr;
  QStandardItemModel* m_pModel = nullptr;
};

class CAddFilterValue : public QWizardPage {
  Q_OBJECT

 public:
  CAddFilterValue(FILTER_RULE& rule, QWidget* parent = nullptr);
  void initializePage() override;
  bool validatePage() override;
  void cleanupPage() override;

  QLineEdit* ValueEdit() const { return m_pEdit; }

 private:
  FILTER_RULE& m_rule;
  QLineEdit* m_pEdit = nullptr;
  bool m_bFilled = false;
};

class CAddFilterWizard : public QWizard {
  Q_OBJECT

 public:
  enum PageId { PageMode = 0, PageName = 1, PageValue = 2 };

  CAddFilterWizard(const FILTER_RULE& rule, QWidget* parent = nullptr);

  const FILTER_RULE& Rule() const { return m_rule; }
  CAddFilterMode* ModePage() const { return m_pMode; }
  CAddFilterName* NamePage() const { return m_pName; }
  CAddFilterValue* ValuePage() const { return m_pValue; }

 private:
  void ShowStepTitle(int id);

  FILTER_RULE m_rule;
  CAddFilterMode* m_pMode = nullptr;
  CAddFilterName* m_pName = nullptr;
  CAddFilterValue* m_pValue = nullptr;
};

// Runs the wizard modally over parent on a copy of rule; on Finish the copy
// replaces rule and the result is true.
bool RunAddFilterWizard(FILTER_RULE& rule, QWidget* parent);

}  // namespace wirelens
