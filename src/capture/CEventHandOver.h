// Hands capture events from the library's threads to the one thread that owns
// the traffic log, and holds each calling thread until its event is handled.
// The owner drains every waiting event in one go and wakes their threads
// together, so a burst costs one wake-up, not one per event. Both sides spin
// briefly before they sleep: a library thread's event is usually handled, and
// the next event usually arrives, within a few microseconds, far less than
// the two thread wake-ups that sleeping would cost.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "capture/CaptureEvent.h"

namespace wirelens {

class CEventHandOver {
 public:
  // The record and, when the library gave one, its extension.
  using Handler = std::function<int32_t(const CAPTURE_EVENT&, const CAPTURE_EVENT_EX*)>;
  // wake runs on a library thread when work arrives for an idle owner; the
  // window posts itself a message there. May be empty (the owner polls).
  explicit CEventHandOver(std::function<void()> wake = {});

  // Library thread: 2 for a null event, 0 once closed, else the handler's result.
  int32_t Deliver(const CAPTURE_EVENT* event, const CAPTURE_EVENT_EX* ex = nullptr);
  // Owner thread: handles every waiting event in arrival order; returns how many.
  std::size_t Drain(const Handler& handler);
  // Owner thread: waits until events wait or timeoutMs passes (or Interrupt).
  void WaitForWork(int timeoutMs);
  void Interrupt();
  // From now on Deliver returns 0 at once; waiting threads are released with 0.
  void Close();
  bool IsClosed() const;

 private:
  struct Waiter {
    const CAPTURE_EVENT* event;
    const CAPTURE_EVENT_EX* ex;
    int32_t result = 0;
    std::atomic<bool> done{false};  // set after result, under m_mutex
  };
  mutable std::mutex m_mutex;
  std::condition_variable m_handled;
  std::condition_variable m_work;
  std::function<void()> m_wake;
  std::vector<Waiter*> m_queue;
  std::vector<Waiter*> m_batch;
  std::atomic<bool> m_queued{false};  // m_queue is not empty: read by the owner's spin
  bool m_closed = false;
  bool m_interrupted = false;
};

}  // namespace wirelens
