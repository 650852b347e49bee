/*
 * The bounded hand-over between threads. Library threads append copies to m_queue under the mutex,
 * waiting on m_room while it is full. The owner swaps the whole queue into m_batch and walks it
 * without the lock, so delivering and handling overlap. m_batchOffset carries a deadline-stopped
 * walk over to the next Drain.
 */
#include "capture/CEventHandOver.h"

#include <chrono>

#include "capture/EventCopy.h"

namespace wirelens {

CEventHandOver::CEventHandOver(std::function<void()> wake, std::size_t queueBytes)
    : m_wake(std::move(wake)), m_queueBytes(queueBytes) {}

int32_t CEventHandOver::Deliver(const CAPTURE_EVENT* event, const CAPTURE_EVENT_EX* ex) {
  if (!event) return 2;
  const CCaptureEventView view = CCaptureEventView::Of(*event, ex);
  bool wasIdle;
  {
    std::unique_lock lock(m_mutex);
    // Room is judged before appending, so one large copy can carry the queue past the limit; the
    // wait also ends on Close so no thread stays blocked.
    m_room.wait(lock, [&] { return m_closed || m_queue.size() < m_queueBytes; });
    if (m_closed) return 0;
    wasIdle = m_queue.empty();
    AppendEventCopy(m_queue, view);
  }
  // Only the first event into an empty queue wakes the owner: a Drain takes the whole queue, so
  // later arrivals ride on that wake-up.
  if (wasIdle) {
    m_work.notify_one();
    if (m_wake) m_wake();
  }
  return 1;
}

std::size_t CEventHandOver::Drain(const Handler& handler, Clock::time_point deadline) {
  if (!HasBacklog()) {
    // A burst of large blocks may have grown the batch far past the usual; do
    // not keep that memory for good.
    if (m_batch.capacity() > m_queueBytes * 2) m_batch = {};
    m_batch.clear();
    m_batchOffset = 0;
    {
      std::lock_guard lock(m_mutex);
      if (m_queue.empty()) return 0;
      // The cleared batch goes to the queue in the swap, so library threads refill memory that is
      // already allocated.
      m_batch.swap(m_queue);
    }
    // Notified after the lock is released; every thread waiting for room can go on, since the
    // queue is now empty.
    m_room.notify_all();
  }
  // The clock is read every few events: one event takes microseconds.
  constexpr std::size_t kEventsPerClockRead = 32;
  std::size_t count = 0;
  CEventCopyReader reader(m_batch, m_batchOffset);
  while (reader.Next()) {
    handler(reader.View());
    // The count is checked before the clock, so a drain handles at least 32 events before the
    // deadline can stop it.
    if (++count % kEventsPerClockRead == 0 && Now() >= deadline) break;
  }
  m_batchOffset = reader.Offset();
  return count;
}

bool CEventHandOver::HasWork() const {
  // The batch is touched only by the owner, so it is read without the lock.
  if (HasBacklog()) return true;
  std::lock_guard lock(m_mutex);
  return !m_queue.empty();
}

void CEventHandOver::WaitForWork(int timeoutMs) {
  std::unique_lock lock(m_mutex);
  m_work.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                  [&] { return !m_queue.empty() || m_interrupted || m_closed; });
  // Reset here so one Interrupt ends one wait, not every later one.
  m_interrupted = false;
}

void CEventHandOver::Interrupt() {
  {
    std::lock_guard lock(m_mutex);
    m_interrupted = true;
  }
  m_work.notify_all();
}

void CEventHandOver::Close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_room.notify_all();
  m_work.notify_all();
}

void CEventHandOver::Discard() {
  // Dropping the batch also ends any backlog, so the next Drain takes the queue afresh.
  m_batch = {};
  m_batchOffset = 0;
  {
    std::lock_guard lock(m_mutex);
    m_queue = {};
  }
  m_room.notify_all();
}

}  // namespace wirelens
