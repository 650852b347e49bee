/*
 * Shows the HTTPS dialog from a HttpsDialogSetup that it keeps. Three group boxes show the
 * authority's path and interception state, the trust state of the system and NSS stores, and
 * Firefox instructions; below them are an outcome text and the Trust, Untrust and Copy buttons.
 * RunTask does the trust-store work on its own QThread with a runner from makeRunner and fills a
 * shared Result. When the thread finishes, ShowResult updates the labels and outcome on the
 * dialog's thread, then SetBusy(false) and taskFinished follow. m_bBusy keeps it to one task at a
 * time. When a certificate path exists, the constructor starts a State task; otherwise it shows
 * the setup's error.
 */
#include "app/CHttpsDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "app/HttpsTrustText.h"

namespace wirelens {
namespace {

// Passes an explicit length, so bytes after an embedded NUL are kept.
QString Text(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// The minimum height fits the given number of lines plus both frame edges and 8 pixels, e.g.
// spacing 16, frame 1, 4 lines: 16*4+2+8 = 74.
QPlainTextEdit* ReadOnlyText(QWidget* parent, int lines) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  const int lineHeight = edit->fontMetrics().lineSpacing();
  edit->setMinimumHeight(lineHeight * lines + 2 * edit->frameWidth() + 8);
  return edit;
}

// The live session takes precedence over the saved setting.
QString InterceptionText(const HttpsDialogSetup& setup) {
  if (setup.interceptActive) return QStringLiteral("on: HTTPS is read through this authority");
  if (setup.interceptSaved) return QStringLiteral("off now; on from the next start");
  return QStringLiteral("off (turn on Intercept HTTPS, then start again)");
}

}  // namespace

CHttpsDlg::CHttpsDlg(HttpsDialogSetup setup, QWidget* parent) : QDialog(parent), m_setup(std::move(setup)) {
  setObjectName(QStringLiteral("HttpsDialog"));
  setWindowTitle(QStringLiteral("HTTPS"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  m_pOutcome = ReadOnlyText(this, 4);
  m_pOutcome->setObjectName(QStringLiteral("outcome"));
  m_pBusy = new QProgressBar(this);
  m_pBusy->setRange(0, 0);  // busy: no known end
  m_pBusy->setTextVisible(false);
  // Keeps the busy bar no taller than one line of text.
  m_pBusy->setMaximumHeight(m_pBusy->fontMetrics().height());
  m_pBusy->setVisible(false);

  m_pTrust = new QPushButton(QStringLiteral("Trust"), this);
  m_pUntrust = new QPushButton(QStringLiteral("Untrust"), this);
  m_pCopy = new QPushButton(QStringLiteral("Copy path"), this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setDefault(true);
  connect(m_pTrust, &QPushButton::clicked, this, [this] { Trust(); });
  connect(m_pUntrust, &QPushButton::clicked, this, [this] { Untrust(); });
  connect(m_pCopy, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(Text(m_setup.certificatePath)); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {m_pTrust, m_pUntrust, m_pCopy}) buttons->addWidget(button);
  buttons->addStretch(1);
  buttons->addWidget(close);

  auto* outcome = new QGroupBox(QStringLiteral("Outcome"), this);
  auto* outcomeLayout = new QVBoxLayout(outcome);
  outcomeLayout->addWidget(m_pOutcome);
  outcomeLayout->addWidget(m_pBusy);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BuildAuthorityBox());
  layout->addWidget(BuildTrustBox());
  layout->addWidget(BuildFirefoxBox());
  layout->addWidget(outcome, 1);
  layout->addLayout(buttons);
  // The starting width is 90 average characters; the height comes from the layout's size hint.
  resize(QFontMetrics(font()).averageCharWidth() * 90, sizeHint().height());

  const bool hasCertificate = !m_setup.certificatePath.empty();
  m_pCopy->setEnabled(hasCertificate);
  if (hasCertificate) {
    // A State task only reads the trust state; it runs no Trust or Untrust step.
    RunTask(Task::State);
  } else {
    m_pTrust->setEnabled(false);
    m_pUntrust->setEnabled(true);  // removing an old certificate needs none
    m_pOutcome->setPlainText(Text("No certificate authority: " + m_setup.error));
  }
}

QWidget* CHttpsDlg::BuildAuthorityBox() {
  auto* box = new QGroupBox(QStringLiteral("Certificate authority"), this);
  m_pPath = new QLineEdit(Text(m_setup.certificatePath), box);
  m_pPath->setObjectName(QStringLiteral("certificatePath"));
  m_pPath->setReadOnly(true);
  // Cursor at 0 so a long path shows its beginning.
  m_pPath->setCursorPosition(0);
  auto* form = new QFormLayout(box);
  form->addRow(QStringLiteral("Certificate:"), m_pPath);
  auto* interception = new QLabel(InterceptionText(m_setup), box);
  interception->setObjectName(QStringLiteral("interception"));
  form->addRow(QStringLiteral("Interception:"), interception);
  return box;
}

QWidget* CHttpsDlg::BuildTrustBox() {
  auto* box = new QGroupBox(QStringLiteral("Trusted by"), this);
  // "..." stays until the first State result arrives.
  m_pSystem = new QLabel(QStringLiteral("..."), box);
  m_pSystem->setObjectName(QStringLiteral("systemState"));
  m_pNss = new QLabel(QStringLiteral("..."), box);
  m_pNss->setObjectName(QStringLiteral("nssState"));
  m_pNss->setWordWrap(true);
  auto* form = new QFormLayout(box);
  form->addRow(QStringLiteral("System store:"), m_pSystem);
  form->addRow(QStringLiteral("Chromium (NSS database):"), m_pNss);
  return box;
}

QWidget* CHttpsDlg::BuildFirefoxBox() {
  auto* box = new QGroupBox(QStringLiteral("Firefox"), this);
  m_pFirefox = ReadOnlyText(box, 4);
  m_pFirefox->setObjectName(QStringLiteral("firefoxText"));
  m_pFirefox->setPlainText(Text(FirefoxInstructions(m_setup.certificatePath)));
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(m_pFirefox);
  return box;
}

// The worker gets copies of everything it reads; its result comes back
// through the thread's finished signal, which a closed dialog no longer hears.
void CHttpsDlg::RunTask(Task task) {
  // A request made while a task runs is dropped, including one made through the public Trust or
  // Untrust.
  if (m_bBusy) return;
  SetBusy(true);
  // Shared by the worker lambda and the finished handler; whichever lets it go last frees it.
  auto result = std::make_shared<Result>();
  result->task = task;
  QThread* worker = QThread::create([result, roots = m_setup.roots, path = m_setup.certificatePath,
                                     makeRunner = m_setup.makeRunner] {
    // The runner is built on the worker thread and lasts only for this task.
    std::unique_ptr<ICommandRunner> runner = makeRunner();
    CTrustStore store(roots, *runner);
    if (result->task == Task::Trust) result->steps = store.Trust(path);
    if (result->task == Task::Untrust) result->steps = store.Untrust();
    // Runs after Trust or Untrust, so the state shown reflects the change; with no path the Result
    // keeps a default TrustState.
    if (!path.empty()) result->state = store.State(path);
  });
  // Each worker thread deletes itself once it has finished.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  // The worker thread finishes while the dialog is on its own thread, so this runs queued there.
  // The outcome is shown before SetBusy(false) turns the buttons on again.
  connect(worker, &QThread::finished, this, [this, result] {
    ShowResult(*result);
    SetBusy(false);
    emit taskFinished();
  });
  worker->start();
}

void CHttpsDlg::ShowResult(const Result& result) {
  const bool known = !m_setup.certificatePath.empty();
  // Without a certificate path the system store's state is reported as "cannot tell".
  m_pSystem->setText(known ? Text(PresenceText(result.state.system)) : QStringLiteral("cannot tell"));
  std::string nss = known ? PresenceText(result.state.nss) : "cannot tell";
  // The NSS detail is appended even when the state is "cannot tell", e.g. "cannot tell (detail)".
  if (!result.state.nssDetail.empty()) nss += " (" + result.state.nssDetail + ")";
  m_pNss->setText(Text(nss));
  // A State task only refreshes the two labels, so any outcome text shown earlier stays.
  if (result.task == Task::State) return;
  std::string text = StepLines(result.steps);
  if (SystemStepFailed(result.steps)) {
    // Builds a separate runner on this thread only to learn where the system copy of the
    // certificate is.
    CTrustStore store(m_setup.roots, *m_setup.makeRunner());
    const std::string installed = store.SystemCertificatePath();
    text += "\n\nThe system store needs root. Run in a terminal:\n";
    // The Trust commands need both the source path and the installed path; the Untrust commands
    // only the installed one.
    text += result.task == Task::Trust ? SystemTrustCommands(m_setup.certificatePath, installed)
                                       : SystemUntrustCommands(installed);
  }
  m_pOutcome->setPlainText(Text(text));
}

void CHttpsDlg::SetBusy(bool busy) {
  m_bBusy = busy;
  m_pBusy->setVisible(busy);
  // Trust needs a certificate path; Untrust only needs no task running, as in the constructor.
  m_pTrust->setEnabled(!busy && !m_setup.certificatePath.empty());
  m_pUntrust->setEnabled(!busy);
}

}  // namespace wirelens
