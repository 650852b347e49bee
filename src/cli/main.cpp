// wirelens-cli: the headless monitor.
#include <csignal>
#include <cstdio>

#include "cli/CaCommands.h"
#include "cli/CliMonitor.h"
#include "cli/CliOptions.h"
#include "cli/SignalThread.h"
#include "export/TextEscaping.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = wirelens::ParseCliOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "wirelens-cli: %s\n", wirelens::EscapeForTerminal(error).c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(wirelens::CliUsage(), stdout);
    return 0;
  }
  if (options->caPath || options->trustCa || options->untrustCa) return wirelens::RunCaCommand(*options);

  // Blocked in every thread (the library's threads inherit the mask) and
  // taken on one thread of our own.
  const sigset_t stopSignals = wirelens::CSignalThread::BlockStopSignals();
  std::signal(SIGPIPE, SIG_IGN);

  std::atomic<bool> stop{false};
  wirelens::CCliMonitor monitor(*options);
  // After the monitor: the thread is joined before the monitor it wakes goes.
  wirelens::CSignalThread signalThread(stopSignals, [&](int signal, bool fromTerminal) {
    if (!monitor.OnStopSignal(signal, fromTerminal)) return false;
    stop = true;
    monitor.Wake();
    return true;
  });
  return monitor.Run(stop);
}
