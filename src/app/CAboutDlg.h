// The About box: the program's name and version.
#pragma once

#include <QDialog>

namespace wirelens {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  static QString VersionText();
};

// Opens the About box modally; its result is not used.
void ShowAboutDialog(QWidget* parent);

}  // namespace wirelens
