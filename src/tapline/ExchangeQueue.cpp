/*
 * Push waits until both the count and byte limits leave room, and Pop waits until an item exists
 * or the queue is closed. One condition variable wakes both sides after every change. Cancel only
 * stops Push, while Pop still drains what is queued.
 */
#include "tapline/ExchangeQueue.h"

namespace tapline {

std::size_t CExchangeQueue::Weight(const HarExchange& x) {
  return x.requestHeader.size() + x.requestBody.size() + x.responseHeader.size() + x.responseBody.size();
}

bool CExchangeQueue::Push(HarExchange&& x, uint32_t id) {
  const std::size_t weight = Weight(x);
  std::unique_lock lock(m_mutex);
  // One exchange always fits, however large, so a big body cannot stall the replay.
  m_changed.wait(lock, [&] {
    // An oversized exchange entering an empty queue can leave m_bytes above m_maxBytes.
    return m_cancelled || m_items.empty() || (m_items.size() < m_maxCount && m_bytes + weight <= m_maxBytes);
  });
  if (m_cancelled) return false;
  m_bytes += weight;
  m_items.emplace_back(std::move(x), id);
  lock.unlock();
  m_changed.notify_all();
  return true;
}

void CExchangeQueue::Close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_changed.notify_all();
}

std::optional<std::pair<HarExchange, uint32_t>> CExchangeQueue::Pop() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return !m_items.empty() || m_closed; });
  // Items pushed before Close still come out.
  if (m_items.empty()) return std::nullopt;
  auto front = std::move(m_items.front());
  m_items.pop_front();
  m_bytes -= Weight(front.first);
  lock.unlock();
  m_changed.notify_all();
  return front;
}

void CExchangeQueue::Cancel() {
  {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
  }
  m_changed.notify_all();
}

}  // namespace tapline
