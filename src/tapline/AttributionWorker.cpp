#include "tapline/AttributionWorker.h"

namespace tapline {

CAttributionWorker::CAttributionWorker() : m_thread([this] { Run(); }) {}

CAttributionWorker::~CAttributionWorker() { Stop(); }

void CAttributionWorker::Submit(const CTcpEndpoint& client, const CTcpEndpoint& proxy, Done done) {
  {
    std::lock_guard lock(m_mutex);
    if (m_bStopping) return;
    m_jobs.push_back({client, proxy, std::move(done)});
  }
  m_wake.notify_one();
}

void CAttributionWorker::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_bStopping = true;
    m_jobs.clear();
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void CAttributionWorker::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_bStopping || !m_jobs.empty(); });
      if (m_bStopping) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    job.done(LookUpClient(job.client, job.proxy));
  }
}

}  // namespace tapline
