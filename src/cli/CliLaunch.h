// --launch: the program started once the proxy listens, with the proxy and
// (when HTTPS is read) a CA bundle holding the user's authority in its
// environment; the monitor stops when it ends and exits with its exit code.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "capture/CaptureLibrary.h"
#include "cli/CliOptions.h"
#include "launch/ProgramLauncher.h"

namespace wirelens {

class CCliLaunch {
 public:
  using Clock = std::chrono::steady_clock;

  bool Requested() const { return m_requested; }
  // Starts options.launch; listening is the library's status after it started
  // ("listening on HOST:PORT"). Warnings go to warn. False with error set.
  bool Start(CCaptureLibrary& library, const CliOptions& options, const std::string& listening,
             void (*warn)(const std::string&), std::string& error);
  // True once the program has ended and capture has been quiet for a moment
  // (its last exchange's final events may trail its exit).
  bool Finished(Clock::time_point lastEvent);
  // A stop signal. While the program runs, the first one is passed on to it
  // (unless the terminal sent it to the program too) and the monitor keeps
  // capturing until it ends; true when the monitor should stop now.
  bool OnStopSignal(int signal, bool programHasItToo);
  // The program's exit code when it ended (the monitor's when that was 0 and
  // the monitor failed), 128+n when the monitor was stopped by signal n first.
  int ExitCode(int monitorCode);

 private:
  bool m_requested = false;
  std::mutex m_mutex;  // the signal thread and the monitor's loop
  CProgramLauncher m_launcher;
  std::optional<Clock::time_point> m_endedAt;
  int m_signals = 0;
  int m_lastSignal = 0;
};

}  // namespace wirelens
