// The timing of one proxy connection, without timers of its own: the
// connection says what happened and when, wakes it at NextWake() and does what
// Tick() answers. Three limits: a request header must arrive within the
// header timeout; no progress for 2 minutes fails the exchange or closes an
// idle connection (tunnels may sit quiet for an hour); lingering after our
// last reply ends after 5 seconds; an intercepted tunnel's client that says
// nothing for a second is taken to wait for the server.
#pragma once

#include <chrono>
#include <cstdint>

namespace tapline {

class CConnectionClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;
  // The watchdog looks every tick for progress since its last look.
  static constexpr Duration kWatchdogTick = std::chrono::seconds(10);
  static constexpr int kExchangeIdleTicks = 12;   // 2 minutes without progress fails an exchange
  static constexpr int kKeepAliveIdleTicks = 12;  // an idle kept-alive client is closed after 2 minutes
  static constexpr int kTunnelIdleTicks = 360;    // tunnels may sit quiet for an hour
  // After our last reply, what the client still sends is read and dropped for
  // at most this long, so that closing does not reset the reply away; a TLS
  // client has as long to answer our close_notify.
  static constexpr Duration kLingerTime = std::chrono::seconds(5);
  // TLS and HTTP clients speak as soon as a tunnel is open; one that has said
  // nothing this long waits for the server (SSH, SMTP and the like), whose
  // first words it then gets this much late. A client slower than this to
  // send its hello is tunnelled unread rather than broken.
  static constexpr Duration kSilenceWait = std::chrono::milliseconds(1000);

  enum class Action { None, Close, TimedOut, SilenceOver };
  // What the connection is doing when the clock ticks.
  struct State {
    bool exchangeOpen = false;
    bool tunnel = false;
    bool gone = false;  // closed or failing: only lingering still counts
  };

  explicit CConnectionClock(Duration headerTimeout) : m_headerTimeout(headerTimeout) {}

  // The watchdog starts, and the first request's header is awaited.
  void Start(TimePoint now);
  // From a request's first byte (or the connection's start) its header has the header timeout.
  void ArmHeader(TimePoint now);
  void DisarmHeader() { m_bHeaderArmed = false; }
  bool HeaderArmed() const { return m_bHeaderArmed; }
  void Linger(TimePoint now);
  // An intercepted tunnel's client is given kSilenceWait to speak first.
  void WatchSilence(TimePoint now);
  void StopSilence() { m_bSilenceWatch = false; }
  bool SilenceOver() const { return m_bSilenceOver; }
  // Bytes moved or a step was taken.
  void Activity() { ++m_nActivity; }

  // What is due at now, the earliest first; call again after acting on it.
  Action Tick(TimePoint now, const State& state);
  // When Tick has something to do next; TimePoint::max() for never.
  TimePoint NextWake() const;

 private:
  Action WatchdogTick(const State& state);

  Duration m_headerTimeout;
  TimePoint m_headerDue{}, m_lingerDue{}, m_watchdogDue{}, m_silenceDue{};
  bool m_bHeaderArmed = false;
  bool m_bSilenceWatch = false;
  bool m_bSilenceOver = false;
  bool m_bLingering = false;
  bool m_bWatching = false;
  uint64_t m_nActivity = 0, m_nSeenActivity = 0;
  int m_nIdleTicks = 0;
};

}  // namespace tapline
