// Runs client look-ups on a thread of their own so that scanning /proc never
// holds up the proxy's I/O threads. Connections are known by id only; each
// round answers every look-up waiting at its start with one look-up, so a
// burst of connections costs one round, not one look-up each.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tapline/AttributionQueue.h"

namespace tapline {

class CAttributionWorker {
 public:
  using LookUp = CAttributionQueue::LookUp;
  using Deliver = CAttributionQueue::Deliver;
  // Look-ups waiting at once; past it new connections go unattributed. Far
  // above the connection cap's default, so it only bites in a storm.
  static constexpr std::size_t kCapacity = 4096;
  struct Counts {
    uint64_t queued = 0;      // look-ups queued in all
    std::size_t waiting = 0;  // queued now
    uint64_t refused = 0;     // left unattributed: the queue was full
    uint64_t rounds = 0;      // look-ups made
    uint64_t answered = 0;    // connections those look-ups answered
  };

  // deliver runs on the worker thread for each answer; it should hand it over quickly.
  explicit CAttributionWorker(Deliver deliver, LookUp lookUp = LookUpClients, std::size_t capacity = kCapacity);
  ~CAttributionWorker();
  CAttributionWorker(const CAttributionWorker&) = delete;
  CAttributionWorker& operator=(const CAttributionWorker&) = delete;

  // False when the look-up is not made: the queue is full, or the worker stopped.
  bool Submit(uint32_t id, const CTcpEndpoint& client, const CTcpEndpoint& proxy);
  // The connection closed before its answer: it is not looked up, if not under way already.
  void Withdraw(uint32_t id);
  Counts GetCounts();
  // Drops what is queued and joins the thread; no deliver runs after it returns.
  void Stop();

 private:
  void Run();

  Deliver m_deliver;
  LookUp m_lookUp;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  CAttributionQueue m_queue;
  Counts m_counts;
  bool m_bStopping = false;
  std::thread m_thread;
};

}  // namespace tapline
