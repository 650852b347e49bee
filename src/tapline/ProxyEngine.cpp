#include "tapline/ProxyEngine.h"

#include <utility>

namespace tapline {
namespace {

const char* ReasonPhrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    default: return "Bad Gateway";
  }
}

std::string ReplyText(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size() + 1) +
         "\r\nConnection: close\r\n\r\n" + std::string(body) + "\n";
}

}  // namespace

CProxyEngine::CProxyEngine(Config config, const EmitEvent& emit, uint32_t id)
    : m_config(std::move(config)), m_clock(m_config.headerTimeout), m_nId(id), m_emit(emit) {}

void CProxyEngine::Start(bool identityKnown) {
  m_bIdentityKnown = identityKnown;
  m_clock.Start(m_config.now());
  ReadRequest();
}

void CProxyEngine::Identified(CClientIdentity identity) {
  m_identity = std::move(identity);
  m_identity.program = ProgramText(m_identity.program, CAPTURE_PROGRAM_SIZE);
  m_bIdentityKnown = true;
  if (m_bRelayWaitsForIdentity && !Gone()) {
    m_bRelayWaitsForIdentity = false;
    Do({.kind = CProxyAction::Kind::RelayHttp2, .bytes = m_reqIn, .host = m_strTunnelHost, .port = m_nTunnelPort});
  }
  if (m_bHeaderWaitsForIdentity && !Gone()) {
    m_bHeaderWaitsForIdentity = false;
    BeginExchange();
  }
}

// ---- actions ----

bool CProxyEngine::NextAction(CProxyAction& out) { return m_actions.Next(out); }

// Nothing is done after the connection closed.
void CProxyEngine::Do(CProxyAction action) {
  if (!m_bClosed) m_actions.Push(action);
}

void CProxyEngine::WriteClient(std::string_view bytes, std::string_view more, Written then) {
  m_afterClientWrite = then;
  Do({.kind = CProxyAction::Kind::WriteClient, .bytes = bytes, .more = more});
}

void CProxyEngine::WriteUpstream(std::string_view bytes, Written then) {
  m_afterUpstreamWrite = then;
  Do({.kind = CProxyAction::Kind::WriteUpstream, .bytes = bytes});
}

void CProxyEngine::ClientWritten(std::string_view error) {
  if (m_bClosed || !m_afterClientWrite) return;
  (this->*std::exchange(m_afterClientWrite, nullptr))(error);
}

void CProxyEngine::UpstreamWritten(std::string_view error) {
  if (m_bClosed || !m_afterUpstreamWrite) return;
  (this->*std::exchange(m_afterUpstreamWrite, nullptr))(error);
}

void CProxyEngine::ClientRead(std::string_view bytes) {
  if (m_bClosed) return;
  switch (m_eClientReadFor) {
    case ReadFor::Request: return OnRequestRead(bytes, nullptr);
    case ReadFor::TunnelStart: return OnTunnelStart(bytes, nullptr);
    case ReadFor::Relay: return OnRelayRead(false, bytes, nullptr);
  }
}

void CProxyEngine::ClientReadEnded(ReadEnd end) {
  if (m_bClosed) return;
  switch (m_eClientReadFor) {
    case ReadFor::Request: return OnRequestRead({}, &end);
    case ReadFor::TunnelStart: return OnTunnelStart({}, &end);
    case ReadFor::Relay: return OnRelayRead(false, {}, &end);
  }
}

// ---- request side ----

void CProxyEngine::ReadRequest() {
  if (m_eRequestOp != Op::None) return;  // the pending operation's completion goes on
  m_eRequestOp = Op::Reading;
  m_eClientReadFor = ReadFor::Request;
  Do({.kind = CProxyAction::Kind::ReadClient});
}

void CProxyEngine::OnRequestRead(std::string_view bytes, const ReadEnd* end) {
  m_eRequestOp = Op::None;
  Touch();
  if (end) m_bClientEnded = true;
  if (m_bLingering) {
    if (end) return Close();
    if (!m_bClientTls) ReadRequest();  // a TLS close reads on by itself
    return;
  }
  if (m_bFailing) return;
  if (end) return OnClientEnd(*end);
  m_reqIn = bytes;
  PumpRequest();
}

void CProxyEngine::PumpRequest() {
  // The next request waits until this exchange has ended.
  if (m_eRequestOp != Op::None || Gone() || (m_exchange.IsOpen() && m_bRequestDone)) return;
  if (m_bUploadStopped) {  // the rest of the request goes nowhere
    m_reqIn = {};
    return ReadRequest();
  }
  auto r = m_request.Consume(m_reqIn);
  switch (r.step) {
    case CHttpFramer::Step::NeedMore:
      m_reqIn.remove_prefix(r.used);
      if (!m_exchange.IsOpen() && !m_clock.HeaderArmed() && m_request.HasStarted()) m_clock.ArmHeader(m_config.now());
      return ReadRequest();
    case CHttpFramer::Step::Header:
      m_reqIn.remove_prefix(r.used);
      m_clock.DisarmHeader();
      return OnRequestHeader();
    case CHttpFramer::Step::Body: {
      std::string_view block = m_reqIn.substr(0, r.used);
      m_reqIn.remove_prefix(r.used);
      m_exchange.RequestBytes(block);
      return SendUpstream(block, &CProxyEngine::PumpRequest);
    }
    case CHttpFramer::Step::End: m_bRequestDone = true; return;
    case CHttpFramer::Step::Error:
      if (m_exchange.IsOpen()) return Fail("malformed request from the client: " + m_request.Error());
      return Reject(400, m_request.Error());
  }
}

void CProxyEngine::OnClientEnd(ReadEnd end) {
  if (m_bUploadStopped) return;  // the answer is on its way; nothing more to read
  if (end == ReadEnd::Eof || end == ReadEnd::Truncated) {
    auto r = m_request.Finish();
    if (r.step == CHttpFramer::Step::NeedMore && !m_exchange.IsOpen()) return Close();
    if (r.step == CHttpFramer::Step::End) {
      m_bRequestDone = true;
      return;
    }
  }
  if (m_exchange.IsOpen()) return Fail(std::string(failure::kClientClosedInsideRequest));
  Close();
}

void CProxyEngine::OnRequestHeader() {
  std::string error;
  bool connect = m_request.IsConnect() && !m_bIntercepted;
  bool ok = m_bIntercepted ? MakeInterceptedRequest(m_request, m_strTunnelHost, m_nTunnelPort, m_bInsideTls, m_target,
                                                     error)
            : connect      ? MakeTunnelRequest(m_request, m_target, error)
                           : MakeUpstreamRequest(m_request, m_target, error);
  if (!ok) return Reject(400, error);
  if (connect && Intercepts(m_target.host)) return InterceptTunnel();
  m_bTunnel = connect;
  m_bKeepClient = m_request.KeepAlive();
  m_bClientHttp10 = m_request.IsHttp10OrOlder();
  StartExchange();
}

// The exchange's first event names the client's user and program.
void CProxyEngine::StartExchange() {
  if (!m_bIdentityKnown) {
    m_bHeaderWaitsForIdentity = true;  // resumed by Identified
    return;
  }
  BeginExchange();
}

void CProxyEngine::BeginExchange() {
  m_exchange = CExchange(m_emit, m_nId);
  m_bRequestDone = false;
  m_bUploadStopped = false;
  m_strUploadError.clear();
  m_bSentToClient = false;
  m_exchange.Open({m_identity.user, m_identity.program, m_target.url, m_target.header, m_request.IsHead(), m_bTunnel});
  m_exchange.PrepareResponse(m_response);
  ConnectUpstream();
}

// The server will not take the rest of the request: its answer (or failure)
// ends the exchange, and the client connection closes after it.
void CProxyEngine::StopUpload(const std::string& reason) {
  m_bUploadStopped = true;
  m_bKeepClient = false;
  if (m_strUploadError.empty()) m_strUploadError = reason;
}

// ---- upstream connection ----

// A kept-alive upstream to the same origin, in the same TLS state, serves the
// next request if the connection finds it still idle.
void CProxyEngine::ConnectUpstream() {
  std::string key = m_target.host + ":" + std::to_string(m_target.port);
  bool same = m_bUpstreamOpen && key == m_strUpstreamKey && m_bUpstreamTls == m_bInsideTls;
  // Opened ahead of the client's TLS, it is not idle to look at (TLS 1.3
  // session tickets wait unread on it) but serves all the same.
  if (!m_bTunnel && same && std::exchange(m_bUpstreamUnused, false)) return UpstreamReused();
  if (!m_bTunnel && same) {
    return Do({.kind = CProxyAction::Kind::OpenUpstream, .host = m_target.host, .port = m_target.port, .reuse = true});
  }
  OpenFreshUpstream();
}

void CProxyEngine::OpenFreshUpstream() {
  CloseUpstream();
  m_strUpstreamKey = m_target.host + ":" + std::to_string(m_target.port);
  Do({.kind = CProxyAction::Kind::OpenUpstream, .host = m_target.host, .port = m_target.port});
}

void CProxyEngine::UpstreamReused() {
  if (Gone()) return;
  SendUpstream(m_target.header, &CProxyEngine::OnRequestHeaderSent);
}

void CProxyEngine::UpstreamStale() {
  if (Gone()) return;
  OpenFreshUpstream();
}

void CProxyEngine::UpstreamConnected() {
  if (Gone()) return;
  Touch();
  if (m_bPriorKnowledge) {
    m_bUpstreamOpen = true;
    return RelayHttp2();
  }
  if (!m_bInsideTls) return OnUpstreamReady();
  m_bUpstreamTls = true;
  Do({.kind = CProxyAction::Kind::StartOriginTls, .host = m_strTlsName, .h2 = m_bOriginFirst});
}

// Opened ahead of the client's TLS, the upstream waits for the first request.
void CProxyEngine::OriginTlsReady(bool h2) {
  if (Gone()) return;
  Touch();
  if (!std::exchange(m_bOriginFirst, false)) return OnUpstreamReady();
  m_bUpstreamOpen = true;
  m_bUpstreamUnused = true;
  m_bOriginH2 = h2;
  AcceptTls(h2);
}

// An origin asked for ahead of the client fails each request in turn, inside the client's TLS.
void CProxyEngine::UpstreamFailed(const std::string& reason, int status) {
  if (Gone()) return;
  Touch();
  if (std::exchange(m_bOriginFirst, false)) {
    CloseUpstream();
    return AcceptTls();
  }
  Fail(reason, status);
}

void CProxyEngine::OnUpstreamReady() {
  m_bUpstreamOpen = true;
  m_respIn = {};
  if (m_bTunnel) return StartTunnel();
  SendUpstream(m_target.header, &CProxyEngine::OnRequestHeaderSent);
}

// Once the header is out, the response is read and the request body goes on.
void CProxyEngine::OnRequestHeaderSent() {
  PumpRequest();
  PumpResponse();
}

// Writes on the request side, then takes the step then.
void CProxyEngine::SendUpstream(std::string_view bytes, Step then) {
  m_eRequestOp = Op::Writing;
  m_afterUpstreamSent = then;
  WriteUpstream(bytes, &CProxyEngine::AfterUpstreamWrite);
}

void CProxyEngine::AfterUpstreamWrite(std::string_view error) {
  m_eRequestOp = Op::None;
  if (Gone()) return;
  Touch();
  if (!error.empty()) return OnUpstreamWriteFailed(error);
  (this->*m_afterUpstreamSent)();
}

// The server may have answered and closed before taking the whole request:
// its response, if any, is what the client gets.
void CProxyEngine::OnUpstreamWriteFailed(std::string_view error) {
  StopUpload("sending the request to the server failed: " + std::string(error));
  PumpResponse();  // starts reading when only the header was being sent
  PumpRequest();
}

// ---- failures and closing ----

void CProxyEngine::Fail(const std::string& reason, int status) {
  if (Gone()) return;
  CloseUpstream();
  m_exchange.Fail(reason);
  // A relayed tunnel we answered already has no room for a reply of ours.
  if (m_bSentToClient || (m_bTunnel && m_bConnectAnswered)) return Close();
  Reject(status, reason);
}

// A reply of our own, then the connection closes.
void CProxyEngine::Reject(int status, const std::string& reason) {
  m_bFailing = true;
  m_strReplyText = ReplyText(status, reason);
  WriteClient(m_strReplyText, {}, &CProxyEngine::AfterReject);
}

void CProxyEngine::AfterReject(std::string_view error) {
  if (!error.empty()) return Close();
  Linger();
}

// Our side is done: send FIN, then read and drop until the client closes or
// the linger time is over.
void CProxyEngine::Linger() {
  m_bLingering = true;
  if (m_bClientTls) return EndTls();
  Do({.kind = CProxyAction::Kind::ShutdownClient});
  if (m_bClientEnded) return Close();
  m_clock.Linger(m_config.now());
  ReadRequest();
}

// Our close_notify, then a wait for the client's, bounded by the linger time.
void CProxyEngine::EndTls() {
  m_bLingering = true;
  m_clock.Linger(m_config.now());
  Do({.kind = CProxyAction::Kind::EndClientTls});
}

void CProxyEngine::CloseUpstream() {
  Do({.kind = CProxyAction::Kind::CloseUpstream});
  m_bUpstreamOpen = false;
  m_bUpstreamUnused = false;
  m_bUpstreamTls = false;
}

void CProxyEngine::Close() {
  if (m_bClosed) return;
  if (m_bTunnel) m_exchange.End();  // a tunnel's exchange ends with it
  Do({.kind = CProxyAction::Kind::Close, .withdraw = !m_bIdentityKnown});
  m_bClosed = true;
}

void CProxyEngine::Tick() {
  if (m_bClosed || m_bRelayed) return;
  CConnectionClock::State state{m_exchange.IsOpen(), m_bTunnel, Gone()};
  switch (m_clock.Tick(m_config.now(), state)) {
    case CConnectionClock::Action::None: break;
    case CConnectionClock::Action::Close: return Close();
    case CConnectionClock::Action::TimedOut: return Fail("timed out: no data for 2 minutes");
    case CConnectionClock::Action::SilenceOver:  // the pending read's completion decides
      return Do({.kind = CProxyAction::Kind::CancelClientRead});
  }
}

}  // namespace tapline
