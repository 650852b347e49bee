// "Set Highlighting Rules": every rule as a row edited in place. However the
// dialog is closed (Close, Escape, the close box), the rows, top to bottom,
// become g_HighlightRules; nothing is saved or re-tested here.
#pragma once

#include <QColorDialog>
#include <QDialog>
#include <QPointer>

#include "highlight/HighlightRules.h"

class QPushButton;

namespace wirelens {

class CHTTPGrid;
class CHighlightRulesModel;

class CHighlightDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CHighlightDlg(QWidget* parent = nullptr);

  // Appends a row for rule, focuses it and opens its "Value #1" for editing.
  void AddHighlightRuleRow(const HIGHLIGHT_RULE& rule);
  void OnNew();
  void OnDelete();  // the focused row, without asking
  void MoveFocusedRow(int step);  // Ctrl+Up / Ctrl+Down: -1 up, +1 down
  void PickColor(const QModelIndex& index);  // opens the colour picker over the dialog
  void done(int result) override;

  CHTTPGrid* Grid() const { return m_pGrid; }
  CHighlightRulesModel* Model() const { return m_pModel; }
  QPushButton* NewButton() const { return m_pNew; }
  QPushButton* DeleteButton() const { return m_pDelete; }
  QPushButton* CloseButton() const { return m_pClose; }
  QColorDialog* ColorPicker() const { return m_pPicker; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetUpColumns();
  void CommitOpenEditor();

  CHTTPGrid* m_pGrid = nullptr;
  CHighlightRulesModel* m_pModel = nullptr;
  QPushButton* m_pNew = nullptr;
  QPushButton* m_pDelete = nullptr;
  QPushButton* m_pClose = nullptr;
  QPointer<QColorDialog> m_pPicker;
};

// "Set Rules": runs the dialog modally over parent.
void RunHighlightRulesDialog(QWidget* parent);

}  // namespace wirelens
