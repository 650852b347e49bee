#include "tapline/HarPacer.h"

#include <algorithm>
#include <thread>

namespace tapline {
namespace {

using Clock = CHarClock::Clock;

// Recorded gaps and spans are cut to these so a bogus date cannot stall a replay.
constexpr double kMaxGapMs = 10000;
constexpr double kMaxEntrySpanMs = 60000;
// Waits sleep in slices this long so a raised stop is seen promptly.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

}  // namespace

Clock::time_point CHarClock::Now() { return Clock::now(); }
void CHarClock::Sleep(Clock::duration d) { std::this_thread::sleep_for(d); }

CHarPacer::CHarPacer(bool enabled, const std::atomic<bool>& stop, CHarClock& clock)
    : m_enabled(enabled), m_stop(stop), m_clock(clock) {}

void CHarPacer::StartEntry(double startedMs) {
  if (!m_enabled) return;
  if (!m_started) {
    m_origin = m_clock.Now();
    m_started = true;
  }
  if (startedMs < 0) {
    m_entryMs = Elapsed();  // undated: starts when its turn comes
    return;
  }
  if (m_firstMs < 0) m_firstMs = startedMs - Elapsed();
  m_entryMs = startedMs - m_firstMs;
}

bool CHarPacer::WaitUntil(double at) {
  if (!m_enabled) return !m_stop.load(std::memory_order_relaxed);
  // Written so that NaN, like any offset out of range, is cut as well.
  double target = m_entryMs + (at > 0 ? std::min(at, kMaxEntrySpanMs) : 0.0);
  double delay = target - Elapsed();
  // Skipped as a number of ms, not as a shift of the clock: a date thousands
  // of years off does not fit in the clock's duration.
  if (delay > kMaxGapMs) m_skippedMs += delay - kMaxGapMs;
  while (!m_stop.load(std::memory_order_relaxed)) {
    double left = target - Elapsed();
    if (left <= 0) return true;
    m_clock.Sleep(std::min<Clock::duration>(
        kWaitSlice, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(left))));
  }
  return false;
}

double CHarPacer::Elapsed() const {
  return std::chrono::duration<double, std::milli>(m_clock.Now() - m_origin).count() + m_skippedMs;
}

}  // namespace tapline
