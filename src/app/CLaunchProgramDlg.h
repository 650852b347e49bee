// The Launch Program dialog: one command line, split as a shell would split
// its words but run without a shell. OK is refused (with the reason shown)
// while the line is empty or its quoting is unfinished.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace wirelens {

class CLaunchProgramDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CLaunchProgramDlg(QWidget* parent = nullptr);

  QLineEdit* CommandLine() const { return m_pLine; }
  QLabel* Problem() const { return m_pProblem; }
  QPushButton* LaunchButton() const { return m_pLaunch; }
  // The program and its arguments as split from the line; empty when it does not split.
  const std::vector<std::string>& Arguments() const { return m_arguments; }

  // Asks modally; false when cancelled.
  static bool Ask(QWidget* parent, std::vector<std::string>& arguments);

 private:
  void Split();

  QLineEdit* m_pLine = nullptr;
  QLabel* m_pProblem = nullptr;
  QPushButton* m_pLaunch = nullptr;
  std::vector<std::string> m_arguments;
};

}  // namespace wirelens
