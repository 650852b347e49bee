// The proxy connection's timing, driven by made-up clock ticks: no sleeps.
#include <gtest/gtest.h>

#include <string>

#include "tapline/ConnectionClock.h"

using namespace tapline;
using namespace std::chrono_literals;
using Action = CConnectionClock::Action;

namespace {

const CConnectionClock::TimePoint t0{std::chrono::hours(1000)};

struct Timeline {
  CConnectionClock clock{30s};
  CConnectionClock::State state;
  Timeline() { clock.Start(t0); }
  // Ticks at every wake up to t0 + until; the first action taken and when.
  std::pair<Action, CConnectionClock::Duration> Until(CConnectionClock::Duration until) {
    for (auto at = clock.NextWake(); at <= t0 + until; at = clock.NextWake()) {
      Action a = clock.Tick(at, state);
      if (a != Action::None) return {a, at - t0};
    }
    return {Action::None, until};
  }
};

}  // namespace

// No progress for 2 minutes fails an open exchange, closes an idle
// connection, and leaves a tunnel alone for an hour.
TEST(ConnectionClockTest, WatchdogLimits) {
  struct Case {
    const char* name;
    bool exchangeOpen, tunnel;
    Action action;
    CConnectionClock::Duration at;
  };
  const Case cases[] = {
      {"exchange", true, false, Action::TimedOut, 120s},
      {"kept-alive client", false, false, Action::Close, 120s},
      {"tunnel", true, true, Action::Close, 3600s},
  };
  for (const Case& c : cases) {
    Timeline run;
    run.clock.DisarmHeader();
    run.state = {c.exchangeOpen, c.tunnel, false};
    auto [action, at] = run.Until(2h);
    EXPECT_EQ(action, c.action) << c.name;
    EXPECT_EQ(at, c.at) << c.name;
  }
}

// Progress between two looks starts the 2 minutes over.
TEST(ConnectionClockTest, ActivityPostponesTheWatchdog) {
  Timeline run;
  run.clock.DisarmHeader();
  run.state.exchangeOpen = true;
  EXPECT_EQ(run.Until(115s).first, Action::None);
  run.clock.Activity();
  auto [action, at] = run.Until(1h);
  EXPECT_EQ(action, Action::TimedOut);
  EXPECT_EQ(at, 240s);  // the look at 120 s saw progress; 12 idle looks after it
}

// The header has the header timeout from its first byte; once it has come, nothing.
TEST(ConnectionClockTest, HeaderTimeout) {
  Timeline run;
  auto [action, at] = run.Until(1h);
  EXPECT_EQ(action, Action::Close);
  EXPECT_EQ(at, 30s);

  Timeline arrived;
  arrived.clock.DisarmHeader();
  arrived.state.exchangeOpen = true;
  arrived.clock.Activity();
  EXPECT_EQ(arrived.Until(119s).first, Action::None);

  Timeline again;  // a kept-alive client's next request: from its first byte
  again.clock.DisarmHeader();
  EXPECT_EQ(again.Until(50s).first, Action::None);
  again.clock.ArmHeader(t0 + 55s);
  std::tie(action, at) = again.Until(1h);
  EXPECT_EQ(action, Action::Close);
  EXPECT_EQ(at, 85s);
}

// Lingering ends after 5 seconds even on a connection that is failing, where
// the header timeout and the watchdog no longer act.
TEST(ConnectionClockTest, LingerEndsAfterFiveSecondsOnlyItActsWhenGone) {
  Timeline run;
  run.state.gone = true;
  run.clock.Linger(t0 + 28s);
  auto [action, at] = run.Until(1h);
  EXPECT_EQ(action, Action::Close);
  EXPECT_EQ(at, 33s);
  EXPECT_EQ(run.Until(3h).first, Action::None);
  EXPECT_EQ(run.clock.NextWake(), CConnectionClock::TimePoint::max());
}

// An intercepted tunnel's client that says nothing for a second is taken to
// wait for the server; one that spoke in time, or a connection gone, is not.
TEST(ConnectionClockTest, TunnelSilence) {
  Timeline quiet;
  quiet.clock.DisarmHeader();
  quiet.clock.WatchSilence(t0 + 2s);
  auto [action, at] = quiet.Until(1h);
  EXPECT_EQ(action, Action::SilenceOver);
  EXPECT_EQ(at, 3s);
  EXPECT_TRUE(quiet.clock.SilenceOver());

  Timeline spoke;
  spoke.clock.DisarmHeader();
  spoke.clock.WatchSilence(t0 + 2s);
  spoke.clock.Activity();
  spoke.clock.StopSilence();
  EXPECT_EQ(spoke.Until(100s).first, Action::None);
  EXPECT_FALSE(spoke.clock.SilenceOver());

  Timeline gone;
  gone.clock.DisarmHeader();
  gone.clock.WatchSilence(t0);
  gone.state.gone = true;
  EXPECT_EQ(gone.Until(1h).first, Action::None);
  EXPECT_FALSE(gone.clock.SilenceOver());
}
