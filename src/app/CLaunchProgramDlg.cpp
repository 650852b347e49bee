/*
 * Shows a dialog with one command line. Every text change runs Split, which splits the line with
 * SplitCommandLine into m_arguments, shows the reason when the line cannot be used, and enables
 * Launch only while there is at least one word. Ask runs the dialog modally and copies the words
 * out only when it is accepted with a nonempty list.
 */
#include "app/CLaunchProgramDlg.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "launch/CommandLineSplit.h"

namespace wirelens {

CLaunchProgramDlg::CLaunchProgramDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("LaunchProgramDialog"));
  setWindowTitle(QStringLiteral("Launch Program"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* caption = new QLabel(QStringLiteral("&Command line:"), this);
  m_pLine = new QLineEdit(this);
  m_pLine->setObjectName(QStringLiteral("commandLine"));
  m_pLine->setPlaceholderText(QStringLiteral("curl -s https://example.com/"));
  caption->setBuddy(m_pLine);
  auto* hint = new QLabel(QStringLiteral("The program runs without a shell, with the monitor as its proxy. Quotes and "
                                         "backslashes group words; $VARIABLES, ~ and * are passed as typed."),
                          this);
  hint->setWordWrap(true);
  m_pProblem = new QLabel(this);
  m_pProblem->setObjectName(QStringLiteral("problem"));
  m_pProblem->setWordWrap(true);

  m_pLaunch = new QPushButton(QStringLiteral("Launch"), this);
  m_pLaunch->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  connect(m_pLaunch, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The line is split again on every keystroke, so the message and Launch always match the current
  // text.
  connect(m_pLine, &QLineEdit::textChanged, this, &CLaunchProgramDlg::Split);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_pLaunch);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption);
  layout->addWidget(m_pLine);
  layout->addWidget(hint);
  layout->addWidget(m_pProblem);
  layout->addStretch(1);
  layout->addLayout(buttons);
  setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 70);
  // With the line empty, this leaves Launch disabled and the problem text blank.
  Split();
}

void CLaunchProgramDlg::Split() {
  std::string error;
  // The UTF-8 bytes are held in a named array so the string_view passed below stays valid during
  // the call.
  const QByteArray bytes = m_pLine->text().toUtf8();
  auto words = SplitCommandLine(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error);
  // A failed split clears the previous words, which disables Launch.
  m_arguments = words ? std::move(*words) : std::vector<std::string>{};
  if (!words) error = "Cannot split the line: " + error + ".";
  // A line that splits into no words gets this message; for a line of spaces only it is hidden
  // below because the trimmed text is empty.
  if (words && m_arguments.empty()) error = "Type the program to start and its arguments.";
  // An empty line needs no scolding; a broken one says what is wrong.
  m_pProblem->setText(m_pLine->text().trimmed().isEmpty() ? QString() : QString::fromStdString(error));
  // Launch depends only on the words, not on whether a message is shown.
  m_pLaunch->setEnabled(!m_arguments.empty());
}

bool CLaunchProgramDlg::Ask(QWidget* parent, std::vector<std::string>& arguments) {
  CLaunchProgramDlg dialog(parent);
  // Even an accepted dialog returns false when the line gave no words.
  if (dialog.exec() != QDialog::Accepted || dialog.Arguments().empty()) return false;
  arguments = dialog.Arguments();
  return true;
}

}  // namespace wirelens
