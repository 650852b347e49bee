/*
 * Shows one radio button per capture source kind, each with its fields, filled from a
 * CaptureSourceChoice and read back by Choice. Every field edit, interface text change and radio
 * toggle calls Check. Check runs WithSource on the current choice, shows its error and enables OK
 * only when that succeeds. The button group's ids are the CaptureSourceKind values cast to int,
 * which is how Button and Choice map between radio buttons and kinds. Ask runs the dialog modally
 * and overwrites the caller's choice only when it is accepted.
 */
#include "app/CCaptureSourceDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "views/TextCodec.h"

namespace wirelens {
namespace {

// Trims surrounding whitespace before converting to UTF-8 bytes, so "  eth0 " is stored as "eth0".
std::string ToBytes(const QString& text) { return text.trimmed().toUtf8().toStdString(); }

}  // namespace

CCaptureSourceDlg::CCaptureSourceDlg(const CaptureSourceChoice& current, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CaptureSourceDialog"));
  setWindowTitle(QStringLiteral("Capture Source"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // The group is owned by the dialog; Button and Choice rely on each id being the kind's enum
  // value.
  m_pKinds = new QButtonGroup(this);
  auto* grid = new QGridLayout;
  // Column 0 holds the radio buttons, which span all four columns, column 1 the captions, column 2
  // the fields, and column 3 the Browse buttons; only column 2 takes extra width.
  grid->setColumnStretch(2, 1);
  // Both helpers capture grid by reference, so they are only valid inside this constructor.
  auto addKind = [&](CaptureSourceKind kind, const QString& text, int row) {
    auto* button = new QRadioButton(text, this);
    m_pKinds->addButton(button, static_cast<int>(kind));
    grid->addWidget(button, row, 0, 1, 4);
  };
  auto addCaption = [&](const QString& text, QWidget* field, int row) {
    auto* caption = new QLabel(text, this);
    // The buddy makes the caption's keyboard mnemonic move the focus to its field.
    caption->setBuddy(field);
    grid->addWidget(caption, row, 1);
  };

  addKind(CaptureSourceKind::Proxy, QStringLiteral("&Proxy: programs set to use it are captured, HTTPS included"), 0);
  m_pListen = new QLineEdit(BytesToQString(current.listen), this);
  m_pListen->setPlaceholderText(QStringLiteral("127.0.0.1:8888"));
  addCaption(QStringLiteral("Address:"), m_pListen, 1);
  grid->addWidget(m_pListen, 1, 2, 1, 2);

  addKind(CaptureSourceKind::Passive, QStringLiteral("Passive &capture: plain HTTP of every program on an interface"), 2);
  m_pInterface = new QComboBox(this);
  m_pInterface->setEditable(true);
  for (const std::string& name : NetworkInterfaces()) m_pInterface->addItem(BytesToQString(name));
  // An empty saved interface shows as "any". The combo is editable, so a name that
  // NetworkInterfaces did not list is still kept as typed.
  m_pInterface->setCurrentText(BytesToQString(current.interface.empty() ? "any" : current.interface));
  addCaption(QStringLiteral("Interface:"), m_pInterface, 3);
  grid->addWidget(m_pInterface, 3, 2, 1, 2);
  m_pFilter = new QLineEdit(BytesToQString(current.filter), this);
  m_pFilter->setPlaceholderText(QStringLiteral("all TCP"));
  m_pFilter->setToolTip(QStringLiteral("What the passive capture looks at, as a BPF expression, e.g. tcp port 8080"));
  addCaption(QStringLiteral("Filter:"), m_pFilter, 4);
  grid->addWidget(m_pFilter, 4, 2, 1, 2);

  addKind(CaptureSourceKind::PcapFile, QStringLiteral("Capture &file: read a pcap or pcapng file"), 5);
  m_pPcapFile = FileRow(CaptureSourceKind::PcapFile, QStringLiteral("File:"),
                        QStringLiteral("Capture files (*.pcap *.pcapng *.cap);;All files (*)"), grid, 6);
  addKind(CaptureSourceKind::HarFile, QStringLiteral("&HAR file: replay a recorded session"), 7);
  m_pHarFile = FileRow(CaptureSourceKind::HarFile, QStringLiteral("File:"),
                       QStringLiteral("HAR files (*.har);;All files (*)"), grid, 8);
  addKind(CaptureSourceKind::Ebpf,
          QStringLiteral("Every &program (eBPF): HTTPS of programs using the system's OpenSSL"), 9);
  // The choice holds one file path. It goes to the HAR row when the kind is HarFile and to the
  // pcap row for every other kind, even a kind that uses no file.
  File(current.kind == CaptureSourceKind::HarFile ? CaptureSourceKind::HarFile : CaptureSourceKind::PcapFile)
      ->setText(BytesToQString(current.file));
  // The idToggled connection is made further down, so this does not run Check; the call at the end
  // of the constructor does that instead.
  Button(current.kind)->setChecked(true);

  auto* note = new QLabel(QStringLiteral("Passive capture needs the CAP_NET_RAW capability, eBPF capture root or "
                                         "CAP_BPF and CAP_PERFMON; without them, the error names the command that "
                                         "grants them. eBPF capture sees every user's programs."),
                          this);
  note->setWordWrap(true);
  m_pProblem = new QLabel(this);
  m_pProblem->setObjectName(QStringLiteral("problem"));
  m_pOk = new QPushButton(QStringLiteral("OK"), this);
  m_pOk->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // idToggled fires for the button turned off as well as the one turned on, so Check can run twice
  // per switch; the id and state arguments are dropped.
  connect(m_pKinds, &QButtonGroup::idToggled, this, [this] { Check(); });
  for (QLineEdit* edit : {m_pListen, m_pFilter, m_pPcapFile, m_pHarFile})
    connect(edit, &QLineEdit::textChanged, this, &CCaptureSourceDlg::Check);
  connect(m_pInterface, &QComboBox::currentTextChanged, this, &CCaptureSourceDlg::Check);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_pProblem, 1);
  buttons->addWidget(m_pOk);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(note);
  layout->addStretch(1);
  layout->addLayout(buttons);
  // The dialog is at least 80 average characters wide.
  setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 80);
  // Sets the problem text and OK's state for the values the dialog opened with, before the user
  // changes anything.
  Check();
}

QLineEdit* CCaptureSourceDlg::FileRow(CaptureSourceKind kind, const QString& caption, const QString& filter,
                                      QGridLayout* grid, int row) {
  auto* edit = new QLineEdit(this);
  auto* label = new QLabel(caption, this);
  label->setBuddy(edit);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
  // edit, kind and filter are captured by value for each row. Cancelling the file dialog changes
  // nothing; picking a file also selects that row's kind.
  connect(browse, &QPushButton::clicked, this, [this, edit, kind, filter] {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), edit->text(), filter);
    if (path.isEmpty()) return;
    edit->setText(path);
    Button(kind)->setChecked(true);
  });
  grid->addWidget(label, row, 1);
  grid->addWidget(edit, row, 2);
  grid->addWidget(browse, row, 3);
  return edit;
}

QRadioButton* CCaptureSourceDlg::Button(CaptureSourceKind kind) const {
  return static_cast<QRadioButton*>(m_pKinds->button(static_cast<int>(kind)));
}

QLineEdit* CCaptureSourceDlg::File(CaptureSourceKind kind) const {
  // Every kind other than HarFile maps to the pcap row.
  return kind == CaptureSourceKind::HarFile ? m_pHarFile : m_pPcapFile;
}

CaptureSourceChoice CCaptureSourceDlg::Choice() const {
  CaptureSourceChoice c;
  c.kind = static_cast<CaptureSourceKind>(m_pKinds->checkedId());
  c.listen = ToBytes(m_pListen->text());
  c.interface = ToBytes(m_pInterface->currentText());
  c.filter = ToBytes(m_pFilter->text());
  // listen, interface and filter are always copied whatever the kind; file is filled only for the
  // two file kinds and stays empty otherwise.
  if (c.kind == CaptureSourceKind::PcapFile || c.kind == CaptureSourceKind::HarFile) c.file = ToBytes(File(c.kind)->text());
  return c;
}

void CCaptureSourceDlg::Check() {
  CaptureOptions unused;
  std::string error;
  // Only WithSource's success and error text matter here; the options it builds are thrown away.
  const bool complete = WithSource({}, Choice(), unused, error);
  // An empty string clears an earlier reason once the choice is complete.
  m_pProblem->setText(complete ? QString() : QString::fromStdString(error));
  m_pOk->setEnabled(complete);
}

bool CCaptureSourceDlg::Ask(QWidget* parent, CaptureSourceChoice& choice) {
  // The dialog lives on the stack, so Choice is read after exec returns and before the dialog is
  // destroyed.
  CCaptureSourceDlg dialog(choice, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  choice = dialog.Choice();
  return true;
}

}  // namespace wirelens
