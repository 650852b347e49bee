/*
 * Implements the frame's HTTPS commands against saved settings and the capture library.
 * SetCaptureOptions records how capture started; ToggleIntercept, UpdateAction and AskAndLaunch
 * compare that with the saved switch. Launched programs live in m_running, polled by m_poll until
 * they exit, and each start and exit becomes a message signal.
 */
#include "app/HttpsCommands.h"

#include <QAction>
#include <QSettings>
#include <unistd.h>

#include "app/CHttpsDlg.h"
#include "shell/CMessageBoxDlg.h"
#include "base/CommandIds.h"
#include "app/HttpsTrustText.h"
#include "app/CLaunchProgramDlg.h"
#include "capture/CaptureLibrary.h"
#include "capture/CaptureSource.h"
#include "launch/LaunchEnvironment.h"
#include "launch/ProgramLauncher.h"
#include "trust/LaunchTrust.h"

namespace wirelens {
namespace {

constexpr const char* kDefaultListen = "127.0.0.1:8888";

QString Text(const std::string& bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// rfind returns npos for a bare name, and npos + 1 wraps to 0: "/usr/bin/curl" gives "curl",
// "curl" stays "curl".
std::string ProgramName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

CHttpsCommands::CHttpsCommands(QSettings& settings, CCaptureLibrary& library, QWidget* window)
    : QObject(window), m_settings(settings), m_library(library), m_pWindow(window) {
  m_poll.setInterval(kPollMs);
  connect(&m_poll, &QTimer::timeout, this, &CHttpsCommands::PollPrograms);
}

CHttpsCommands::~CHttpsCommands() = default;

bool CHttpsCommands::InterceptSaved() const { return m_settings.value(kInterceptKey, false).toBool(); }

CaptureOptions CHttpsCommands::WithSavedInterception(CaptureOptions options) const {
  // A replay gets the options unchanged.
  if (!options.replay.empty()) return options;
  // The saved switch can only turn interception on; a command-line true is never turned off here.
  if (InterceptSaved()) options.interceptTls = true;
  if (options.upstreamCa.empty()) options.upstreamCa = m_settings.value(kUpstreamCaKey).toString().toStdString();
  if (options.noIntercept.empty()) options.noIntercept = m_settings.value(kNoInterceptKey).toString().toStdString();
  return options;
}

void CHttpsCommands::SetCaptureOptions(const CaptureOptions& options, bool capturing) {
  m_options = options;
  m_bCapturing = capturing;
}

bool CHttpsCommands::OnCommand(int id) {
  switch (id) {
    case ID_HTTPS_INTERCEPT: ToggleIntercept(); return true;
    // The dialog is non-modal and deletes itself when closed (CreateDialog).
    case ID_HTTPS_SETUP: CreateDialog()->open(); return true;
    case ID_LAUNCH_PROGRAM: AskAndLaunch(); return true;
    default: return false;
  }
}

void CHttpsCommands::UpdateAction(int id, QAction* action) const {
  if (id == ID_HTTPS_INTERCEPT) {
    action->setCheckable(true);
    action->setChecked(InterceptSaved());
  }
  // A program can only be pointed at a running proxy.
  if (id == ID_LAUNCH_PROGRAM) action->setEnabled(m_bCapturing && m_options.replay.empty());
}

// Restarting the proxy would cut every open connection and let new capture
// ids meet items still open under the old ones, so the switch is read at the
// next start only.
void CHttpsCommands::ToggleIntercept() {
  const bool on = !InterceptSaved();
  m_settings.setValue(kInterceptKey, on);
  m_settings.sync();
  const bool now = m_bCapturing && m_options.interceptTls;
  // For example, with a proxy intercepting and the switch turned off, on is false and now true, so
  // the "stays intercepted" text shows. With no capture, turning it off gives on == now == false.
  if (on == now || !m_options.replay.empty()) {
    emit message(on ? QStringLiteral("HTTPS will be intercepted.") : QStringLiteral("HTTPS will not be intercepted."));
    return;
  }
  emit message(on ? QStringLiteral("Intercept HTTPS takes effect the next time Wirelens starts.")
                  : QStringLiteral("HTTPS stays intercepted until Wirelens starts again."));
}

CHttpsDlg* CHttpsCommands::CreateDialog() {
  HttpsDialogSetup setup;
  // Loading or making the authority is a few file reads and at most one EC
  // key: quick enough for the user-interface thread.
  if (!m_library.PrepareAuthority(setup.certificatePath, setup.error)) setup.certificatePath.clear();
  setup.interceptActive = m_bCapturing && m_options.interceptTls;
  setup.interceptSaved = InterceptSaved();
  setup.roots = DefaultTrustRoots();
  // root needs no elevation; otherwise pkexec when it is on PATH, else sudo -n.
  setup.roots.elevate = WindowElevation(setup.roots.isRoot, OnPath("pkexec"));
  // The dialog makes a new runner each time it needs one, through this factory.
  setup.makeRunner = [] { return std::make_unique<CProcessRunner>(); };
  auto* dialog = new CHttpsDlg(std::move(setup), m_pWindow);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  return dialog;
}

std::string CHttpsCommands::ProxyAddress() const {
  std::string status;
  m_library.Status(&status);
  std::string address = ListeningAddress(status);
  if (address.empty()) address = m_options.listen.empty() ? kDefaultListen : m_options.listen;
  return address;
}

// argv must hold at least the program, since argv.front() names it.
bool CHttpsCommands::Launch(const std::vector<std::string>& argv, std::string& error) {
  LaunchSettings settings;
  settings.argv = argv;
  settings.proxyUrl = ProxyUrlFor(ProxyAddress());
  // Only an intercepting proxy shows its own certificates: then the program
  // is pointed at a bundle that holds the system's roots and ours.
  if (!PrepareLaunchTrust(m_library, m_options.interceptTls, settings, error)) return false;
  auto launcher = std::make_unique<CProgramLauncher>();
  if (!launcher->Start(settings, error)) return false;
  // The launcher stays alive in m_running until PollPrograms sees its exit.
  m_running.push_back({std::move(launcher), ProgramName(argv.front())});
  emit message(Text("Started " + m_running.back().name + " (process " + std::to_string(m_running.back().launcher->Pid()) +
                    ")."));
  if (!m_poll.isActive()) m_poll.start();
  return true;
}

void CHttpsCommands::AskAndLaunch() {
  // This is the same condition under which UpdateAction enables the command, so a stale trigger
  // does nothing.
  if (!m_bCapturing || !m_options.replay.empty()) return;
  std::vector<std::string> argv;
  if (!CLaunchProgramDlg::Ask(m_pWindow, argv)) return;
  std::string error;
  if (!Launch(argv, error)) ShowMessageText(m_pWindow, Text("Cannot launch " + argv.front() + ": " + error), false,
                                            MB_ICON_ERROR);
}

void CHttpsCommands::PollPrograms() {
  for (auto it = m_running.begin(); it != m_running.end();) {
    // Poll gives no value while the program runs, and its exit code once it has ended.
    const std::optional<int> code = it->launcher->Poll();
    if (!code) {
      ++it;
      continue;
    }
    emit message(Text(it->name + " exited with code " + std::to_string(*code) + "."));
    it = m_running.erase(it);
  }
  // The timer runs only while some launched program is still running.
  if (m_running.empty()) m_poll.stop();
}

}  // namespace wirelens
