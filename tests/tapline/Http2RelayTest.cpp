// The HTTP/2 relay between a real nghttp2 client session (the test's client)
// and a real nghttp2 server session (the test's origin), all in memory: bytes,
// write completions and clock ticks, no sockets and no sleeps.
#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tapline/EventExtension.h"
#include "tapline/Http2Relay.h"

using namespace tapline;
using namespace std::chrono_literals;
using Side = CHttp2Relay::Side;

namespace {

// A fixed start for the test's clock, so every wake time and timeout is measured from a known
// point without real time passing.
const CHttp2Relay::TimePoint t0{std::chrono::hours(1000)};

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

// Each entry points into the strings of the given headers, so the vector must not be used after
// those headers are gone.
std::vector<nghttp2_nv> Nva(const Headers& headers) {
  std::vector<nghttp2_nv> nva;
  for (const auto& [n, v] : headers)
    nva.push_back({(uint8_t*)n.data(), (uint8_t*)v.data(), n.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
  return nva;
}

// What one side of the test saw of a stream.
struct Seen {
  // Trailers are the header fields that arrive after the headers the code counts as the first
  // block; see OnHeader.
  Headers headers, trailers;
  std::vector<std::string> interim;  // 1xx statuses
  // body keeps only about the first 4 KiB, while bodySize counts every byte received.
  std::string body;
  std::size_t bodySize = 0;
  bool ended = false;
  bool closed = false;
  uint32_t closeCode = 0;
  uint32_t resetCode = 0;  // an RST_STREAM received
  // Returns the value of the first field with this name, or an empty string if there is none.
  std::string Field(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return {};
  }
};

// The origin's answer to a request.
struct Reply {
  std::string status = "200";
  // When nonzero, this size wins over body, and the bytes are a repeating a–z pattern; see Body
  // and ReadBody.
  std::size_t bodySize = 0;  // bytes of a repeating pattern
  std::string body;          // or these
  Headers trailers;
  // A held request goes into CPeer::held, and the test answers it later with Answer.
  bool hold = false;  // no answer until the test gives one
};
Reply Held() {
  Reply r;
  r.hold = true;
  return r;
}
Reply Text(std::string body, Headers trailers = {}) { return {"200", 0, std::move(body), std::move(trailers), false}; }
Reply Sized(std::size_t n) { return {"200", n, {}, {}, false}; }

// A real nghttp2 session with the callbacks a test peer needs.
class CPeer {
 public:
  // Automatic window updates are switched off, so window goes back to the sender only through
  // nghttp2_session_consume. That lets a test play a slow reader with ReadSlowly. Every callback
  // gets this object as its user data.
  explicit CPeer(bool server) : m_bServer(server) {
    nghttp2_session_callbacks* cb;
    nghttp2_session_callbacks_new(&cb);
    nghttp2_session_callbacks_set_on_header_callback(cb, [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* n,
                                                            size_t nl, const uint8_t* v, size_t vl, uint8_t, void* u) {
      static_cast<CPeer*>(u)->OnHeader(f, {(const char*)n, nl}, {(const char*)v, vl});
      return 0;
    });
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        cb, [](nghttp2_session*, uint8_t, int32_t id, const uint8_t* d, size_t n, void* u) {
          // Counts every chunk in bodySize but stops appending to body once it holds 4096 bytes or
          // more.
          Seen& s = static_cast<CPeer*>(u)->streams[id];
          s.bodySize += n;
          if (s.body.size() < 4096) s.body.append((const char*)d, n);
          return 0;
        });
    nghttp2_session_callbacks_set_on_frame_recv_callback(cb, [](nghttp2_session*, const nghttp2_frame* f, void* u) {
      static_cast<CPeer*>(u)->OnFrame(f);
      return 0;
    });
    nghttp2_session_callbacks_set_on_stream_close_callback(cb,
                                                           [](nghttp2_session*, int32_t id, uint32_t code, void* u) {
                                                             // The close code is what the test checks to tell a
                                                             // clean end, NO_ERROR, from a refusal or a protocol
                                                             // error.
                                                             Seen& s = static_cast<CPeer*>(u)->streams[id];
                                                             s.closed = true;
                                                             s.closeCode = code;
                                                             return 0;
                                                           });
    nghttp2_option* opt;
    nghttp2_option_new(&opt);
    nghttp2_option_set_no_auto_window_update(opt, 1);
    if (server)
      nghttp2_session_server_new2(&session, cb, this, opt);
    else
      nghttp2_session_client_new2(&session, cb, this, opt);
    nghttp2_option_del(opt);
    nghttp2_session_callbacks_del(cb);
  }
  ~CPeer() { nghttp2_session_del(session); }

  // The window this peer gives: per stream and for the connection.
  void Window(int32_t size) {
    // The SETTINGS entry sets each stream's initial window. The local window size on stream 0 sets
    // the connection-level window.
    const nghttp2_settings_entry e[] = {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, (uint32_t)size}};
    nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, e, 1);
    nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0, size);
  }
  // Submits an empty SETTINGS frame, which the session sends on its next Send as its opening
  // settings.
  void Start() { nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0); }

  int32_t Request(const std::string& method, const std::string& path, const std::string& body = {}, Headers extra = {},
                  const std::string& authority = "example.test") {
    Headers h{{":method", method}, {":scheme", "https"}, {":path", path}};
    // An empty authority leaves out :authority, which the malformed-request test uses.
    if (!authority.empty()) h.push_back({":authority", authority});
    h.insert(h.end(), extra.begin(), extra.end());
    auto nva = Nva(h);
    nghttp2_data_provider prd{};
    int32_t id = 0;
    if (!body.empty()) {
      prd.read_callback = &CPeer::ReadBody;
      id = nghttp2_submit_request(session, nullptr, nva.data(), nva.size(), &prd, nullptr);
      // The body is registered after submission because the read callback only runs later, during
      // Send, once the stream id is known.
      m_bodies[id] = {std::string(body), 0, {}};
    } else {
      // Without a body, the HEADERS frame ends the stream at once.
      id = nghttp2_submit_request(session, nullptr, nva.data(), nva.size(), nullptr, nullptr);
    }
    return id;
  }

  void Answer(int32_t id, const Reply& r) {
    Headers h{{":status", r.status}};
    // A reply with no body and no trailers is a single HEADERS frame that ends the stream.
    if (!r.bodySize && r.body.empty() && r.trailers.empty()) {
      auto nva = Nva(h);
      nghttp2_submit_response(session, id, nva.data(), nva.size(), nullptr);
      return;
    }
    m_bodies[id] = {r.body, r.bodySize, r.trailers};
    nghttp2_data_provider prd{};
    prd.read_callback = &CPeer::ReadBody;
    auto nva = Nva(h);
    nghttp2_submit_response(session, id, nva.data(), nva.size(), &prd);
  }
  void Interim(int32_t id, const std::string& status) {
    Headers h{{":status", status}};
    auto nva = Nva(h);
    // A HEADERS frame without END_STREAM that carries only a status, as a 1xx answer is sent.
    nghttp2_submit_headers(session, NGHTTP2_FLAG_NONE, id, nullptr, nva.data(), nva.size(), nullptr);
  }

  // Takes in what the relay wrote, giving back window only for what was read (all when reading is unlimited).
  void Receive(std::string_view bytes) {
    // With slow set, received data stays unconsumed, so the window this peer gives back grows only
    // through ReadSlowly.
    nghttp2_session_mem_recv(session, (const uint8_t*)bytes.data(), bytes.size());
    if (!slow) ConsumeAll();
  }
  void ConsumeAll() {
    for (auto& [id, s] : streams) Consume(id, s);
  }
  // The slow reader reads up to n bytes more of each stream.
  void ReadSlowly(std::size_t n) {
    for (auto& [id, s] : streams) {
      // For each stream it takes the smaller of n and the bytes still unread. For example, with n
      // = 8192 and 5000 bytes unread, it consumes 5000.
      std::size_t take = std::min(n, s.bodySize - s.consumed);
      nghttp2_session_consume(session, id, take);
      s.consumed += take;
    }
  }
  std::string Send() {
    std::string out;
    const uint8_t* d;
    // nghttp2_session_mem_send returns 0 when nothing is pending, so the loop drains every queued
    // frame into one string.
    for (ssize_t n; (n = nghttp2_session_mem_send(session, &d)) > 0;) out.append((const char*)d, n);
    return out;
  }

  struct SeenHere : Seen {
    std::size_t consumed = 0;
  };
  nghttp2_session* session = nullptr;
  std::map<int32_t, SeenHere> streams;
  // By default the origin answers "hello " plus the request's path, for example "hello /a?x=1",
  // which is 12 bytes.
  std::function<Reply(const Seen&)> reply = [](const Seen& s) { return Text("hello " + s.Field(":path")); };
  std::vector<int32_t> held;
  bool slow = false;
  // Stays -1 until a GOAWAY frame arrives, so a test can tell whether one came.
  int32_t goawayLast = -1;
  uint32_t goawayCode = 0;

 private:
  struct Body {
    std::string bytes;
    std::size_t size, sent = 0;
    Headers trailers;
    Body() = default;
    // A size of 0 means the size of bytes. Sized(30) leaves bytes empty and size 30, so ReadBody
    // writes "a".."z" and then "a".."d".
    Body(std::string b, std::size_t n, Headers t)
        : bytes(std::move(b)), size(n ? n : bytes.size()), trailers(std::move(t)) {}
  };
  void Consume(int32_t id, SeenHere& s) {
    // Gives back the window for everything received so far that was not yet consumed.
    if (s.bodySize > s.consumed) nghttp2_session_consume(session, id, s.bodySize - s.consumed);
    s.consumed = s.bodySize;
  }
  void OnHeader(const nghttp2_frame* f, std::string_view n, std::string_view v) {
    Seen& s = streams[f->hd.stream_id];
    // On the server, a second HEADERS-category block on a stream that already has headers is a
    // trailer. On the client, any field after a final, non-1xx status is a trailer.
    const bool trailer = m_bServer ? s.headers.size() && f->headers.cat == NGHTTP2_HCAT_HEADERS
                                   : !s.Field(":status").empty() && s.Field(":status")[0] != '1';
    // A 1xx status goes into interim and not into headers, so Field(":status") later gives the
    // final status.
    if (!m_bServer && n == ":status" && v[0] == '1') {
      s.interim.push_back(std::string(v));
      return;
    }
    (trailer ? s.trailers : s.headers).push_back({std::string(n), std::string(v)});
  }
  void OnFrame(const nghttp2_frame* f) {
    const int32_t id = f->hd.stream_id;
    if (f->hd.type == NGHTTP2_GOAWAY) {
      goawayLast = f->goaway.last_stream_id;
      goawayCode = f->goaway.error_code;
    }
    if (f->hd.type == NGHTTP2_RST_STREAM) streams[id].resetCode = f->rst_stream.error_code;
    // The origin produces its reply only when the request's stream ends, so it answers only after
    // the whole request body has arrived.
    if ((f->hd.type == NGHTTP2_HEADERS || f->hd.type == NGHTTP2_DATA) && (f->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
      streams[id].ended = true;
      if (m_bServer) {
        Reply r = reply(streams[id]);
        if (r.hold)
          held.push_back(id);
        else
          Answer(id, r);
      }
    }
  }
  // Copies up to len bytes from the current offset, or the pattern when bytes is empty. When size
  // is reached, it sets EOF. If there are trailers, it submits them and adds NO_END_STREAM, so the
  // trailers' HEADERS frame ends the stream instead of the last DATA frame.
  static ssize_t ReadBody(nghttp2_session* session, int32_t id, uint8_t* buf, size_t len, uint32_t* flags,
                          nghttp2_data_source*, void* u) {
    Body& b = static_cast<CPeer*>(u)->m_bodies[id];
    const std::size_t n = std::min(len, b.size - b.sent);
    for (std::size_t i = 0; i < n; ++i)
      buf[i] = b.bytes.empty() ? (uint8_t)('a' + (b.sent + i) % 26) : (uint8_t)b.bytes[b.sent + i];
    b.sent += n;
    if (b.sent == b.size) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      if (!b.trailers.empty()) {
        auto nva = Nva(b.trailers);
        nghttp2_submit_trailer(session, id, nva.data(), nva.size());
        *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
      }
    }
    return (ssize_t)n;
  }
  bool m_bServer;
  std::map<int32_t, Body> m_bodies;
};

// One exchange as its events tell it.
struct Told {
  // url and status come from the events' URL field. trailers and failed come from the end and
  // failure events.
  std::string url, requestHeader, status, responseHeader, trailers, failed;
  std::size_t requestBytes = 0, responseBytes = 0;
  bool ended = false;
};

class CRelayWire {
 public:
  // The relay gets the test clock, the event sink, a shared id counter and the client identity.
  // The relay and both peers queue their opening settings, and the optional windows follow. Run
  // then exchanges them before any request. A window of 0 keeps nghttp2's default.
  explicit CRelayWire(bool tls = true, int32_t clientWindow = 0, int32_t originWindow = 0)
      : relay({.tls = tls, .authority = "fallback.test", .now = [this] { return now; }}, m_emit, m_nextId,
              [this]() -> const CClientIdentity& { return m_who; }) {
    relay.Start();
    client.Start();
    if (clientWindow) client.Window(clientWindow);
    origin.Start();
    if (originWindow) origin.Window(originWindow);
    Run();
  }

  // Moves bytes until nothing is left to move: what the relay writes is
  // delivered and completes at once, what the peers send is read.
  void Run() {
    // Loops until one pass finds no relay action and no peer output, because each delivery can
    // cause more frames on either side.
    for (bool moved = true; moved;) {
      moved = false;
      CProxyAction a;
      while (relay.NextAction(a)) {
        moved = true;
        // Records the highest Buffered value seen after any action, which the bounded-memory tests
        // compare to a limit.
        maxBuffered = std::max(maxBuffered, relay.Buffered());
        if (a.kind == CProxyAction::Kind::Close) closed = true;
        if (a.kind == CProxyAction::Kind::WriteClient) {
          client.Receive(a.bytes);
          // Each write is reported done as soon as it is delivered, so the relay never waits on a
          // slow socket here.
          relay.Written(Side::Client, {});
        }
        if (a.kind == CProxyAction::Kind::WriteUpstream) {
          origin.Receive(a.bytes);
          relay.Written(Side::Origin, {});
        }
      }
      // Once the relay asks to close, nothing more is moved.
      if (closed) return;
      for (auto [peer, side] : {std::pair{&client, Side::Client}, std::pair{&origin, Side::Origin}}) {
        if (std::string out = peer->Send(); !out.empty()) {
          moved = true;
          relay.Read(side, out);
        }
      }
    }
  }
  // Ticks the clock at every wake up to now + d.
  void Advance(std::chrono::steady_clock::duration d) {
    const auto until = now + d;
    // Visits each wake time up to now + d in order, setting the clock to it before Tick, and stops
    // early once the relay has closed. For example, Advance(100s) with a wake due at 60s ticks
    // once at 60s and then leaves the clock at 100s.
    for (auto at = relay.NextWake(); at <= until && !closed; at = relay.NextWake()) {
      now = at;
      relay.Tick();
      Run();
    }
    now = until;
  }
  // The exchanges in the order they opened.
  std::vector<Told> Exchanges() const {
    std::vector<Told> out;
    for (const auto& [id, t] : told) out.push_back(t);
    return out;
  }
  uint32_t ExchangeCount() const { return (uint32_t)told.size(); }

  CHttp2Relay::TimePoint now = t0;
  std::map<uint32_t, Told> told;
  CPeer client{false}, origin{true};
  CHttp2Relay relay;
  std::size_t maxBuffered = 0;
  bool closed = false;

 private:
  int OnEvent(const CAPTURE_EVENT& e) {
    const CAPTURE_EVENT_EX* ex = CurrentEventEx(&e);
    Told& t = told[e.nCaptureId];
    // Events without text give an empty string instead of reading from a null pointer.
    const std::string text(ex->pText ? ex->pText : "", ex->pText ? ex->nTextLength : 0);
    switch (e.nKind) {
      case CE_REQUEST_HEADER:
        t.url.assign(ex->pUrl, ex->nUrlLength);
        t.requestHeader = text;
        break;
      case CE_RESPONSE_HEADER:
        t.status.assign(ex->pUrl, ex->nUrlLength);
        t.responseHeader = text;
        break;
      case CE_FAILED:
        t.failed = text;
        break;
      case CE_REQUEST_DATA:
        // Each data event carries the size so far, so the last one leaves the total. For example,
        // 100000 upload bytes leave requestBytes at 100000 however they were split.
        t.requestBytes = ex->nContentSize;
        break;
      case CE_RESPONSE_DATA:
        // The exchange-end event marks the exchange ended and carries any trailers. It does not
        // overwrite the body size taken from the earlier blocks.
        if (ex->nFlags & CAPTURE_EX_EXCHANGE_END) {
          t.ended = true;
          if (ex->pTrailers) t.trailers.assign(ex->pTrailers, ex->nTrailersLength);
        } else {
          t.responseBytes = ex->nContentSize;
        }
        break;
    }
    return 1;
  }
  EmitEvent m_emit = [this](const CAPTURE_EVENT& e) { return OnEvent(e); };
  // Capture ids start at 40, which the first test checks on the first exchange.
  std::atomic<uint32_t> m_nextId{40};
  CClientIdentity m_who{"alice", "curl"};
};

TEST(Http2Relay, GetAndPostReachTheOriginAndEachIsOneExchange) {
  for (bool tls : {true, false}) {
    SCOPED_TRACE(tls);
    CRelayWire w(tls);
    const int32_t get = w.client.Request("GET", "/a?x=1");
    const int32_t post =
        w.client.Request("POST", "/upload", std::string(100000, 'p'), {{"content-type", "text/plain"}});
    w.Run();

    EXPECT_EQ(w.client.streams[get].Field(":status"), "200");
    EXPECT_EQ(w.client.streams[get].body, "hello /a?x=1");
    EXPECT_EQ(w.client.streams[post].body, "hello /upload");
    ASSERT_EQ(w.origin.streams.size(), 2u);
    // The relay opens upstream streams in the order the client's requests came, so the POST is the
    // origin's stream 3.
    EXPECT_EQ(w.origin.streams[3].bodySize, 100000u);
    EXPECT_EQ(w.origin.streams[3].Field("content-type"), "text/plain");

    auto x = w.Exchanges();
    ASSERT_EQ(x.size(), 2u);
    // The first exchange takes the counter's start value, 40.
    EXPECT_EQ(w.told.begin()->first, 40u);
    const std::string scheme = tls ? "https://" : "";
    EXPECT_EQ(x[0].url, scheme + "example.test/a?x=1");
    EXPECT_EQ(x[0].requestHeader, "GET /a?x=1 HTTP/2\r\nhost: example.test\r\n\r\n");
    EXPECT_EQ(x[0].status, "200");
    EXPECT_EQ(x[0].responseHeader, "HTTP/2 200\r\n\r\n");
    EXPECT_EQ(x[0].responseBytes, 12u);
    EXPECT_TRUE(x[0].ended);
    EXPECT_EQ(x[1].requestBytes, 100000u);
    EXPECT_TRUE(x[1].ended) << x[1].failed;
    EXPECT_FALSE(w.closed);
  }
}

TEST(Http2Relay, TwentyParallelStreamsEachCompleteAsTheirOwnExchange) {
  CRelayWire w;
  // The path /i gets 1000 + 997·i bytes, so every stream has its own size, from 1000 for /0 to
  // 19943 for /19.
  w.origin.reply = [](const Seen& s) { return Sized(1000 + 997 * std::stoul(s.Field(":path").substr(1))); };
  std::vector<int32_t> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(w.client.Request("GET", "/" + std::to_string(i)));
  w.Run();

  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(w.client.streams[ids[i]].bodySize, 1000 + 997u * i);
    EXPECT_EQ(w.client.streams[ids[i]].closeCode, NGHTTP2_NO_ERROR);
  }
  ASSERT_EQ(w.ExchangeCount(), 20u);
  for (const Told& t : w.Exchanges()) EXPECT_TRUE(t.ended) << t.url << t.failed;
  // Once every stream has ended, the relay holds no stream state.
  EXPECT_EQ(w.relay.OpenStreams(), 0u);
}

// A slow client's window holds the origin back: the relay keeps no more than
// a window and a bounded output, while a small stream still goes through.
TEST(Http2Relay, LargeDownloadToASlowReaderStaysBounded) {
  // The client gives a 16384-byte window and reads only what ReadSlowly allows.
  CRelayWire w(true, 16384);
  w.client.slow = true;
  constexpr std::size_t kSize = 8 << 20;
  w.origin.reply = [](const Seen& s) { return s.Field(":path") == "/big" ? Sized(kSize) : Text("small"); };
  const int32_t big = w.client.Request("GET", "/big");
  w.Run();
  w.client.ReadSlowly(8192);
  w.Run();
  const int32_t small = w.client.Request("GET", "/small");
  w.Run();
  // The small stream's bytes pass the stalled download: both share the connection window the client reads.
  for (int i = 0; i < 4 && w.client.streams[small].body != "small"; ++i) {
    w.client.ReadSlowly(8192);
    w.Run();
  }
  EXPECT_EQ(w.client.streams[small].body, "small");
  for (int i = 0; i < 100000 && !w.client.streams[big].closed; ++i) {
    w.client.ReadSlowly(16384);
    w.Run();
  }
  EXPECT_EQ(w.client.streams[big].bodySize, kSize);
  // The limit is 256 KiB plus, for each side, kMaxPending, one 16384-byte window and a 9-byte
  // frame header. With a 64 KiB kMaxPending, the limit would be 262144 + 2 × 81929.
  const std::size_t bound = (256 << 10) + 2 * (CHttp2Relay::kMaxPending + 16384 + 9);
  EXPECT_LE(w.maxBuffered, bound);
  EXPECT_GT(w.maxBuffered, 0u);
  EXPECT_EQ(w.Exchanges()[0].responseBytes, kSize);
  EXPECT_TRUE(w.Exchanges()[0].ended);
}

// The same the other way: an origin that reads an upload slowly holds the client back.
TEST(Http2Relay, LargeUploadToASlowOriginStaysBounded) {
  // Here the origin gives the small window and reads slowly, so the relay must hold back the
  // client's upload.
  CRelayWire w(true, 0, 16384);
  w.origin.slow = true;
  constexpr std::size_t kSize = 4 << 20;
  const int32_t id = w.client.Request("PUT", "/big", std::string(kSize, 'u'));
  w.Run();
  for (int i = 0; i < 100000 && !w.client.streams[id].closed; ++i) {
    w.origin.ReadSlowly(16384);
    w.Run();
  }
  EXPECT_EQ(w.origin.streams[1].bodySize, kSize);
  EXPECT_EQ(w.client.streams[id].body, "hello /big");
  EXPECT_LE(w.maxBuffered, (256u << 10) + 2 * (CHttp2Relay::kMaxPending + 16384 + 9));
  EXPECT_EQ(w.Exchanges()[0].requestBytes, kSize);
  EXPECT_TRUE(w.Exchanges()[0].ended);
}

TEST(Http2Relay, TrailersAndInterimResponsesReachTheClient) {
  CRelayWire w;
  w.origin.reply = [](const Seen&) { return Held(); };
  // A gRPC-style call: five zero bytes of body, and te: trailers, which HTTP/2 allows.
  const int32_t id = w.client.Request("POST", "/pkg.Svc/Call", std::string(5, 0),
                                      {{"content-type", "application/grpc"}, {"te", "trailers"}});
  w.Run();
  ASSERT_EQ(w.origin.held.size(), 1u);
  // The 103 goes out before the final answer, and the client must see it in interim only.
  w.origin.Interim(w.origin.held[0], "103");
  w.origin.Answer(w.origin.held[0], Text(std::string(5, 0), {{"grpc-status", "0"}, {"grpc-message", "ok"}}));
  w.Run();

  const Seen& got = w.client.streams[id];
  EXPECT_EQ(got.interim, std::vector<std::string>{"103"});
  EXPECT_EQ(got.Field(":status"), "200");
  EXPECT_EQ(got.trailers, (Headers{{"grpc-status", "0"}, {"grpc-message", "ok"}}));
  ASSERT_EQ(w.ExchangeCount(), 1u);
  const Told t = w.Exchanges()[0];
  EXPECT_EQ(t.status, "200");
  EXPECT_TRUE(t.ended);
  // Trailers are told as "name: value\r\n" lines in the order they were sent.
  EXPECT_EQ(t.trailers, "grpc-status: 0\r\ngrpc-message: ok\r\n");
}

TEST(Http2Relay, AResetStreamFailsItsExchangeAloneAndResetsThePeer) {
  struct Case {
    bool byClient;
    uint32_t code;
    const char* reason;
  };
  // One case resets from the client side and one from the origin side, and each expects its own
  // failure reason.
  for (const Case c : {Case{true, NGHTTP2_CANCEL, "the stream was reset by the client: CANCEL"},
                       Case{false, NGHTTP2_REFUSED_STREAM, "the stream was reset by the server: REFUSED_STREAM"}}) {
    SCOPED_TRACE(c.reason);
    CRelayWire w;
    w.origin.reply = [](const Seen&) { return Held(); };
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(w.client.Request("GET", "/" + std::to_string(i)));
    w.Run();
    ASSERT_EQ(w.origin.held.size(), 3u);
    // Only the middle of three held streams is reset. The other two are answered afterwards and
    // must still end normally.
    if (c.byClient)
      nghttp2_submit_rst_stream(w.client.session, NGHTTP2_FLAG_NONE, ids[1], c.code);
    else
      nghttp2_submit_rst_stream(w.origin.session, NGHTTP2_FLAG_NONE, w.origin.held[1], c.code);
    w.Run();
    for (int i : {0, 2}) w.origin.Answer(w.origin.held[i], Text("fine"));
    w.Run();

    // The other end of the reset stream was reset with the same code.
    if (c.byClient)
      EXPECT_EQ(w.origin.streams[w.origin.held[1]].resetCode, c.code);
    else
      EXPECT_EQ(w.client.streams[ids[1]].resetCode, c.code);
    EXPECT_EQ(w.client.streams[ids[0]].body, "fine");
    EXPECT_EQ(w.client.streams[ids[2]].body, "fine");
    auto x = w.Exchanges();
    ASSERT_EQ(x.size(), 3u);
    EXPECT_TRUE(x[0].ended);
    EXPECT_EQ(x[1].failed, c.reason);
    EXPECT_FALSE(x[1].ended);
    EXPECT_TRUE(x[2].ended);
    EXPECT_FALSE(w.closed);
  }
}

TEST(Http2Relay, OriginGoawayFailsTheStreamsItDidNotTake) {
  CRelayWire w;
  w.origin.reply = [](const Seen&) { return Held(); };
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(w.client.Request("GET", "/" + std::to_string(i)));
  w.Run();
  ASSERT_EQ(w.origin.held.size(), 3u);
  // The GOAWAY names held[0] as the last stream taken, so the two later streams were never
  // processed by the origin.
  nghttp2_submit_goaway(w.origin.session, NGHTTP2_FLAG_NONE, w.origin.held[0], NGHTTP2_NO_ERROR, nullptr, 0);
  w.origin.Answer(w.origin.held[0], Text("taken"));
  w.Run();

  EXPECT_EQ(w.client.streams[ids[0]].body, "taken");
  // The relay closes each untaken stream toward the client with REFUSED_STREAM.
  for (int i : {1, 2}) EXPECT_EQ(w.client.streams[ids[i]].closeCode, NGHTTP2_REFUSED_STREAM);
  EXPECT_GE(w.client.goawayLast, ids[0]);  // the client opens nothing more here
  auto x = w.Exchanges();
  ASSERT_EQ(x.size(), 3u);
  EXPECT_TRUE(x[0].ended);
  for (int i : {1, 2}) EXPECT_EQ(x[i].failed, "the server went away before taking the stream: NO_ERROR");
}

// A DATA frame on stream 0 breaks the protocol; a peer's protocol error or
// its close ends the connection: what is open fails, the client hears a GOAWAY.
TEST(Http2Relay, APeerProtocolErrorOrCloseEndsTheConnection) {
  // Nine zero bytes form a frame header with length 0, type DATA and stream 0, which HTTP/2
  // forbids.
  const std::string dataOnStream0("\0\0\0\0\0\0\0\0\0", 9);
  struct Case {
    Side side;
    bool close;
    uint32_t goaway;
    const char* reason;
  };
  // A client error is answered to the client with PROTOCOL_ERROR. An origin error reaches the
  // client as INTERNAL_ERROR. An origin close gives NO_ERROR. In each case both open exchanges
  // fail with the case's reason.
  for (const Case& c : {Case{Side::Client, false, NGHTTP2_PROTOCOL_ERROR, "the client broke HTTP/2: PROTOCOL_ERROR"},
                        Case{Side::Origin, false, NGHTTP2_INTERNAL_ERROR, "the server broke HTTP/2: PROTOCOL_ERROR"},
                        Case{Side::Origin, true, NGHTTP2_NO_ERROR,
                             "the server closed the connection before the response was complete"}}) {
    SCOPED_TRACE(c.reason);
    CRelayWire w;
    w.origin.reply = [](const Seen&) { return Held(); };
    w.client.Request("GET", "/open");
    w.client.Request("GET", "/open/too");
    w.Run();
    if (c.close)
      w.relay.Closed(c.side, {});
    else
      w.relay.Read(c.side, dataOnStream0);
    w.Run();

    EXPECT_TRUE(w.closed);
    EXPECT_EQ(w.client.goawayCode, c.goaway);
    EXPECT_GE(w.client.goawayLast, 0);
    ASSERT_EQ(w.ExchangeCount(), 2u);
    for (const Told& t : w.Exchanges()) EXPECT_EQ(t.failed, c.reason);
  }
}

// Requests that break HTTP/2's rules are refused by the client's session before they are one.
TEST(Http2Relay, MalformedRequestsAreRefusedAndNotRelayed) {
  struct Case {
    const char* what;
    Headers extra;
    const char* authority;
  };
  // Each case breaks one HTTP/2 request rule: a missing :authority, a connection-specific field,
  // or te with any value other than "trailers".
  for (const Case& c :
       {Case{"no authority", {}, ""}, Case{"connection field", {{"connection", "keep-alive"}}, "a.test"},
        Case{"te other than trailers", {{"te", "gzip"}}, "a.test"}}) {
    SCOPED_TRACE(c.what);
    CRelayWire w;
    const int32_t bad = w.client.Request("GET", "/x", {}, c.extra, c.authority);
    const int32_t good = w.client.Request("GET", "/y", {}, {}, "a.test");
    w.Run();
    // The client's own session rejects the bad stream, so only the good request reaches the origin
    // and becomes an exchange.
    EXPECT_EQ(w.client.streams[bad].closeCode, NGHTTP2_PROTOCOL_ERROR);
    EXPECT_EQ(w.client.streams[good].body, "hello /y");
    EXPECT_EQ(w.origin.streams.size(), 1u);
    ASSERT_EQ(w.ExchangeCount(), 1u);
    EXPECT_EQ(w.Exchanges()[0].url, "https://a.test/y");
  }
}

TEST(Http2Relay, WatchdogFailsAStalledStreamAndClosesAnIdleConnection) {
  for (bool open : {true, false}) {
    SCOPED_TRACE(open);
    CRelayWire w;
    w.origin.reply = [](const Seen&) { return Held(); };
    if (open) w.client.Request("GET", "/stalled");
    w.Run();
    // The timeout lies between 100 and 140 seconds without data: after 100s nothing is closed, and
    // by 140s the connection is. With a stream open, that stream's exchange fails with the
    // two-minute reason. With no stream, the idle connection is closed.
    w.Advance(100s);
    EXPECT_FALSE(w.closed);
    w.Advance(40s);
    EXPECT_TRUE(w.closed);
    if (open) {
      EXPECT_EQ(w.Exchanges()[0].failed, "timed out: no data for 2 minutes");
    }
  }
}

}  // namespace
