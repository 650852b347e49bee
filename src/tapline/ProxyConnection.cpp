#include "tapline/ProxyConnection.h"

#include <sys/socket.h>

#include <cerrno>

#include "tapline/AttributionWorker.h"
#include "tapline/CloseOnExec.h"
#include "tapline/ConnectionManager.h"
#include "tapline/TargetPolicy.h"

namespace tapline {
namespace {

CTcpEndpoint ToTcpEndpoint(const asio::ip::tcp::endpoint& e) {
  CTcpEndpoint out;
  asio::ip::address a = e.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  if (a.is_v4()) {
    auto bytes = a.to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), out.address);
    out.addressSize = 4;
  } else {
    auto bytes = a.to_v6().to_bytes();
    std::copy(bytes.begin(), bytes.end(), out.address);
    out.addressSize = 16;
  }
  out.port = e.port();
  return out;
}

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

template <std::size_t N>
std::string_view Slice(const std::array<char, N>& buf, std::size_t begin, std::size_t end) {
  return {buf.data() + begin, end - begin};
}

}  // namespace

CProxyConnection::CProxyConnection(asio::ip::tcp::socket client, CProxyShared& shared)
    : m_shared(shared),
      m_client(std::move(client)),
      m_upstream(m_client.Socket().get_executor()),
      m_resolver(m_client.Socket().get_executor()),
      m_clockTimer(m_client.Socket().get_executor()),
      m_clock(shared.settings.headerTimeout),
      m_nId(shared.nextId.fetch_add(1)) {}

void CProxyConnection::Start() {
  asio::error_code ec;
  asio::ip::tcp::socket& client = m_client.Socket();
  client.set_option(asio::ip::tcp::no_delay(true), ec);
  asio::error_code peerError, localError;
  auto peer = client.remote_endpoint(peerError);
  auto local = client.local_endpoint(localError);
  // Unattributed when the client is gone already or the look-up cannot be
  // queued: the request need not wait.
  m_bIdentityKnown = peerError || localError ||
                     !m_shared.attribution->Submit(m_nId, ToTcpEndpoint(peer), ToTcpEndpoint(local));
  m_clock.Start(std::chrono::steady_clock::now());
  WakeClock();
  ReadRequest();
}

void CProxyConnection::Stop() {
  m_bClosed = true;
  m_client.Close();
  m_upstream.Close();
  m_resolver.cancel();
  m_clockTimer.cancel();
}

void CProxyConnection::OnIdentity(CClientIdentity identity) {
  m_identity = std::move(identity);
  m_identity.program = ProgramText(m_identity.program, CAPTURE_PROGRAM_SIZE);
  m_bIdentityKnown = true;
  if (m_bHeaderWaitsForIdentity && !Gone()) {
    m_bHeaderWaitsForIdentity = false;
    BeginExchange();
  }
}

// ---- request side ----

void CProxyConnection::ReadRequest() {
  if (m_eRequestOp != Op::None) return;  // the pending operation's completion goes on
  m_eRequestOp = Op::Reading;
  m_client.AsyncReadSome(asio::buffer(m_reqBuf), [self = shared_from_this()](const asio::error_code& ec,
                                                                              std::size_t n) {
    self->OnRequestRead(ec, n);
  });
}

void CProxyConnection::OnRequestRead(const asio::error_code& ec, std::size_t n) {
  m_eRequestOp = Op::None;
  if (m_bClosed) return;
  Touch();
  if (ec) m_bClientEnded = true;
  if (m_bLingering) {
    if (ec) return Close();
    if (!m_client.IsTls()) ReadRequest();  // a TLS close reads on by itself
    return;
  }
  if (m_bFailing) return;
  if (ec) return OnClientEnd(ec);
  m_nReqBegin = 0;
  m_nReqEnd = n;
  PumpRequest();
}

void CProxyConnection::PumpRequest() {
  // The next request waits until this exchange has ended.
  if (m_eRequestOp != Op::None || Gone() || (m_exchange.IsOpen() && m_bRequestDone)) return;
  if (m_bUploadStopped) {  // the rest of the request goes nowhere
    m_nReqBegin = m_nReqEnd;
    return ReadRequest();
  }
  auto r = m_request.Consume(Slice(m_reqBuf, m_nReqBegin, m_nReqEnd));
  switch (r.step) {
    case CHttpFramer::Step::NeedMore:
      m_nReqBegin += r.used;
      if (!m_exchange.IsOpen() && !m_clock.HeaderArmed() && m_request.HasStarted()) ArmHeaderTimer();
      return ReadRequest();
    case CHttpFramer::Step::Header:
      m_nReqBegin += r.used;
      m_clock.DisarmHeader();
      return OnRequestHeader();
    case CHttpFramer::Step::Body: {
      std::string_view block = Slice(m_reqBuf, m_nReqBegin, m_nReqBegin + r.used);
      m_nReqBegin += r.used;
      return SendRequestBlock(block);
    }
    case CHttpFramer::Step::End: return OnRequestDone();
    case CHttpFramer::Step::Error:
      if (m_exchange.IsOpen()) return Fail("malformed request from the client: " + m_request.Error());
      return Reject(400, m_request.Error());
  }
}

void CProxyConnection::SendRequestBlock(std::string_view block) {
  m_exchange.RequestBytes(block);
  SendUpstream(block, &CProxyConnection::PumpRequest);
}

void CProxyConnection::OnClientEnd(const asio::error_code& ec) {
  if (m_bUploadStopped) return;  // the answer is on its way; nothing more to read
  if (CProxyStream::IsEnd(ec)) {
    auto r = m_request.Finish();
    if (r.step == CHttpFramer::Step::NeedMore && !m_exchange.IsOpen()) return Close();
    if (r.step == CHttpFramer::Step::End) return OnRequestDone();
  }
  if (m_exchange.IsOpen()) return Fail(std::string(failure::kClientClosedInsideRequest));
  Close();
}

void CProxyConnection::OnRequestHeader() {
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
void CProxyConnection::StartExchange() {
  if (!m_bIdentityKnown) {
    m_bHeaderWaitsForIdentity = true;  // resumed by OnIdentity
    return;
  }
  BeginExchange();
}

void CProxyConnection::BeginExchange() {
  m_exchange = CExchange(m_shared.emit, m_nId);
  m_bRequestDone = false;
  m_bUploadStopped = false;
  m_strUploadError.clear();
  m_bSentToClient = false;
  m_exchange.Open({m_identity.user, m_identity.program, m_target.url, m_target.header, m_request.IsHead(), m_bTunnel});
  m_exchange.PrepareResponse(m_response);
  ConnectUpstream();
}

void CProxyConnection::OnRequestDone() { m_bRequestDone = true; }

// The server will not take the rest of the request: its answer (or failure)
// ends the exchange, and the client connection closes after it.
void CProxyConnection::StopUpload(const std::string& reason) {
  m_bUploadStopped = true;
  m_bKeepClient = false;
  if (m_strUploadError.empty()) m_strUploadError = reason;
}

// ---- upstream connection ----

bool CProxyConnection::CanReuseUpstream(const std::string& key) {
  if (!m_bUpstreamOpen || key != m_strUpstreamKey || m_upstream.IsTls() != m_bInsideTls) return false;
  // A kept-alive server may have closed meanwhile, or sent bytes nobody asked for: peek without blocking.
  if (m_upstream.HasUnreadTls()) return false;
  char byte;
  ssize_t n = ::recv(m_upstream.Socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void CProxyConnection::ConnectUpstream() {
  std::string key = m_target.host + ":" + std::to_string(m_target.port);
  if (!m_bTunnel && CanReuseUpstream(key)) return SendUpstream(m_target.header, &CProxyConnection::OnRequestHeaderSent);
  CloseUpstream();
  m_strUpstreamKey = key;
  asio::error_code notLiteral;
  asio::ip::address literal = asio::ip::make_address(m_target.host, notLiteral);
  if (!notLiteral) return ConnectTo({{literal, m_target.port}});
  m_resolver.async_resolve(
      m_target.host, std::to_string(m_target.port),
      [self = shared_from_this()](const asio::error_code& ec, asio::ip::tcp::resolver::results_type results) {
        if (self->Gone()) return;
        self->Touch();
        if (ec) return self->Fail("cannot resolve " + self->m_target.host + ": " + ec.message());
        std::vector<asio::ip::tcp::endpoint> candidates;
        for (const auto& entry : results) candidates.push_back(entry.endpoint());
        self->ConnectTo(candidates);
      });
}

// Checked on the resolved addresses, so a name that points at this machine is refused too.
void CProxyConnection::ConnectTo(const std::vector<asio::ip::tcp::endpoint>& candidates) {
  m_candidates.clear();
  for (const auto& e : candidates)
    if (!m_shared.settings.refusePrivateTargets || !IsPrivateTarget(e.address())) m_candidates.push_back(e);
  if (m_candidates.empty()) {
    std::string address = candidates.empty() ? m_target.host : candidates.front().address().to_string();
    std::string shown = address == m_target.host ? address : m_target.host + " (" + address + ")";
    return Fail("refused: " + shown + " is a loopback, link-local or unspecified address", 403);
  }
  ConnectToCandidate(0, {});
}

// The candidates in turn, each on a new close-on-exec socket; the last one's
// error when none answers.
void CProxyConnection::ConnectToCandidate(std::size_t index, const asio::error_code& previous) {
  if (index >= m_candidates.size()) return OnUpstreamConnected(previous);
  asio::ip::tcp::socket& socket = m_upstream.Socket();
  asio::error_code ec;
  socket.close(ec);
  OpenCloseOnExec(socket, m_candidates[index].protocol(), ec);
  if (ec) return ConnectToCandidate(index + 1, ec);
  socket.async_connect(m_candidates[index], [self = shared_from_this(), index](const asio::error_code& e) {
    if (e && e != asio::error::operation_aborted && !self->Gone()) return self->ConnectToCandidate(index + 1, e);
    self->OnUpstreamConnected(e);
  });
}

void CProxyConnection::OnUpstreamConnected(const asio::error_code& ec) {
  if (Gone()) return;
  Touch();
  if (ec) return Fail("cannot connect to " + m_strUpstreamKey + ": " + ec.message());
  asio::error_code ignored;
  m_upstream.Socket().set_option(asio::ip::tcp::no_delay(true), ignored);
  if (m_bInsideTls) return StartOriginTls();
  OnUpstreamReady();
}

void CProxyConnection::OnUpstreamReady() {
  m_bUpstreamOpen = true;
  m_nRespBegin = m_nRespEnd = 0;
  if (m_bTunnel) return StartTunnel();
  SendUpstream(m_target.header, &CProxyConnection::OnRequestHeaderSent);
}

// Once the header is out, the response is read and the request body goes on.
void CProxyConnection::OnRequestHeaderSent() {
  PumpRequest();
  PumpResponse();
}

// Writes on the request side, then calls then.
void CProxyConnection::SendUpstream(std::string_view bytes, Step then) {
  m_eRequestOp = Op::Writing;
  m_upstream.AsyncWrite(asio::buffer(bytes.data(), bytes.size()),
                        [self = shared_from_this(), then](const asio::error_code& ec, std::size_t) {
                          self->m_eRequestOp = Op::None;
                          if (self->Gone()) return;
                          self->Touch();
                          if (ec) return self->OnUpstreamWriteFailed(ec);
                          ((*self).*then)();
                        });
}

// The server may have answered and closed before taking the whole request:
// its response, if any, is what the client gets.
void CProxyConnection::OnUpstreamWriteFailed(const asio::error_code& ec) {
  StopUpload("sending the request to the server failed: " + ec.message());
  PumpResponse();  // starts reading when only the header was being sent
  PumpRequest();
}

// ---- failures and closing ----

void CProxyConnection::Fail(const std::string& reason, int status) {
  if (Gone()) return;
  CloseUpstream();
  m_exchange.Fail(reason);
  // A relayed tunnel we answered already has no room for a reply of ours.
  if (m_bSentToClient || (m_bTunnel && m_bConnectAnswered)) return Close();
  Reject(status, reason);
}

// A reply of our own, then the connection closes.
void CProxyConnection::Reject(int status, const std::string& reason) {
  m_bFailing = true;
  m_strReplyText = ReplyText(status, reason);
  m_client.AsyncWrite(asio::buffer(m_strReplyText), [self = shared_from_this()](const asio::error_code& ec,
                                                                                std::size_t) {
    if (self->m_bClosed) return;
    if (ec) return self->Close();
    self->Linger();
  });
}

// Our side is done: send FIN, then read and drop until the client closes or
// the linger time is over.
void CProxyConnection::Linger() {
  m_bLingering = true;
  if (m_client.IsTls()) return EndTls();
  m_client.ShutdownSend();
  if (m_bClientEnded) return Close();
  m_clock.Linger(std::chrono::steady_clock::now());
  WakeClock();
  ReadRequest();
}

void CProxyConnection::CloseUpstream() {
  m_upstream.Close();
  m_bUpstreamOpen = false;
}

void CProxyConnection::Close() {
  if (m_bClosed) return;
  if (m_bTunnel) m_exchange.End();  // a tunnel's exchange ends with it
  if (!m_bIdentityKnown) m_shared.attribution->Withdraw(m_nId);
  Stop();
  m_shared.manager->Remove(shared_from_this());
}

// Between kept-alive requests the idle limit applies; from a request's first
// byte (or the connection's start) its header has this long to arrive.
void CProxyConnection::ArmHeaderTimer() {
  m_clock.ArmHeader(std::chrono::steady_clock::now());
  WakeClock();
}

// One timer for the clock: moved earlier when a new deadline comes first; a
// wake with nothing due only sets it again.
void CProxyConnection::WakeClock() {
  CConnectionClock::TimePoint at = m_clock.NextWake();
  if (at == CConnectionClock::TimePoint::max() || (m_bClockWaiting && at >= m_clockWake)) return;
  m_bClockWaiting = true;
  m_clockWake = at;
  m_clockTimer.expires_at(at);
  m_clockTimer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
    if (!ec) self->OnClockTick();  // a wait moved earlier is aborted: its successor waits
  });
}

void CProxyConnection::OnClockTick() {
  m_bClockWaiting = false;
  if (m_bClosed) return;
  CConnectionClock::State state{m_exchange.IsOpen(), m_bTunnel, Gone()};
  switch (m_clock.Tick(std::chrono::steady_clock::now(), state)) {
    case CConnectionClock::Action::None: break;
    case CConnectionClock::Action::Close: return Close();
    case CConnectionClock::Action::TimedOut: Fail("timed out: no data for 2 minutes"); break;
    case CConnectionClock::Action::SilenceOver: {
      asio::error_code ignored;
      m_client.Socket().cancel(ignored);  // the pending read's completion decides
      break;
    }
  }
  if (!m_bClosed) WakeClock();
}

}  // namespace tapline
