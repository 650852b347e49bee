// The program's own message box, in the themed look of the other windows.
// Results follow the dialog button ids: 1 for OK, 2 for Cancel, Escape or
// the close box (2 also when Cancel is not shown).
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace wirelens {

enum MessageIcon : int {
  MB_ICON_ERROR = 16,
  MB_ICON_QUESTION = 32,
  MB_ICON_WARNING = 48,
  MB_ICON_INFORMATION = 64,
};

enum MessageResult : int { IDOK = 1, IDCANCEL = 2 };

class CMessageBoxDlg : public QDialog {
  Q_OBJECT

 public:
  CMessageBoxDlg(QWidget* owner, const QString& text, bool withCancel, int iconCode);

  QPushButton* OkButton() const { return m_pOk; }
  QPushButton* CancelButton() const { return m_pCancel; }
  QLabel* TextLabel() const { return m_pText; }
  QLabel* IconLabel() const { return m_pIcon; }
  // The icon actually shown for the code (any unknown code is information).
  int ShownIcon() const { return m_nShownIcon; }

  // Shows the box modally: 1 for OK, 2 otherwise.
  int Run();

 private:
  QLabel* m_pIcon = nullptr;
  QLabel* m_pText = nullptr;
  QPushButton* m_pOk = nullptr;
  QPushButton* m_pCancel = nullptr;
  int m_nShownIcon = MB_ICON_INFORMATION;
};

// A message by string id; an id without a string shows an empty text.
int ShowMessage(QWidget* owner, int stringId, bool withCancel, int iconCode);
// A message with a text built at run time.
int ShowMessageText(QWidget* owner, const QString& text, bool withCancel, int iconCode);

}  // namespace wirelens
