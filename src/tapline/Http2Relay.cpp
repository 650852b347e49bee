/*
 * Bridges a client's HTTP/2 connection and an origin's by feeding each side's bytes into its own
 * in-memory nghttp2 session and handling the callbacks that Callbacks forwards. A client HEADERS
 * block creates a Stream, which submits a matching request on the origin session and records an
 * exchange; m_byOrigin maps origin ids back to client ids, so every lookup goes through StreamOf.
 * Body bytes wait in a Flow until the other session's ReadBody frames them, and only then are they
 * consumed from the sender's window. Each input ends with Pump, which drains both sessions into
 * Output buffers, hands at most one write per side to m_actions, and decides when the connection
 * closes.
 */
#include "tapline/Http2Relay.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>

#include "tapline/Http2Frames.h"

namespace tapline {

namespace {

// The view borrows nghttp2's buffer, so OnHeader and OnData copy the bytes before the callback
// returns.
std::string_view Text(const uint8_t* p, std::size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// nghttp2_nv takes non-const pointers, hence the const_cast; the entries point into the strings of
// fields, so fields must stay unchanged while the array is in use.
std::vector<nghttp2_nv> NameValues(const h2::Fields& fields) {
  std::vector<nghttp2_nv> nva;
  nva.reserve(fields.size());
  for (const CHeaderField& f : fields) {
    nva.push_back({reinterpret_cast<uint8_t*>(const_cast<char*>(f.name.data())),
                   reinterpret_cast<uint8_t*>(const_cast<char*>(f.value.data())), f.name.size(), f.value.size(),
                   NGHTTP2_NV_FLAG_NONE});
  }
  return nva;
}

}  // namespace

// nghttp2 calls back into the relay; which session called tells the side.
struct CHttp2Relay::Callbacks {
  static CHttp2Relay& Relay(void* user) { return *static_cast<CHttp2Relay*>(user); }
  static Side SideOf(nghttp2_session* session, void* user) {
    // Both sessions share one callback set with this as user data, so comparing the session
    // pointer is the only way to tell the sides apart.
    return session == Relay(user).m_client ? Side::Client : Side::Origin;
  }
  static int BeginHeaders(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
    Relay(user).OnBeginHeaders(SideOf(session, user), frame->hd.stream_id);
    return 0;
  }
  static int Header(nghttp2_session* session, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                    const uint8_t* value, size_t valuelen, uint8_t, void* user) {
    Relay(user).OnHeader(SideOf(session, user), frame->hd.stream_id, Text(name, namelen), Text(value, valuelen));
    return 0;
  }
  static int FrameRecv(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
    CHttp2Relay& relay = Relay(user);
    const Side side = SideOf(session, user);
    const int32_t id = frame->hd.stream_id;
    const bool endStream = frame->hd.flags & NGHTTP2_FLAG_END_STREAM;
    switch (frame->hd.type) {
      case NGHTTP2_HEADERS:
        relay.OnHeadersDone(side, id, endStream);
        break;
      // The DATA payload already arrived through DataChunk; only the end flag is handled here.
      case NGHTTP2_DATA:
        if (endStream) relay.OnEndStream(side, id);
        break;
      case NGHTTP2_RST_STREAM:
        relay.OnReset(side, id, frame->rst_stream.error_code);
        break;
      case NGHTTP2_GOAWAY:
        relay.OnGoaway(side, frame->goaway.last_stream_id, frame->goaway.error_code);
        break;
      default:
        break;
    }
    return 0;
  }
  static int DataChunk(nghttp2_session* session, uint8_t, int32_t id, const uint8_t* data, size_t len, void* user) {
    Relay(user).OnData(SideOf(session, user), id, Text(data, len));
    return 0;
  }
  static int StreamClose(nghttp2_session* session, int32_t id, uint32_t code, void* user) {
    Relay(user).OnStreamClose(SideOf(session, user), id, code);
    return 0;
  }
  static int FrameSend(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
    // A GOAWAY with NO_ERROR is a graceful one sent by OnGoaway, Closed or Tick, so it is not
    // treated as a protocol failure.
    if (frame->hd.type == NGHTTP2_GOAWAY && frame->goaway.error_code != NGHTTP2_NO_ERROR)
      Relay(user).OnGoawaySent(SideOf(session, user), frame->goaway.error_code);
    return 0;
  }
  static ssize_t ReadBody(nghttp2_session* session, int32_t id, uint8_t* buf, size_t length, uint32_t* flags,
                          nghttp2_data_source*, void* user) {
    return Relay(user).ReadBody(SideOf(session, user), id, buf, length, flags);
  }
};

namespace {

// The source is left empty: ReadBody finds the stream by session and id instead.
nghttp2_data_provider BodyProvider() {
  nghttp2_data_provider provider{};
  provider.read_callback = &CHttp2Relay::Callbacks::ReadBody;
  return provider;
}

}  // namespace

CHttp2Relay::CHttp2Relay(Config config, const EmitEvent& emit, std::atomic<uint32_t>& nextId, Identity identity)
    : m_config(std::move(config)),
      m_emit(emit),
      m_nextId(nextId),
      m_identity(std::move(identity)),
      m_clock(std::chrono::seconds(0)) {
  nghttp2_session_callbacks* cb = nullptr;
  nghttp2_session_callbacks_new(&cb);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cb, &Callbacks::BeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(cb, &Callbacks::Header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cb, &Callbacks::FrameRecv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, &Callbacks::DataChunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(cb, &Callbacks::StreamClose);
  nghttp2_session_callbacks_set_on_frame_send_callback(cb, &Callbacks::FrameSend);
  nghttp2_option* option = nullptr;
  nghttp2_option_new(&option);
  // Windows open again only as far as the other side has taken the bytes.
  nghttp2_option_set_no_auto_window_update(option, 1);
  // The client is served by a server session and the origin is reached through a client session,
  // each with the relay as user data.
  nghttp2_session_server_new2(&m_client, cb, this, option);
  nghttp2_session_client_new2(&m_origin, cb, this, option);
  nghttp2_option_del(option);
  // The sessions keep their own copies, so the callback set and option are freed here.
  nghttp2_session_callbacks_del(cb);
}

CHttp2Relay::~CHttp2Relay() {
  nghttp2_session_del(m_client);
  nghttp2_session_del(m_origin);
}

// ---- inputs ----

void CHttp2Relay::Start() {
  m_clock.Start(m_config.now());
  m_clock.DisarmHeader();
  const nghttp2_settings_entry toClient[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, m_config.maxStreams},
                                             {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, m_config.streamWindow}};
  // Push is switched off so the origin opens no streams of its own, which would have no client
  // stream to map to.
  const nghttp2_settings_entry toOrigin[] = {{NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
                                             {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, m_config.streamWindow}};
  nghttp2_submit_settings(m_client, NGHTTP2_FLAG_NONE, toClient, std::size(toClient));
  nghttp2_submit_settings(m_origin, NGHTTP2_FLAG_NONE, toOrigin, std::size(toOrigin));
  // Stream 0 is the connection window, raised from the default to connectionWindow on both
  // sessions.
  for (nghttp2_session* session : {m_client, m_origin})
    nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0,
                                          static_cast<int32_t>(m_config.connectionWindow));
  // Pump turns the submitted settings into the first writes.
  Pump();
}

void CHttp2Relay::Read(Side side, std::string_view bytes) {
  if (m_bClosed) return;
  Touch();
  const auto rv =
      nghttp2_session_mem_recv(SessionOf(side), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // A negative result is fatal for that session. A client fault fails every stream and closes once
  // the client session's own output is written; an origin fault sends the client a GOAWAY with
  // INTERNAL_ERROR.
  if (rv < 0) {
    const std::string reason =
        "the " + std::string(SideName(side)) + " broke HTTP/2: " + nghttp2_strerror(static_cast<int>(rv));
    if (side == Side::Client) {
      FailAll(reason);
      End();
    } else {
      Finish(reason, NGHTTP2_INTERNAL_ERROR);
    }
  }
  // Pump runs even after a failure, so a queued GOAWAY still goes out and the close is decided.
  Pump();
}

void CHttp2Relay::Written(Side side, std::string_view error) {
  if (m_bClosed) return;
  if (!error.empty()) return Closed(side, error);
  Touch();
  Output& out = OutputOf(side);
  // Clearing busy lets the next Pump hand over whatever has built up in pending.
  out.busy = false;
  out.writing.clear();
  Pump();
}

void CHttp2Relay::Closed(Side side, std::string_view error) {
  if (m_bClosed) return;
  std::string reason =
      side == Side::Client ? "the client closed the connection" : std::string(failure::kServerClosedInsideResponse);
  if (!error.empty()) reason.append(": ").append(error);
  if (side == Side::Origin) {  // the client hears of it before its connection closes
    Finish(reason, NGHTTP2_NO_ERROR);
    return Pump();
  }
  // Nothing more can reach a closed client, so Close is pushed at once instead of waiting for
  // writes.
  FailAll(reason);
  m_bClosed = true;
  m_actions.Push({.kind = CProxyAction::Kind::Close});
}

void CHttp2Relay::Tick() {
  if (m_bClosed) return;
  // The open flag is true while any stream's exchange is still open.
  const bool open =
      std::any_of(m_streams.begin(), m_streams.end(), [](const auto& s) { return s.second->exchange.IsOpen(); });
  switch (m_clock.Tick(m_config.now(), {open, false, m_bEnding})) {
    case CConnectionClock::Action::TimedOut:
      Finish("timed out: no data for 2 minutes", NGHTTP2_NO_ERROR);
      break;
    case CConnectionClock::Action::Close:
      // An empty reason makes Finish fail no streams; it only says goodbye to the client.
      Finish({}, NGHTTP2_NO_ERROR);
      break;
    default:
      break;
  }
  Pump();
}

// ---- answers ----

bool CHttp2Relay::NextAction(CProxyAction& out) { return m_actions.Next(out); }

std::size_t CHttp2Relay::Buffered() const {
  std::size_t n =
      m_toClient.pending.size() + m_toClient.writing.size() + m_toOrigin.pending.size() + m_toOrigin.writing.size();
  // Bytes already framed (taken) no longer count; only Held is added per direction.
  for (const auto& [id, s] : m_streams) n += s->up.Held() + s->down.Held();
  return n;
}

// ---- streams ----

CHttp2Relay::Stream* CHttp2Relay::StreamOf(Side side, int32_t id) const {
  // Origin ids are first translated through m_byOrigin. An unknown id, or a stream already
  // forgotten, gives null, so late callbacks for it are ignored.
  if (side == Side::Origin) {
    auto o = m_byOrigin.find(id);
    if (o == m_byOrigin.end()) return nullptr;
    id = o->second;
  }
  auto it = m_streams.find(id);
  return it == m_streams.end() ? nullptr : it->second.get();
}

void CHttp2Relay::OnBeginHeaders(Side side, int32_t id) {
  // Only client HEADERS create a Stream; origin headers for an unmapped id fall through StreamOf
  // as null and are dropped.
  if (side == Side::Client && !m_streams.contains(id)) {
    auto s = std::make_unique<Stream>();
    s->client = id;
    m_streams.emplace(id, std::move(s));
  }
  // Clearing stops a new block, such as trailers or the final response after a 1xx, from appending
  // to the previous one.
  if (Stream* s = StreamOf(side, id)) s->fields.clear();
}

void CHttp2Relay::OnHeader(Side side, int32_t id, std::string_view name, std::string_view value) {
  if (Stream* s = StreamOf(side, id)) s->fields.push_back({std::string(name), std::string(value)});
}

void CHttp2Relay::OnHeadersDone(Side side, int32_t id, bool endStream) {
  Stream* s = StreamOf(side, id);
  if (!s) return;
  // The first client block is the request. Origin blocks count as response headers until a final
  // status sets answered, so each interim 1xx passes through OnResponseHeaders. Later blocks are
  // trailers.
  const bool first = side == Side::Client ? !s->opened : !s->answered;
  if (first) return side == Side::Client ? OnRequest(*s, endStream) : OnResponseHeaders(*s, endStream);
  // Trailers: they go on once the body has.
  Flow& flow = side == Side::Client ? s->up : s->down;
  // Trailers wait in the flow until ReadBody reaches its end, so they follow the body.
  flow.trailers = std::move(s->fields);
  // Trailers carrying END_STREAM end the flow here, because FrameRecv passes HEADERS only to
  // OnHeadersDone.
  if (endStream) OnEndStream(side, id);
}

void CHttp2Relay::OnRequest(Stream& s, bool endStream) {
  s.opened = true;
  const h2::Fields& fields = s.fields;
  const CClientIdentity none;
  // With no identity callback, the exchange opens with an empty CClientIdentity.
  const CClientIdentity& who = m_identity ? m_identity() : none;
  const std::string_view method = h2::FieldValue(fields, ":method");
  // A CONNECT's URL is its authority alone, as over HTTP/1.
  const bool connect = method == "CONNECT";
  const std::string url = h2::RequestUrl(fields, m_config.authority, m_config.tls);
  s.exchange = CExchange(m_emit, m_nextId.fetch_add(1));
  s.exchange.Open({who.user, who.program, url, h2::RequestText(fields), method == "HEAD", connect});
  s.up.ended = endStream;
  const std::vector<nghttp2_nv> nva = NameValues(fields);
  const nghttp2_data_provider body = BodyProvider();
  // The client's fields, pseudo-fields included, go to the origin unchanged. Without END_STREAM
  // the body is pulled later through ReadBody.
  const int32_t origin =
      nghttp2_submit_request(m_origin, nullptr, nva.data(), nva.size(), endStream ? nullptr : &body, nullptr);
  // On refusal origin stays 0, so OnData discards the client's body and OnStreamClose forgets the
  // stream once the client side closes.
  if (origin < 0)
    return RefuseStream(s, std::string("the server takes no more streams: ") + nghttp2_strerror(origin),
                        NGHTTP2_REFUSED_STREAM);
  s.origin = origin;
  m_byOrigin[origin] = s.client;
}

void CHttp2Relay::OnResponseHeaders(Stream& s, bool endStream) {
  const std::string_view status = h2::FieldValue(s.fields, ":status");
  const std::vector<nghttp2_nv> nva = NameValues(s.fields);
  // A 1xx without END_STREAM is forwarded as plain HEADERS and answered stays false. For example,
  // "103" then "200" relays both, but only "200" is recorded.
  if (status.size() == 3 && status[0] == '1' && !endStream) {  // interim: relayed, no event
    nghttp2_submit_headers(m_client, NGHTTP2_FLAG_NONE, s.client, nullptr, nva.data(), nva.size(), nullptr);
    return;
  }
  s.answered = true;
  s.exchange.Answered(status, h2::ResponseText(s.fields));
  s.down.ended = endStream;
  const nghttp2_data_provider body = BodyProvider();
  nghttp2_submit_response(m_client, s.client, nva.data(), nva.size(), endStream ? nullptr : &body);
}

void CHttp2Relay::OnData(Side side, int32_t id, std::string_view bytes) {
  Stream* s = StreamOf(side, id);
  // Client bytes with no origin stream, or origin bytes after the client stream closed, are
  // consumed at once so the window is not held by bytes that will never be forwarded.
  if (!s || (side == Side::Client ? s->origin == 0 : s->clientClosed)) {
    nghttp2_session_consume(SessionOf(side), id, bytes.size());  // nowhere to go
    return;
  }
  if (side == Side::Client) {
    s->up.bytes.append(bytes);
    s->exchange.RequestBytes(bytes);
    // Resume wakes the other session's ReadBody, which may have deferred for lack of bytes.
    Resume(Side::Origin, *s);
  } else {
    s->down.bytes.append(bytes);
    s->exchange.ResponseBytes(bytes);
    Resume(Side::Client, *s);
  }
}

void CHttp2Relay::OnEndStream(Side side, int32_t id) {
  Stream* s = StreamOf(side, id);
  if (!s) return;
  (side == Side::Client ? s->up : s->down).ended = true;
  Resume(side == Side::Client ? Side::Origin : Side::Client, *s);
}

void CHttp2Relay::Resume(Side side, const Stream& s) {
  const int32_t id = side == Side::Client ? s.client : s.origin;
  // An id of 0 means the request never reached the origin, so there is nothing to resume.
  if (id > 0) nghttp2_session_resume_data(SessionOf(side), id);
}

// The front n bytes (at most); what was taken before is let go once it is half the buffer.
std::string_view CHttp2Relay::Flow::Take(std::size_t n) {
  // Consumed bytes are erased only once they make up at least half the buffer. With 100 bytes and
  // 60 taken, 60 are erased and reading restarts at 0, which avoids moving the string on every
  // call.
  if (taken > 0 && taken >= bytes.size() / 2) {
    bytes.erase(0, taken);
    taken = 0;
  }
  const std::string_view front = std::string_view(bytes).substr(taken, n);
  taken += front.size();
  return front;
}

// The session of side asks for the next bytes of a stream's body: what the
// other side sent, whose window opens by as much.
long CHttp2Relay::ReadBody(Side side, int32_t id, uint8_t* buf, std::size_t length, uint32_t* flags) {
  Stream* s = StreamOf(side, id);
  // A missing stream makes nghttp2 reset just that stream instead of failing the whole session.
  if (!s) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  const bool toOrigin = side == Side::Origin;
  Flow& flow = toOrigin ? s->up : s->down;
  const std::string_view chunk = flow.Take(length);
  const std::size_t n = chunk.size();
  std::memcpy(buf, chunk.data(), n);
  // The bytes are consumed on the other session, by exactly the amount framed. Automatic window
  // updates are off, so this is how the sender's window reopens.
  if (n > 0) nghttp2_session_consume(toOrigin ? m_client : m_origin, toOrigin ? s->client : s->origin, n);
  if (flow.Held() > 0) return static_cast<long>(n);
  // With nothing held and the body not ended, DEFERRED pauses the stream until Resume.
  if (!flow.ended) return n > 0 ? static_cast<long>(n) : long{NGHTTP2_ERR_DEFERRED};
  *flags |= NGHTTP2_DATA_FLAG_EOF;
  if (!flow.trailers.empty()) {
    const std::vector<nghttp2_nv> nva = NameValues(flow.trailers);
    // When the trailer submit succeeds, NO_END_STREAM leaves ending the stream to the trailer
    // HEADERS; otherwise this DATA frame ends it and the trailers are not sent.
    if (nghttp2_submit_trailer(SessionOf(side), id, nva.data(), nva.size()) == 0)
      *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
  }
  return static_cast<long>(n);
}

void CHttp2Relay::OnReset(Side side, int32_t id, uint32_t code) {
  Stream* s = StreamOf(side, id);
  if (!s) return;
  s->exchange.Fail("the stream was reset by the " + std::string(SideName(side)) + ": " + h2::ErrorCodeName(code));
  // A reset is passed to the other session with the same code, unless that stream is already
  // closed or was never opened.
  if (side == Side::Client && s->origin > 0 && !s->originClosed)
    nghttp2_submit_rst_stream(m_origin, NGHTTP2_FLAG_NONE, s->origin, code);
  if (side == Side::Origin && !s->clientClosed) nghttp2_submit_rst_stream(m_client, NGHTTP2_FLAG_NONE, s->client, code);
}

// The origin took no stream above last: those fail and the client may retry
// them elsewhere; the client opens no more here.
void CHttp2Relay::OnGoaway(Side side, int32_t last, uint32_t code) {
  if (side != Side::Origin) return;
  const std::string reason = "the server went away before taking the stream: " + h2::ErrorCodeName(code);
  for (auto& [id, s] : m_streams) {
    // A stream whose request was refused has origin 0, which is never above last, so it is skipped
    // here.
    if (s->origin <= last || s->clientClosed) continue;
    s->exchange.Fail(reason);
    nghttp2_submit_rst_stream(m_client, NGHTTP2_FLAG_NONE, s->client, NGHTTP2_REFUSED_STREAM);
  }
  // The graceful GOAWAY names the last client stream processed, so the client opens no new streams
  // on this connection.
  nghttp2_submit_goaway(m_client, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(m_client),
                        NGHTTP2_NO_ERROR, nullptr, 0);
}

void CHttp2Relay::OnStreamClose(Side side, int32_t id, uint32_t code) {
  Stream* s = StreamOf(side, id);
  if (!s) return;
  if (side == Side::Client) {
    s->clientClosed = true;
    // A stream ends cleanly only after a NO_ERROR close, a final response, an ended response body
    // and nothing left unframed; anything else fails the exchange.
    if (code == NGHTTP2_NO_ERROR && s->answered && s->down.ended && s->down.Held() == 0)
      s->exchange.End(h2::FieldLines(s->down.trailers));
    else
      s->exchange.Fail("the stream was closed: " + h2::ErrorCodeName(code));
    // The origin stream is stopped: NO_ERROR after a clean close, otherwise CANCEL.
    if (s->origin > 0 && !s->originClosed)
      nghttp2_submit_rst_stream(m_origin, NGHTTP2_FLAG_NONE, s->origin,
                                code == NGHTTP2_NO_ERROR ? NGHTTP2_NO_ERROR : NGHTTP2_CANCEL);
  } else {
    s->originClosed = true;
    m_byOrigin.erase(id);
    // A clean origin close leaves the client stream alone, so held response bytes can still be
    // framed to the client.
    if (code != NGHTTP2_NO_ERROR && !s->clientClosed) {
      s->exchange.Fail("the stream was reset by the server: " + h2::ErrorCodeName(code));
      nghttp2_submit_rst_stream(m_client, NGHTTP2_FLAG_NONE, s->client, code);
    }
  }
  // A stream is dropped only when both sides are done, or when the client is done and no origin
  // stream was ever opened.
  if (s->clientClosed && (s->originClosed || s->origin == 0)) Forget(*s);
}

// Bytes that will not be relayed still count as taken, or the connection's window would shrink for good.
void CHttp2Relay::Forget(Stream& s) {
  if (s.up.Held()) nghttp2_session_consume_connection(m_client, s.up.Held());
  if (s.down.Held()) nghttp2_session_consume_connection(m_origin, s.down.Held());
  if (s.origin > 0) m_byOrigin.erase(s.origin);
  // Erasing destroys the Stream, so s must not be used after Forget returns.
  m_streams.erase(s.client);
}

void CHttp2Relay::RefuseStream(Stream& s, std::string_view reason, uint32_t code) {
  s.exchange.Fail(reason);
  nghttp2_submit_rst_stream(m_client, NGHTTP2_FLAG_NONE, s.client, code);
}

// Our session answered the peer's protocol error with GOAWAY: the connection is over.
void CHttp2Relay::OnGoawaySent(Side side, uint32_t code) {
  if (m_bEnding) return;  // our own farewell
  const std::string reason = "the " + std::string(SideName(side)) + " broke HTTP/2: " + h2::ErrorCodeName(code);
  // An origin fault is reported to the client with INTERNAL_ERROR. For a client fault, its session
  // has already sent the GOAWAY, so the relay only ends.
  if (side == Side::Origin) return Finish(reason, NGHTTP2_INTERNAL_ERROR);
  FailAll(reason);
  End();
}

// What is open fails with reason; the client is told with a GOAWAY of code,
// and the connection closes once that is written.
void CHttp2Relay::Finish(std::string_view reason, uint32_t code) {
  if (!reason.empty()) FailAll(reason);
  // A later call only fails the streams that are still open; the GOAWAY is submitted once.
  if (m_bEnding) return;
  End();
  nghttp2_session_terminate_session(m_client, code);
}

void CHttp2Relay::FailAll(std::string_view reason) {
  for (auto& [id, s] : m_streams) s->exchange.Fail(reason);
}

// ---- output ----

void CHttp2Relay::Pump() {
  // Producing on one session can queue output on the other, for example when ReadBody consumes
  // bytes and a window update follows. Rounds repeat until pending stops growing, up to eight of
  // them.
  for (int round = 0; round < 8 && !m_bClosed; ++round) {
    const std::size_t before = m_toClient.pending.size() + m_toOrigin.pending.size();
    Produce(Side::Client);
    Produce(Side::Origin);
    if (m_toClient.pending.size() + m_toOrigin.pending.size() == before) break;
  }
  for (Side side : {Side::Client, Side::Origin}) {
    Output& out = OutputOf(side);
    if (out.busy || out.pending.empty()) continue;
    // Swapping hands the bytes to writing, where they stay until Written clears them, and leaves
    // pending empty for new output.
    out.writing.swap(out.pending);
    out.busy = true;
    m_actions.Push(
        {.kind = side == Side::Client ? CProxyAction::Kind::WriteClient : CProxyAction::Kind::WriteUpstream,
         .bytes = out.writing});
  }
  // A session that will neither read nor write more ends the connection, once what it said is out.
  const bool clientDone = !nghttp2_session_want_read(m_client) && !nghttp2_session_want_write(m_client);
  const bool originDone = !nghttp2_session_want_read(m_origin) && !nghttp2_session_want_write(m_origin);
  // An origin session that is done ends the connection only once no streams remain, so client
  // streams can still drain their held response bytes.
  if (clientDone || (originDone && m_streams.empty())) m_bEnding = true;
  // The close waits until no write to either side is in flight.
  if (m_bEnding && !m_bClosed && !m_toClient.busy && !m_toOrigin.busy) {
    m_bClosed = true;
    m_actions.Push({.kind = CProxyAction::Kind::Close});
  }
}

void CHttp2Relay::Produce(Side side) {
  Output& out = OutputOf(side);
  // Production stops once pending reaches kMaxPending; the last frame appended may go past it.
  while (out.pending.size() < kMaxPending) {
    const uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(SessionOf(side), &data);
    if (n <= 0) {
      // A send error is fatal, so the connection ends after what is already queued is written; a
      // zero result only means there is nothing more to send now.
      if (n < 0) End();
      return;
    }
    out.pending.append(Text(data, static_cast<std::size_t>(n)));
  }
}

}  // namespace tapline
