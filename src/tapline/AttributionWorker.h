// Runs client look-ups on a thread of their own so that scanning /proc never
// holds up the proxy's I/O threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "tapline/ClientAttribution.h"

namespace tapline {

class CAttributionWorker {
 public:
  using Done = std::function<void(CClientIdentity)>;

  CAttributionWorker();
  ~CAttributionWorker();
  CAttributionWorker(const CAttributionWorker&) = delete;
  CAttributionWorker& operator=(const CAttributionWorker&) = delete;

  // done runs on the worker thread; it should hand the result over quickly.
  void Submit(const CTcpEndpoint& client, const CTcpEndpoint& proxy, Done done);
  // Drops what is queued and joins the thread; no done runs after it returns.
  void Stop();

 private:
  struct Job {
    CTcpEndpoint client, proxy;
    Done done;
  };
  void Run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  bool m_bStopping = false;
  std::thread m_thread;
};

}  // namespace tapline
