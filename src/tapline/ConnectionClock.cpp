/*
 * Keeps up to four deadlines (header, linger, watchdog, silence), each with its own armed flag.
 * NextWake is the earliest armed deadline, and Tick handles whatever is due in a loop, returning
 * at the first action. Activity bumps a counter that the watchdog compares with what it saw at its
 * last look. The State passed to Tick makes a gone connection skip header and silence and stop the
 * watchdog.
 */
#include "tapline/ConnectionClock.h"

#include <algorithm>

namespace tapline {

void CConnectionClock::Start(TimePoint now) {
  m_bWatching = true;
  m_watchdogDue = now + kWatchdogTick;
  ArmHeader(now);
}

void CConnectionClock::ArmHeader(TimePoint now) {
  m_bHeaderArmed = true;
  m_headerDue = now + m_headerTimeout;
}

void CConnectionClock::Linger(TimePoint now) {
  m_bLingering = true;
  m_lingerDue = now + kLingerTime;
}

void CConnectionClock::WatchSilence(TimePoint now) {
  m_bSilenceWatch = true;
  m_silenceDue = now + kSilenceWait;
}

CConnectionClock::TimePoint CConnectionClock::NextWake() const {
  TimePoint next = TimePoint::max();
  if (m_bHeaderArmed) next = std::min(next, m_headerDue);
  if (m_bLingering) next = std::min(next, m_lingerDue);
  if (m_bWatching) next = std::min(next, m_watchdogDue);
  if (m_bSilenceWatch) next = std::min(next, m_silenceDue);
  return next;
}

CConnectionClock::Action CConnectionClock::Tick(TimePoint now, const State& state) {
  // Dues that coincide are taken in the order linger, silence, header; a due matching none of them
  // is the watchdog's, since NextWake counts only armed deadlines. A late wake catches up one
  // watchdog tick per round.
  for (TimePoint due = NextWake(); due <= now && due != TimePoint::max(); due = NextWake()) {
    if (m_bLingering && due == m_lingerDue) {
      m_bLingering = false;
      return Action::Close;
    }
    if (m_bSilenceWatch && due == m_silenceDue) {
      m_bSilenceWatch = false;
      if (state.gone) continue;
      m_bSilenceOver = true;
      return Action::SilenceOver;
    }
    if (m_bHeaderArmed && due == m_headerDue) {
      m_bHeaderArmed = false;
      // A header deadline closes only a live connection; on a gone one it is simply dropped.
      if (!state.gone) return Action::Close;
      continue;
    }
    Action action = WatchdogTick(state);
    if (action != Action::None) return action;
  }
  return Action::None;
}

CConnectionClock::Action CConnectionClock::WatchdogTick(const State& state) {
  // The next look is set from the old due, not from now, so looks stay 10 seconds apart across a
  // late wake.
  m_watchdogDue += kWatchdogTick;
  if (state.gone) {
    m_bWatching = false;
    return Action::None;
  }
  if (m_nActivity != m_nSeenActivity) {
    m_nSeenActivity = m_nActivity;
    m_nIdleTicks = 0;
  } else {
    ++m_nIdleTicks;
  }
  // Example: an open exchange with no Activity for 12 looks (120 seconds) times out, and an idle
  // kept-alive connection closes after the same; a tunnel waits 360 looks (an hour) and then
  // closes rather than timing out.
  int limit = state.tunnel ? kTunnelIdleTicks : state.exchangeOpen ? kExchangeIdleTicks : kKeepAliveIdleTicks;
  if (m_nIdleTicks < limit) return Action::None;
  m_bWatching = false;
  return state.exchangeOpen && !state.tunnel ? Action::TimedOut : Action::Close;
}

}  // namespace tapline
