// wirelens-cli: the headless monitor.
#include <csignal>
#include <cstdio>
#include <thread>

#include "cli/CaCommands.h"
#include "cli/CliMonitor.h"
#include "cli/CliOptions.h"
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

  // Block the stop signals in every thread (the library's threads inherit
  // the mask) and take them on one thread of our own.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::atomic<bool> stop{false};
  wirelens::CCliMonitor monitor(*options);
  std::thread signalThread([&] {
    // A signal from the terminal went to the whole foreground group, a
    // launched program included; one sent with kill came to us alone.
    siginfo_t info{};
    while (sigwaitinfo(&stopSignals, &info) < 0 || !monitor.OnStopSignal(info.si_signo, info.si_code == SI_KERNEL)) {
    }
    stop = true;
    monitor.Wake();
  });
  signalThread.detach();
  return monitor.Run(stop);
}
