/*
 * A process-wide self-pipe carries stop signals to the UI thread. The handler only writes the
 * signal number into it, and a socket notifier on the read end drains it and emits quitRequested.
 * While one instance holds the pipe, another constructor installs nothing.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "launch/StopSignals.h"

namespace wirelens {
namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int signal) {
  // The write can change errno, and the code the signal interrupted may be about to read errno.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t written = ::write(g_pipe[1], &byte, 1);  // full pipe: a quit is on its way already
  errno = saved;
}

void SetHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

CQuitSignals::CQuitSignals(QObject* parent) : QObject(parent) {
  if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  m_pNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_pNotifier, &QSocketNotifier::activated, this, &CQuitSignals::OnReadable);
  m_signals = StopSignalsToTake();
  // SA_RESETHAND puts the default action back after one delivery, so a second signal stops the
  // process. SA_RESTART keeps calls the signal interrupted from failing with EINTR.
  for (int signal : m_signals) SetHandler(signal, OnSignal, SA_RESTART | SA_RESETHAND);
}

CQuitSignals::~CQuitSignals() {
  if (!m_pNotifier) return;
  for (int signal : m_signals) SetHandler(signal, SIG_DFL, 0);
  delete m_pNotifier;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void CQuitSignals::OnReadable() {
  unsigned char byte = 0;
  while (::read(g_pipe[0], &byte, 1) == 1) emit quitRequested(byte);
}

}  // namespace wirelens
