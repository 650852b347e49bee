#include "capture/CEventHandOver.h"

#include <chrono>

namespace wirelens {

CEventHandOver::CEventHandOver(std::function<void()> wake) : m_wake(std::move(wake)) {}

int32_t CEventHandOver::Deliver(const CAPTURE_EVENT* event) {
  if (!event) return 2;
  Waiter waiter{event};
  bool wasIdle;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return 0;
    wasIdle = m_queue.empty();
    m_queue.push_back(&waiter);
  }
  if (wasIdle) {
    m_work.notify_one();
    if (m_wake) m_wake();
  }
  std::unique_lock lock(m_mutex);
  m_handled.wait(lock, [&] { return waiter.done; });
  return waiter.result;
}

std::size_t CEventHandOver::Drain(const Handler& handler) {
  {
    std::lock_guard lock(m_mutex);
    m_batch.swap(m_queue);
  }
  if (m_batch.empty()) return 0;
  for (Waiter* w : m_batch) w->result = handler(*w->event);
  std::size_t count = m_batch.size();
  {
    std::lock_guard lock(m_mutex);
    for (Waiter* w : m_batch) w->done = true;
  }
  m_handled.notify_all();
  m_batch.clear();
  return count;
}

void CEventHandOver::WaitForWork(int timeoutMs) {
  std::unique_lock lock(m_mutex);
  m_work.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                  [&] { return !m_queue.empty() || m_interrupted || m_closed; });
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
    for (Waiter* w : m_queue) {
      w->result = 0;
      w->done = true;
    }
    m_queue.clear();
  }
  m_handled.notify_all();
  m_work.notify_all();
}

bool CEventHandOver::IsClosed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

}  // namespace wirelens
