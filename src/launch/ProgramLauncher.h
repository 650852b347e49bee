// Starts a program (execvp semantics, no shell) with a given environment,
// then tells when it has ended and with what exit code. Poll never blocks, so
// a window can call it from a timer; Wait blocks.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "launch/LaunchEnvironment.h"

namespace wirelens {

class CProgramLauncher {
 public:
  CProgramLauncher() = default;
  CProgramLauncher(const CProgramLauncher&) = delete;
  CProgramLauncher& operator=(const CProgramLauncher&) = delete;
  // A program still running is left running (it is the user's).
  ~CProgramLauncher() = default;

  // Starts LaunchArguments(settings) with LaunchEnvironment(settings, CurrentEnvironment()).
  bool Start(const LaunchSettings& settings, std::string& error);
  // Starts argv with exactly env. The child gets default signal handling and
  // an empty signal mask whatever the caller blocked or ignored.
  bool StartWith(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string& error);

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // The exit code once the program has ended (128+n after signal n); never blocks.
  std::optional<int> Poll();
  // Blocks until the program ends; its exit code.
  int Wait();
  // Sends signal to the program while it runs; false once it has ended.
  bool Forward(int signal);

  // 128+n for a death by signal n, else the exit status.
  static int ExitCodeOf(int waitStatus);

 private:
  pid_t m_pid = -1;
  std::optional<int> m_exitCode;
};

}  // namespace wirelens
