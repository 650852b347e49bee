// The recorded pace of a HAR replay: maps the recorded clock onto the
// replay's, so that entries and their events come at their recorded offsets.
#pragma once

#include <atomic>
#include <chrono>

namespace tapline {

// What a paced replay waits on; tests hand in one of their own.
class CHarClock {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~CHarClock() = default;
  virtual Clock::time_point Now();
  virtual void Sleep(Clock::duration d);
};

// The first dated entry starts now, later ones at their recorded offsets,
// events within an entry at its timings. Disabled, it never waits.
class CHarPacer {
 public:
  CHarPacer(bool enabled, const std::atomic<bool>& stop, CHarClock& clock);

  // startedMs: the entry's recorded start as Unix time in ms; negative when undated.
  void StartEntry(double startedMs);
  // Waits until `at` ms after the entry's start; false once stop is raised.
  bool WaitUntil(double at);

 private:
  double Elapsed() const;

  bool m_enabled;
  const std::atomic<bool>& m_stop;
  CHarClock& m_clock;
  bool m_started = false;
  CHarClock::Clock::time_point m_origin{};
  double m_skippedMs = 0;  // recorded time passed over by cut gaps
  double m_firstMs = -1;  // recorded time that maps to the replay's origin
  double m_entryMs = 0;   // the current entry's start on the replay clock
};

}  // namespace tapline
