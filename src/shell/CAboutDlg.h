// The About box: the program's name and version.
#pragma once

#include <QDialog>

namespace wirelens {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  static QString VersionText();

  // The width a title bar needs to show title whole: the text in a bold face
  // plus room for the window icon and the title bar's buttons.
  static constexpr int kTitleBarRoom = 130;
  static int TitleBarWidth(const QString& title);
};

// Opens the About box modally; its result is not used.
void ShowAboutDialog(QWidget* parent);

}  // namespace wirelens
