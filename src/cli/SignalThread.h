// The monitor's stop signals (launch/StopSignals), blocked in every thread
// and read on a thread of our own.
#pragma once

#include <functional>
#include <thread>

#include <signal.h>

namespace wirelens {

class CSignalThread {
 public:
  // A stop signal, and whether the kernel sent it to the terminal's whole
  // foreground group; true when no more signals need telling.
  using Handler = std::function<bool(int signal, bool fromTerminal)>;

  // Blocks the stop signals in the calling thread and so in the threads it
  // starts afterwards; the set blocked.
  static sigset_t BlockStopSignals();

  CSignalThread(const sigset_t& signals, Handler handler);
  // Returns once the thread is gone: the handler is not called after it, so
  // what it touches may go once this is destroyed.
  ~CSignalThread();
  CSignalThread(const CSignalThread&) = delete;
  CSignalThread& operator=(const CSignalThread&) = delete;

 private:
  void Run();

  Handler m_handler;
  int m_signalFd = -1;
  int m_stopFd = -1;
  std::thread m_thread;
};

}  // namespace wirelens
