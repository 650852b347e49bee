// Hands capture events from the library's threads to the one thread that owns
// the traffic log. A library thread copies its event into a queue and goes
// on, so the programs being watched do not wait for the owner; the owner
// handles the queue in batches. The queue is bounded: when it holds
// kQueueBytes of copies, library threads wait for the owner, so a slow owner
// slows the capture rather than losing events or memory.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "capture/CaptureEvent.h"
#include "capture/CaptureEventView.h"
#include "capture/EventCopy.h"

namespace wirelens {

class CEventHandOver {
 public:
  // The event as a view of its queued copy, valid while the handler runs.
  using Handler = std::function<void(const CCaptureEventView&)>;
  static constexpr std::size_t kQueueBytes = 16u << 20;
  // wake runs on a library thread when work arrives for an idle owner; the
  // window posts itself a message there. May be empty (the owner polls).
  explicit CEventHandOver(std::function<void()> wake = {}, std::size_t queueBytes = kQueueBytes);

  // Library thread: 1 once the event is queued, 2 for a null event, 0 once
  // closed (also for a thread that was waiting for room when it closed).
  int32_t Deliver(const CAPTURE_EVENT* event, const CAPTURE_EVENT_EX* ex = nullptr);
  using Clock = std::chrono::steady_clock;
  using NowFn = Clock::time_point (*)(void* context);
  // Tests give the deadline checks a clock of their own.
  void SetClock(NowFn now, void* context) { m_now = now, m_nowContext = context; }
  Clock::time_point Now() const { return m_now ? m_now(m_nowContext) : Clock::now(); }
  // Owner thread: handles the queued events in arrival order, until none is
  // left or the deadline passes (checked every few events); returns how many.
  // What the deadline left is handled first next time.
  std::size_t Drain(const Handler& handler, Clock::time_point deadline = Clock::time_point::max());
  // Owner thread: a drain stopped by its deadline left events to handle.
  bool HasBacklog() const { return m_batchOffset < m_batch.size(); }
  // Owner thread: events wait, in the batch or in the queue.
  bool HasWork() const;
  // Owner thread: waits until events wait or timeoutMs passes (or Interrupt).
  void WaitForWork(int timeoutMs);
  void Interrupt();
  // From now on Deliver returns 0 at once. What was queued stays for Drain.
  void Close();
  // Owner thread: drops every queued event.
  void Discard();

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_room;  // the owner took the queue
  std::condition_variable m_work;
  std::function<void()> m_wake;
  const std::size_t m_queueBytes;
  EventCopyBuffer m_queue;  // copies, filled by library threads
  EventCopyBuffer m_batch;  // the copies being handled, owner only
  std::size_t m_batchOffset = 0;  // the first copy of m_batch not handled yet
  bool m_closed = false;
  bool m_interrupted = false;
  NowFn m_now = nullptr;
  void* m_nowContext = nullptr;
};

}  // namespace wirelens
