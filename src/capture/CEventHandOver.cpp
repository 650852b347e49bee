#include "capture/CEventHandOver.h"

#include <chrono>

namespace wirelens {
namespace {

// How long each side spins before it sleeps. An event is handled in a few
// microseconds; a replay produces its next event within tens of them.
constexpr auto kHandledSpin = std::chrono::microseconds(20);
constexpr auto kWorkSpin = std::chrono::microseconds(20);

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// True as soon as ready() holds, false when the time is up first. No yield in
// between: a yield costs a trip through the scheduler, longer than the wait.
template <typename Ready>
bool SpinFor(std::chrono::microseconds limit, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    CpuRelax();
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= deadline) return ready();
  }
}

}  // namespace

CEventHandOver::CEventHandOver(std::function<void()> wake) : m_wake(std::move(wake)) {}

int32_t CEventHandOver::Deliver(const CAPTURE_EVENT* event, const CAPTURE_EVENT_EX* ex) {
  if (!event) return 2;
  Waiter waiter{event, ex};
  bool wasIdle;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return 0;
    wasIdle = m_queue.empty();
    m_queue.push_back(&waiter);
    m_queued.store(true, std::memory_order_release);
  }
  if (wasIdle) {
    m_work.notify_one();
    if (m_wake) m_wake();
  }
  auto done = [&] { return waiter.done.load(std::memory_order_acquire); };
  if (!SpinFor(kHandledSpin, done)) {
    std::unique_lock lock(m_mutex);
    m_handled.wait(lock, done);
  }
  return waiter.result;
}

std::size_t CEventHandOver::Drain(const Handler& handler) {
  {
    std::lock_guard lock(m_mutex);
    m_batch.swap(m_queue);
    m_queued.store(false, std::memory_order_relaxed);
  }
  if (m_batch.empty()) return 0;
  for (Waiter* w : m_batch) w->result = handler(*w->event, w->ex);
  std::size_t count = m_batch.size();
  {
    std::lock_guard lock(m_mutex);
    // A spinning waiter may return and free its record the moment it sees done.
    for (Waiter* w : m_batch) w->done.store(true, std::memory_order_release);
  }
  m_handled.notify_all();
  m_batch.clear();
  return count;
}

void CEventHandOver::WaitForWork(int timeoutMs) {
  if (SpinFor(kWorkSpin, [&] { return m_queued.load(std::memory_order_acquire); })) return;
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
      w->done.store(true, std::memory_order_release);
    }
    m_queue.clear();
    m_queued.store(false, std::memory_order_relaxed);
  }
  m_handled.notify_all();
  m_work.notify_all();
}

bool CEventHandOver::IsClosed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

}  // namespace wirelens
