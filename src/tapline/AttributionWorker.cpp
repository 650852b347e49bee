/*
 * Moves look-ups onto one background thread: Submit and Withdraw change the shared queue under the
 * mutex, and Run wakes, takes the whole queue, then answers outside the lock.
 */
#include "tapline/AttributionWorker.h"

namespace tapline {

CAttributionWorker::CAttributionWorker(Deliver deliver, LookUp lookUp, std::size_t capacity)
    : m_deliver(std::move(deliver)), m_lookUp(std::move(lookUp)), m_queue(capacity), m_thread([this] { Run(); }) {}

CAttributionWorker::~CAttributionWorker() { Stop(); }

bool CAttributionWorker::Submit(uint32_t id, const CTcpEndpoint& client, const CTcpEndpoint& proxy) {
  {
    std::lock_guard lock(m_mutex);
    if (m_bStopping || !m_queue.Add(id, {client, proxy})) return false;
    ++m_counts.queued;
  }
  m_wake.notify_one();
  return true;
}

void CAttributionWorker::Withdraw(uint32_t id) {
  std::lock_guard lock(m_mutex);
  m_queue.Withdraw(id);
}

CAttributionWorker::Counts CAttributionWorker::GetCounts() {
  std::lock_guard lock(m_mutex);
  Counts counts = m_counts;
  counts.waiting = m_queue.Size();
  counts.refused = m_queue.Refused();
  return counts;
}

void CAttributionWorker::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_bStopping = true;
    m_queue.TakeAll();
  }
  m_wake.notify_one();
  // After the first join the thread is no longer joinable, so a second Stop or the destructor's
  // call returns at once.
  if (m_thread.joinable()) m_thread.join();
}

void CAttributionWorker::Run() {
  for (;;) {
    CAttributionQueue::Batch batch;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_bStopping || m_queue.Size() > 0; });
      if (m_bStopping) return;
      batch = m_queue.TakeAll();
      ++m_counts.rounds;
      m_counts.answered += batch.ids.size();
    }
    // Outside the lock, so Submit and Withdraw proceed during the look-up; a withdrawal made now
    // still gets its delivery.
    CAttributionQueue::Answer(batch, m_lookUp, m_deliver);
  }
}

}  // namespace tapline
