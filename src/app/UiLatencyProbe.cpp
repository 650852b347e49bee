/*
 * A background thread posts timestamped custom events to the probe on a fixed schedule. The UI
 * thread records how long each one waited when customEvent handles it, and Summary reduces those
 * delays to median, p99 and maximum. Stop wakes the waiting thread through the condition variable
 * and joins it.
 */
#include "app/UiLatencyProbe.h"

#include <QCoreApplication>
#include <QEvent>

namespace wirelens {
namespace {

using Clock = std::chrono::steady_clock;

class ProbeEvent : public QEvent {
 public:
  static QEvent::Type Kind() {
    // The type is registered once, on first use, so every ProbeEvent and the type check in
    // customEvent agree on one event type.
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  explicit ProbeEvent(Clock::time_point posted) : QEvent(Kind()), m_posted(posted) {}
  Clock::time_point Posted() const { return m_posted; }

 private:
  Clock::time_point m_posted;
};

}  // namespace

CUiLatencyProbe::CUiLatencyProbe(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), m_interval(interval) {}

CUiLatencyProbe::~CUiLatencyProbe() { Stop(); }  // QObject drops the events still posted

void CUiLatencyProbe::Start() {
  if (m_thread.joinable()) return;
  m_bStop = false;
  m_thread = std::thread(&CUiLatencyProbe::PostLoop, this);
}

void CUiLatencyProbe::Stop() {
  {
    std::lock_guard lock(m_mutex);
    // The flag is set under the mutex, so the posting thread cannot miss it between checking its
    // predicate and starting to wait.
    m_bStop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

// On a fixed schedule, not "interval after the last": a slow UI thread must not
// slow the arrivals it is measured by.
void CUiLatencyProbe::PostLoop() {
  auto next = Clock::now();
  std::unique_lock lock(m_mutex);
  while (!m_bStop) {
    QCoreApplication::postEvent(this, new ProbeEvent(Clock::now()));
    ++m_nPosted;
    // Example: with a 10 ms interval, posts are due at 0, 10 and 20 ms. A wait_until whose
    // deadline has already passed returns at once, so a late post is followed by catch-up posts.
    next += m_interval;
    m_wake.wait_until(lock, next, [this] { return m_bStop; });
  }
}

void CUiLatencyProbe::customEvent(QEvent* event) {
  if (event->type() != ProbeEvent::Kind()) return QObject::customEvent(event);
  const auto delay = Clock::now() - static_cast<ProbeEvent*>(event)->Posted();
  m_arrDelaysMs.push_back(std::chrono::duration<double, std::milli>(delay).count());
}

}  // namespace wirelens
