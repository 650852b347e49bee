/*
 * Runs one program at a time and tracks when it ends. SpawnProgram sets m_pid. Poll or Wait reap
 * the child once and cache its code in m_exitCode, which later calls return without waiting again.
 */
#include "launch/ProgramLauncher.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>

#include "launch/BrowserArguments.h"
#include "launch/Spawn.h"

namespace wirelens {

bool CProgramLauncher::Start(const LaunchSettings& settings, std::string& error) {
  return StartWith(LaunchArguments(settings), LaunchEnvironment(settings, CurrentEnvironment()), error);
}

bool CProgramLauncher::StartWith(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 std::string& error) {
  // An ended earlier child is reaped here first, so a new start is refused only while it still
  // runs.
  if (Started() && !Poll()) {
    error = "the program started before is still running";
    return false;
  }
  m_exitCode.reset();
  return SpawnProgram(argv, &env, -1, m_pid, error);
}

std::optional<int> CProgramLauncher::Poll() {
  if (m_exitCode || !Started()) return m_exitCode;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, leaving m_exitCode empty.
  pid_t done = ::waitpid(m_pid, &status, WNOHANG);
  if (done == m_pid) m_exitCode = ExitCodeOf(status);
  else if (done < 0 && errno == ECHILD) m_exitCode = -1;  // reaped elsewhere: its code is lost
  return m_exitCode;
}

int CProgramLauncher::Wait() {
  if (!m_exitCode && Started()) m_exitCode = WaitForExit(m_pid);
  return m_exitCode.value_or(-1);
}

bool CProgramLauncher::Forward(int signal) {
  // Poll runs first so that no signal goes to a pid already reaped, whose number the system may
  // have given to another process.
  return Started() && !Poll() && ::kill(m_pid, signal) == 0;
}

int CProgramLauncher::ExitCodeOf(int waitStatus) { return wirelens::ExitCodeOf(waitStatus); }

}  // namespace wirelens
