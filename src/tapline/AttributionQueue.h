// Client look-ups waiting for the attribution worker, kept by connection id
// (never the connection, whose buffers would live on with it). Bounded: when
// full, the newest connection goes unattributed and is counted, so a burst of
// connections cannot grow the queue. A connection that closes withdraws its
// look-up. The worker takes every waiting look-up at once and answers them
// with one look-up (Answer). Plain and single-threaded: the worker locks
// around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "tapline/ClientAttribution.h"

namespace tapline {

class CAttributionQueue {
 public:
  // Answers many clients at once: one identity per ends, in order.
  using LookUp = std::function<std::vector<CClientIdentity>(const std::vector<CSocketEnds>&)>;
  using Deliver = std::function<void(uint32_t id, CClientIdentity identity)>;
  struct Batch {
    std::vector<uint32_t> ids;
    std::vector<CSocketEnds> ends;
  };

  explicit CAttributionQueue(std::size_t capacity) : m_capacity(capacity) {}

  // False when the queue is full: the connection is left unattributed.
  bool Add(uint32_t id, const CSocketEnds& ends);
  // The connection closed: it is not looked up.
  void Withdraw(uint32_t id) { m_waiting.erase(id); }
  // Every waiting look-up; the queue is left empty.
  Batch TakeAll();
  // One look-up for the whole batch, then deliver for each of its connections.
  static void Answer(const Batch& batch, const LookUp& lookUp, const Deliver& deliver);

  std::size_t Size() const { return m_waiting.size(); }
  uint64_t Refused() const { return m_nRefused; }

 private:
  std::size_t m_capacity;
  std::map<uint32_t, CSocketEnds> m_waiting;
  uint64_t m_nRefused = 0;
};

}  // namespace tapline
