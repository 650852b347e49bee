#include "app/CWirelensApp.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <fstream>

#include "shell/CCommandSet.h"
#include "app/CMainFrame.h"
#include "shell/CMessageBoxDlg.h"
#include "app/QuitSignals.h"
#include "app/ScriptedDialogs.h"
#include "app/UiLatencyProbe.h"
#include "shell/Themes.h"
#include "filters/FilterRules.h"
#include "highlight/HighlightRules.h"
#include "settings/QtSettingsStore.h"
#include "views/CHTTPGrid.h"
#include "views/CHTTPTabWnd.h"
#include "views/CTrafficModel.h"

namespace wirelens {
namespace {

// After a scripted replay: the follow-focus timer (150 ms), the details
// refresh and a paint all fit in this.
constexpr int kSettleMs = 400;

}  // namespace

CWirelensApp::CWirelensApp(WindowOptions options) : m_options(std::move(options)) {}

CWirelensApp::~CWirelensApp() = default;

bool CWirelensApp::InitInstance() {
  ApplyTheme(Theme::LunaBlue);  // the frame replaces it by the saved one
  m_pSettings = m_options.settings.empty()
                    ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Tollwick", "Wirelens")
                    : std::make_unique<QSettings>(QString::fromStdString(m_options.settings), QSettings::IniFormat);
  m_pFrame = std::make_unique<CMainFrame>(*m_pSettings, m_options);
  m_pFrame->installEventFilter(this);
  m_pQuitSignals = std::make_unique<CQuitSignals>();
  connect(m_pQuitSignals.get(), &CQuitSignals::quitRequested, this, &CWirelensApp::OnQuitSignal);
  if (m_options.Scripted()) connect(m_pFrame.get(), &CMainFrame::captureEnded, this, &CWirelensApp::OnCaptureEnded);
  if (m_options.width > 0) m_pFrame->resize(m_options.width, m_options.height);
  m_pFrame->show();
  StartLiveReport();
  CQtSettingsStore store(m_options.settings);
  LoadFilterRules(store);
  LoadHighlightingRules(store);
  ReportSettingsErrors(store.Errors());
  m_pFrame->Commands().UpdateAll();  // the rules' flags decide the commands' states
  return true;
}

// Values of a hand-written file that could not be read as written: on the
// terminal, and in a message once the window is up (not in a scripted run).
void CWirelensApp::ReportSettingsErrors(const std::vector<std::string>& errors) {
  if (errors.empty()) return;
  QString text = QStringLiteral("Some rule values in the settings could not be read; those rules use defaults:");
  for (const std::string& error : errors) {
    std::fprintf(stderr, "wirelens: settings: %s\n", error.c_str());
    text += QStringLiteral("\n") + QString::fromStdString(error);
  }
  if (m_options.Scripted()) return;
  QTimer::singleShot(0, m_pFrame.get(), [frame = m_pFrame.get(), text] {
    ShowMessageText(frame, text, false, MB_ICON_WARNING);
  });
}

int CWirelensApp::ExitInstance() {
  FinishLiveReport();  // when the frame never got a close event
  m_pFrame.reset();
  m_pQuitSignals.reset();
  CQtSettingsStore store(m_options.settings);
  SaveFilterRules(store);
  SaveHighlightingRules(store);
  if (!store.Sync()) {
    std::fprintf(stderr, "wirelens: cannot write the settings\n");
    if (m_nExitCode == 0) m_nExitCode = 1;
  }
  return m_nExitCode;
}

int CWirelensApp::Run() {
  if (!InitInstance()) return 1;
  qApp->exec();
  return ExitInstance();
}

// As if the user closed the window, also from inside a modal dialog's loop.
void CWirelensApp::OnQuitSignal() {
  if (m_pFrame) m_pFrame->close();
  QCoreApplication::quit();
}

// The report is made when the frame closes: shutting down clears the log.
bool CWirelensApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pFrame.get() && event->type() == QEvent::Close) FinishLiveReport();
  return QObject::eventFilter(watched, event);
}

void CWirelensApp::StartLiveReport() {
  if (m_options.liveReport.empty()) return;
  m_pProbe = std::make_unique<CUiLatencyProbe>();
  // From the event loop on: building and showing the frame is not input waiting.
  QTimer::singleShot(0, m_pProbe.get(), &CUiLatencyProbe::Start);
}

void CWirelensApp::FinishLiveReport() {
  if (!m_pProbe) return;
  m_pProbe->Stop();
  m_pFrame->DrainCaptureEvents();  // events the library handed over count as rows
  const std::string report = LatencyReportJson(m_pProbe->Summary(), m_pFrame->Table().RowCount());
  m_pProbe.reset();
  std::ofstream file(m_options.liveReport, std::ios::trunc);
  file << report;
  file.close();
  if (!file) {
    std::fprintf(stderr, "wirelens: cannot write the live report %s\n", m_options.liveReport.c_str());
    m_nExitCode = 1;
  }
}

void CWirelensApp::OnCaptureEnded() {
  CMainFrame& frame = *m_pFrame;
  std::string message;
  if (frame.CaptureStatus(&message) == -1) {
    std::fprintf(stderr, "wirelens: %s\n", message.c_str());
    m_nExitCode = 1;
  }
  frame.Model()->Flush();
  if (m_options.page >= 0) frame.Tabs()->SelectPage(m_options.page);
  if (m_options.focusRow >= 0 && m_options.focusRow < frame.Model()->rowCount()) frame.Grid()->FocusRow(m_options.focusRow);
  if (!m_options.dialog.empty()) {
    m_pDialog = OpenScriptedDialog(frame, m_options.dialog);
    if (!m_pDialog) {
      std::fprintf(stderr, "wirelens: the dialog %s cannot be opened now\n", m_options.dialog.c_str());
      m_nExitCode = 1;
    }
  }
  // A picture waits for the panes to fill and paint; a plain exit does not.
  QTimer::singleShot(m_options.screenshot.empty() ? 0 : kSettleMs, this, &CWirelensApp::FinishScriptedRun);
}

// The frame, with the scripted dialog (a window of its own) drawn where it stands.
QPixmap CWirelensApp::WindowPicture() {
  CMainFrame& frame = *m_pFrame;
  QPixmap picture = frame.grab();
  if (m_pDialog && m_pDialog->isVisible()) {
    m_pDialog->repaint();
    QPainter painter(&picture);
    QPoint at = frame.mapFromGlobal(m_pDialog->frameGeometry().topLeft());
    if (!frame.rect().contains(at)) at = frame.rect().center() - m_pDialog->rect().center();
    painter.drawPixmap(at, m_pDialog->grab());
  }
  return picture;
}

void CWirelensApp::FinishScriptedRun() {
  CMainFrame& frame = *m_pFrame;
  if (frame.FollowFocusTimer().isActive()) frame.FollowFocus();
  if (!m_options.screenshot.empty()) {
    frame.repaint();
    if (!WindowPicture().save(QString::fromStdString(m_options.screenshot))) {
      std::fprintf(stderr, "wirelens: cannot write the picture %s\n", m_options.screenshot.c_str());
      m_nExitCode = 1;
    }
  }
  frame.close();
}

}  // namespace wirelens
