// One client connection that speaks HTTP/2 to the proxy, relayed stream by
// stream to an origin over HTTP/2, without any I/O: nghttp2 keeps both
// sessions in memory (the client's as a server, the origin's as a client);
// the relay is told what was read, written or closed and when the clock is
// due, and answers with writes and a close (CProxyAction).
//
// Every client stream is one origin stream and one exchange. Received DATA is
// given back to its sender's flow-control window only once the other session
// has taken it into a frame, and a session's output is produced only while
// less than kMaxPending of it waits to be written: a slow reader slows the
// writer down instead of filling memory.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tapline/ClientAttribution.h"
#include "tapline/ConnectionClock.h"
#include "tapline/Exchange.h"
#include "tapline/Http2HeaderText.h"
#include "tapline/ProxyAction.h"

struct nghttp2_session;

namespace tapline {

class CHttp2Relay {
 public:
  using TimePoint = CConnectionClock::TimePoint;
  using Identity = std::function<const CClientIdentity&()>;
  // Output of one session produced ahead of its writes, at most (plus a frame).
  static constexpr std::size_t kMaxPending = 64 << 10;
  struct Config {
    bool tls = false;                     // URLs get "https://"
    std::string authority;                // for a request with neither :authority nor host
    uint32_t streamWindow = 256 << 10;    // what each side may send us ahead, per stream
    uint32_t connectionWindow = 1 << 20;  // and in all
    uint32_t maxStreams = 100;            // the client's concurrent streams
    std::function<TimePoint()> now;
  };
  enum class Side { Client, Origin };

  CHttp2Relay(Config config, const EmitEvent& emit, std::atomic<uint32_t>& nextId, Identity identity);
  ~CHttp2Relay();
  CHttp2Relay(const CHttp2Relay&) = delete;
  CHttp2Relay& operator=(const CHttp2Relay&) = delete;

  // ---- inputs ----
  // Both ends are connected: the settings go out.
  void Start();
  void Read(Side side, std::string_view bytes);
  // The last write to side completed; error: why it failed, empty when it did not.
  void Written(Side side, std::string_view error);
  // side closed its connection (error: why, empty for a clean close).
  void Closed(Side side, std::string_view error);
  void Tick();

  // ---- answers ----
  bool NextAction(CProxyAction& out);
  TimePoint NextWake() const { return m_clock.NextWake(); }
  bool IsClosed() const { return m_bClosed; }
  // Bytes held: received and not yet framed for the other side, plus output not yet written.
  std::size_t Buffered() const;
  std::size_t OpenStreams() const { return m_streams.size(); }

  // nghttp2's callbacks land here.
  struct Callbacks;

 private:
  // One direction of a stream's body: bytes taken from one session, waiting
  // for the other to frame them.
  struct Flow {
    std::string bytes;
    std::size_t taken = 0;  // bytes at the front already framed
    bool ended = false;
    h2::Fields trailers;
    std::size_t Held() const { return bytes.size() - taken; }
    std::string_view Take(std::size_t n);
  };
  struct Stream {
    int32_t client = 0, origin = 0;
    CExchange exchange;
    h2::Fields fields;      // the header block being received, from either side
    Flow up, down;          // request body, response body
    bool opened = false;    // the request header came
    bool answered = false;  // the final response header came
    bool clientClosed = false, originClosed = false;
  };
  struct Output {
    std::string pending, writing;
    bool busy = false;
  };

  nghttp2_session* SessionOf(Side side) const { return side == Side::Client ? m_client : m_origin; }
  Output& OutputOf(Side side) { return side == Side::Client ? m_toClient : m_toOrigin; }
  Stream* StreamOf(Side side, int32_t id) const;
  static std::string_view SideName(Side side) { return side == Side::Client ? "client" : "server"; }

  // From the sessions.
  void OnBeginHeaders(Side side, int32_t id);
  void OnHeader(Side side, int32_t id, std::string_view name, std::string_view value);
  void OnHeadersDone(Side side, int32_t id, bool endStream);
  void OnRequest(Stream& s, bool endStream);
  void OnResponseHeaders(Stream& s, bool endStream);
  void OnData(Side side, int32_t id, std::string_view bytes);
  void OnEndStream(Side side, int32_t id);
  void OnReset(Side side, int32_t id, uint32_t code);
  void OnGoaway(Side side, int32_t lastStream, uint32_t code);
  void OnStreamClose(Side side, int32_t id, uint32_t code);
  void OnGoawaySent(Side side, uint32_t code);
  // What the session of side frames next of a stream's body.
  long ReadBody(Side side, int32_t id, uint8_t* buf, std::size_t length, uint32_t* flags);
  void Resume(Side side, const Stream& s);
  void Forget(Stream& s);

  void RefuseStream(Stream& s, std::string_view reason, uint32_t code);
  void FailAll(std::string_view reason);
  void Finish(std::string_view reason, uint32_t code);
  // The last words go out, then the connection closes.
  void End() { m_bEnding = true; }
  void Pump();
  void Produce(Side side);
  void Touch() { m_clock.Activity(); }

  Config m_config;
  const EmitEvent& m_emit;
  std::atomic<uint32_t>& m_nextId;
  Identity m_identity;
  CConnectionClock m_clock;
  nghttp2_session* m_client = nullptr;
  nghttp2_session* m_origin = nullptr;
  std::map<int32_t, std::unique_ptr<Stream>> m_streams;  // by client stream id
  std::map<int32_t, int32_t> m_byOrigin;                 // origin stream id to client stream id
  Output m_toClient, m_toOrigin;
  CProxyActions m_actions;
  bool m_bEnding = false;
  bool m_bClosed = false;
};

}  // namespace tapline
