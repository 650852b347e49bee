// The monitor's signal thread: it hands each stop signal to the handler until
// the handler is done, and once destroyed it takes none, so what the handler
// touches (the monitor) may go right after it.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "cli/SignalThread.h"

namespace {

using wirelens::CSignalThread;

TEST(SignalThread, HandsOnSignalsAndTakesNoneOnceDestroyed) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, bool>> seen;
  auto waitFor = [&](std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= n; });
  };
  {
    CSignalThread thread(signals, [&](int signal, bool fromTerminal) {
      std::lock_guard lock(mutex);
      seen.emplace_back(signal, fromTerminal);
      changed.notify_all();
      return false;  // keep taking them
    });
    kill(getpid(), SIGHUP);
    EXPECT_TRUE(waitFor(1));
    kill(getpid(), SIGTERM);
    EXPECT_TRUE(waitFor(2));
  }  // returns though the thread was waiting for more
  kill(getpid(), SIGTERM);
  const timespec now{0, 0};
  EXPECT_EQ(sigtimedwait(&signals, nullptr, &now), SIGTERM);  // still pending: nobody took it
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  // Sent with kill, not by the terminal to its foreground group.
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{SIGHUP, false}, {SIGTERM, false}}));
}

}  // namespace
