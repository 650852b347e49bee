// A bounded hand-off of rebuilt exchanges from the reading thread of a replay
// to its delivering thread, so parsing the next entries overlaps with the host
// handling the current one. Bounded by count and by bytes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "tapline/HarWireForm.h"

namespace tapline {

class CExchangeQueue {
 public:
  CExchangeQueue(std::size_t maxCount, std::size_t maxBytes) : m_maxCount(maxCount), m_maxBytes(maxBytes) {}

  // Producer: waits for room; false once the consumer has cancelled.
  bool Push(HarExchange&& x, uint32_t id);
  // Producer: no more exchanges will come.
  void Close();
  // Consumer: the next exchange, or none once closed and drained.
  std::optional<std::pair<HarExchange, uint32_t>> Pop();
  // Consumer: stop the producer (it sees false from Push).
  void Cancel();

 private:
  static std::size_t Weight(const HarExchange& x);
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::pair<HarExchange, uint32_t>> m_items;
  std::size_t m_bytes = 0;
  std::size_t m_maxCount;
  std::size_t m_maxBytes;
  bool m_closed = false;
  bool m_cancelled = false;
};

}  // namespace tapline
