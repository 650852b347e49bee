#include "cli/SignalThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "launch/StopSignals.h"

namespace wirelens {

sigset_t CSignalThread::BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  // A blocked signal is queued even when ignored: those stay out of the set.
  for (int signal : StopSignalsToTake()) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

CSignalThread::CSignalThread(const sigset_t& signals, Handler handler)
    : m_handler(std::move(handler)),
      m_signalFd(::signalfd(-1, &signals, SFD_CLOEXEC)),
      m_stopFd(::eventfd(0, EFD_CLOEXEC)) {
  // Without them, the signals do what they did before they were blocked.
  if (m_signalFd < 0 || m_stopFd < 0) pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  else m_thread = std::thread([this] { Run(); });
}

CSignalThread::~CSignalThread() {
  const uint64_t one = 1;
  if (m_thread.joinable()) {
    [[maybe_unused]] ssize_t written = ::write(m_stopFd, &one, sizeof one);
    m_thread.join();
  }
  for (int fd : {m_signalFd, m_stopFd})
    if (fd >= 0) ::close(fd);
}

void CSignalThread::Run() {
  pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    signalfd_siginfo info{};
    if (::read(m_signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    // From the terminal, the signal went to the whole foreground group, a
    // launched program included; one sent with kill came to us alone.
    if (m_handler(static_cast<int>(info.ssi_signo), info.ssi_code == SI_KERNEL)) return;
  }
}

}  // namespace wirelens
