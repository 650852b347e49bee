// The Find dialog of a details view: finds the next occurrence of a text in
// the view, down or up from its selection, and selects it.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace wirelens {

class CFindTextDlg : public QDialog {
  Q_OBJECT

 public:
  // The view is searched and is the dialog's parent; "Find what:" starts
  // with its selected text.
  explicit CFindTextDlg(QPlainTextEdit* view);

  // Builds the dialog over view and shows it modally.
  static void Run(QPlainTextEdit* view);

  // Message 129 in the program's message box unless replaced.
  void SetNotFoundHandler(std::function<void()> handler) { m_fnNotFound = std::move(handler); }
  // One press of "Find".
  void FindNext();

  QLineEdit* FindWhat() const { return m_pFindWhat; }
  QCheckBox* MatchCase() const { return m_pMatchCase; }
  QCheckBox* WholeWord() const { return m_pWholeWord; }
  QRadioButton* Up() const { return m_pUp; }
  QRadioButton* Down() const { return m_pDown; }
  QPushButton* FindButton() const { return m_pFind; }

 private:
  void BuildControls();

  QPlainTextEdit* m_pView;
  std::function<void()> m_fnNotFound;
  QLineEdit* m_pFindWhat = nullptr;
  QCheckBox* m_pMatchCase = nullptr;
  QCheckBox* m_pWholeWord = nullptr;
  QRadioButton* m_pUp = nullptr;
  QRadioButton* m_pDown = nullptr;
  QPushButton* m_pFind = nullptr;
};

}  // namespace wirelens
