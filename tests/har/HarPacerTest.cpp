// The recorded pace on a clock of the test's own: waits are measured in
// virtual time, and a wait that would never end raises stop instead of hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tapline/HarPacer.h"
#include "tapline/HarWireForm.h"

namespace {

using Clock = tapline::CHarClock::Clock;
using std::chrono::milliseconds;

// A virtual clock. Now reports m_now, and Sleep moves m_now forward without real waiting. After
// kMaxSleeps calls to Sleep it raises the shared stop flag, so a pacer that keeps sleeping without
// reaching its target ends the test instead of hanging it.
class CFakeClock : public tapline::CHarClock {
 public:
  explicit CFakeClock(std::atomic<bool>& stop) : m_stop(stop) {}

  Clock::time_point Now() override { return m_now; }
  void Sleep(Clock::duration d) override {
    // Zero and negative durations leave the clock and slept unchanged, so slept counts only time
    // actually waited. Such calls still count toward kMaxSleeps.
    if (d > Clock::duration::zero()) m_now += d, slept += d;
    if (++m_sleeps > kMaxSleeps) m_stop = true;  // a wait that would never end
  }

  Clock::duration slept{};

 private:
  static constexpr int kMaxSleeps = 100000;
  std::atomic<bool>& m_stop;
  Clock::time_point m_now = Clock::time_point(std::chrono::hours(1));
  int m_sleeps = 0;
};

struct Step {
  const char* started;  // the entry's startedDateTime
  double at;            // ms after the entry's start
  milliseconds waits;   // the virtual time the wait takes
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each case gets its own stop flag, clock and pacer. For each step, the virtual time slept is
// compared with the step's expected wait, within 1 ms. In recorded_offsets, the second entry
// starts 20 ms after the first and waits until 5 ms into itself, so it waits 20 + 5 = 25 ms. A
// far-future date is cut to a 10000 ms wait, and the next entry then waits only its own 500 ms
// gap.
TEST(HarPacer, WaitsAreCutAndNeverSpin) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const char* first = "2020-01-01T00:00:00.000Z";
  std::vector<Case> cases = {
      {"recorded_offsets", {{first, 0, milliseconds(0)}, {"2020-01-01T00:00:00.020Z", 5, milliseconds(25)}}},
      {"far_future_date_is_cut_to_the_gap",
       {{first, 0, milliseconds(0)},
        {"9999-12-31T23:59:59.000Z", 0, milliseconds(10000)},
        {"9999-12-31T23:59:59.500Z", 0, milliseconds(500)}}},
      {"far_past_date", {{first, 0, milliseconds(0)}, {"0001-01-01T00:00:00.000Z", 0, milliseconds(0)}}},
      {"huge_offset_is_cut", {{first, 1e308, milliseconds(10000)}}},
      {"infinite_offset", {{first, kInf, milliseconds(10000)}}},
      {"nan_offset", {{first, kNaN, milliseconds(0)}}},
      {"negative_offset", {{first, -1e308, milliseconds(0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{false};
    CFakeClock clock(stop);
    tapline::CHarPacer pacer(true, stop, clock);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.started);
      Clock::duration before = clock.slept;
      pacer.StartEntry(tapline::ParseHarTime(step.started));
      // True in every case: stop was never raised, so the pacer reached its target well before the
      // fake clock's sleep limit.
      EXPECT_TRUE(pacer.WaitUntil(step.at));
      auto waited = std::chrono::duration_cast<milliseconds>(clock.slept - before);
      // The 1 ms tolerance absorbs the truncation of duration_cast to milliseconds.
      EXPECT_NEAR(static_cast<double>(waited.count()), static_cast<double>(step.waits.count()), 1.0);
    }
  }
}

// A pacer built with false returns true at once and never calls Sleep. Once stop is raised, a
// paced wait returns false, and so does the unpaced one, even for an offset of 0.
TEST(HarPacer, DisabledNeverWaitsAndStopEndsAWait) {
  std::atomic<bool> stop{false};
  CFakeClock clock(stop);
  tapline::CHarPacer fast(false, stop, clock);
  fast.StartEntry(0);
  EXPECT_TRUE(fast.WaitUntil(5000));
  EXPECT_EQ(clock.slept, Clock::duration::zero());

  stop = true;
  tapline::CHarPacer paced(true, stop, clock);
  paced.StartEntry(0);
  EXPECT_FALSE(paced.WaitUntil(5000));
  EXPECT_FALSE(fast.WaitUntil(0));
}

}  // namespace
