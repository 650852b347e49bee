/*
 * Lists SIGINT, SIGTERM and SIGHUP, dropping each one found ignored; one whose action cannot be
 * read is kept.
 */
#include "launch/StopSignals.h"

#include <csignal>

namespace wirelens {

std::vector<int> StopSignalsToTake() {
  std::vector<int> taken;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) taken.push_back(signal);
  }
  return taken;
}

}  // namespace wirelens
