/*
 * Drives the program started with --launch. Start builds its environment from the proxy's
 * listening address and the trust settings. Afterwards the monitor's loop and its signal thread
 * call Finished, OnStopSignal and ExitCode under one mutex. The program's end is learned by
 * polling the launcher, and capture then waits for a quiet spell so that trailing events are kept.
 */
#include "cli/CliLaunch.h"

#include "capture/CaptureSource.h"
#include "launch/BrowserArguments.h"
#include "launch/LaunchEnvironment.h"
#include "trust/LaunchTrust.h"

namespace wirelens {
namespace {

// After the program's exit: wait this long without events, at most kEndLimit.
constexpr auto kEndQuiet = std::chrono::milliseconds(300);
constexpr auto kEndLimit = std::chrono::seconds(2);

}  // namespace

bool CCliLaunch::Start(CCaptureLibrary& library, const CliOptions& options, const std::string& listening,
                       void (*warn)(const std::string&), std::string& error) {
  // This is set before any check, so Requested is true even when Start fails.
  m_requested = true;
  LaunchSettings settings;
  settings.argv = options.launch;
  const std::string address = ListeningAddress(listening);
  if (address.empty()) {
    error = "cannot tell where the proxy listens (" + listening + ")";
    return false;
  }
  settings.proxyUrl = ProxyUrlFor(address);
  if (!PrepareLaunchTrust(library, options.interceptTls, settings, error)) return false;
  std::vector<std::string> env = LaunchEnvironment(settings, CurrentEnvironment());
  if (std::string warning = NoProxyWarning(env); !warning.empty()) warn(warning);
  std::lock_guard lock(m_mutex);
  return m_launcher.StartWith(LaunchArguments(settings), env, error);
}

bool CCliLaunch::Finished(Clock::time_point lastEvent) {
  std::lock_guard lock(m_mutex);
  if (!m_requested || !m_launcher.Started()) return false;
  // The first poll that sees the end stamps the time once; later calls reuse that time.
  if (!m_endedAt && m_launcher.Poll()) m_endedAt = Clock::now();
  if (!m_endedAt) return false;
  const auto now = Clock::now();
  // If the program ends at 0 s while events keep arriving every 100 ms, the loop stops at 2 s; if
  // events stopped at the exit, it stops 300 ms later.
  return now - lastEvent >= kEndQuiet || now - *m_endedAt >= kEndLimit;
}

bool CCliLaunch::OnStopSignal(int signal, bool programHasItToo) {
  std::lock_guard lock(m_mutex);
  m_lastSignal = signal;
  // When no program is running, or the program has ended, the monitor stops at once.
  if (!m_launcher.Started() || m_launcher.Poll()) return true;
  if (!programHasItToo) m_launcher.Forward(signal);
  // The first signal keeps the monitor capturing, and a second one stops it.
  return ++m_signals > 1;
}

int CCliLaunch::ExitCode(int monitorCode) {
  std::lock_guard lock(m_mutex);
  if (!m_requested) return monitorCode;
  if (std::optional<int> code = m_launcher.Poll()) return *code != 0 ? *code : monitorCode;
  // If the program is still running after SIGINT (2), the exit code is 130.
  return m_lastSignal ? 128 + m_lastSignal : monitorCode;
}

}  // namespace wirelens
