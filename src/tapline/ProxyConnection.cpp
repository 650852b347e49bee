/*
 * Carries out a proxy connection's engine and HTTP/2 relay actions on real sockets. Run drains the
 * engine's action queue through Execute, and each action starts one asio operation. Each
 * completion handler reports its result back to the engine and calls Run again, so control loops
 * between engine and sockets until a Close. The read buffers, the upstream's host and candidate
 * list, and the single clock timer are shared across these steps. Every handler holds a
 * shared_from_this reference, which keeps the connection alive while anything is pending.
 */
#include "tapline/ProxyConnection.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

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

// stream_truncated means TLS ended without close_notify, which the engine may treat differently
// from a clean eof; every other error collapses into Error.
CProxyEngine::ReadEnd ReadEndOf(const asio::error_code& ec) {
  if (ec == asio::error::eof) return CProxyEngine::ReadEnd::Eof;
  if (ec == asio::ssl::error::stream_truncated) return CProxyEngine::ReadEnd::Truncated;
  if (ec == asio::error::operation_aborted) return CProxyEngine::ReadEnd::Aborted;
  return CProxyEngine::ReadEnd::Error;
}

// An empty text means the write succeeded; the engine gets no error object.
std::string ErrorText(const asio::error_code& ec) { return ec ? ec.message() : std::string(); }

// Interception is enabled only when TLS contexts exist; the engine's clock is steady_clock, so
// wall-clock changes never move its deadlines.
CProxyEngine::Config EngineConfig(const CProxyShared& shared) {
  return {shared.settings.headerTimeout, shared.tls != nullptr, &shared.settings.noIntercept,
          [] { return std::chrono::steady_clock::now(); }};
}

}  // namespace

// m_nId is declared before m_engine, so it is already set when the engine is constructed with it;
// every helper object shares the client's executor, so all handlers run on one strand of control.
CProxyConnection::CProxyConnection(asio::ip::tcp::socket client, CProxyShared& shared)
    : m_shared(shared),
      m_client(std::move(client)),
      m_upstream(m_client.Socket().get_executor()),
      m_resolver(m_client.Socket().get_executor()),
      m_clockTimer(m_client.Socket().get_executor()),
      m_nId(shared.nextId.fetch_add(1)),
      m_engine(EngineConfig(shared), shared.emit, m_nId) {}

void CProxyConnection::Start() {
  asio::error_code ec;
  asio::ip::tcp::socket& client = m_client.Socket();
  // Failure to set no_delay is ignored; it only affects latency.
  client.set_option(asio::ip::tcp::no_delay(true), ec);
  asio::error_code peerError, localError;
  auto peer = client.remote_endpoint(peerError);
  auto local = client.local_endpoint(localError);
  // Unattributed when the client is gone already or the look-up cannot be
  // queued: the request need not wait.
  m_engine.Start(peerError || localError ||
                 !m_shared.attribution->Submit(m_nId, ToTcpEndpoint(peer), ToTcpEndpoint(local)));
  // Carries out whatever the engine queued in Start.
  Run();
}

// Closing the sockets and cancelling the resolver and timer makes their pending handlers complete
// with errors; those handlers check Gone or Closed before acting.
void CProxyConnection::Stop() {
  m_engine.Stop();
  m_client.Close();
  m_upstream.Close();
  m_resolver.cancel();
  m_clockTimer.cancel();
}

void CProxyConnection::OnIdentity(CClientIdentity identity) {
  m_engine.Identified(std::move(identity));
  // The engine may release a request that was waiting for attribution; Run carries out what it
  // queued.
  Run();
}

// ---- carrying out ----

// Actions after the close are taken from the engine and dropped.
void CProxyConnection::Run() {
  CProxyAction a;
  // Draining to the end also lets the action list reset itself for the next round.
  while (m_engine.NextAction(a))
    if (a.kind == CProxyAction::Kind::Close || !m_engine.Closed()) Execute(a);
  // The relay exists only after a RelayHttp2 action, and from then on its own actions are drained
  // here too.
  if (m_relay) RunRelay();
  // A closed connection never rearms its timer.
  if (!m_engine.Closed()) WakeClock();
}

void CProxyConnection::Execute(const CProxyAction& a) {
  asio::error_code ignored;
  switch (a.kind) {
    case CProxyAction::Kind::ReadClient: return ReadClient(a.bytes);
    case CProxyAction::Kind::ReadUpstream: return ReadUpstream();
    case CProxyAction::Kind::WriteClient: return WriteClient(a.bytes, a.more);
    case CProxyAction::Kind::WriteUpstream: return WriteUpstream(a.bytes);
    case CProxyAction::Kind::OpenUpstream: return OpenUpstream(a);
    case CProxyAction::Kind::StartClientTls: return StartClientTls(a.bytes, a.h2);
    case CProxyAction::Kind::StartOriginTls: return StartOriginTls(a.host, a.h2);
    case CProxyAction::Kind::RelayHttp2: return StartRelay(a);
    // The pending read then completes with operation_aborted, which ReadEndOf reports as Aborted.
    case CProxyAction::Kind::CancelClientRead: m_client.Socket().cancel(ignored); return;
    case CProxyAction::Kind::ShutdownClient: return m_client.ShutdownSend();
    case CProxyAction::Kind::ShutdownUpstream: return m_upstream.ShutdownSend();
    case CProxyAction::Kind::EndClientTls: return EndClientTls();
    case CProxyAction::Kind::CloseUpstream: return m_upstream.Close();
    case CProxyAction::Kind::Close: return Close(a.withdraw);
  }
}

// Bytes to keep (the start of an intercepted tunnel) move to the buffer's start and the read goes behind them.
void CProxyConnection::ReadClient(std::string_view keep) {
  // keep may point into m_reqBuf itself, hence memmove; with 5 kept bytes and a read of 100, the
  // engine sees one 105-byte view from the buffer's start.
  std::size_t have = keep.size();
  if (have) std::memmove(m_reqBuf.data(), keep.data(), have);
  m_client.AsyncReadSome(asio::buffer(m_reqBuf.data() + have, m_reqBuf.size() - have),
                         [self = shared_from_this(), have](const asio::error_code& ec, std::size_t n) {
                           if (ec) self->m_engine.ClientReadEnded(ReadEndOf(ec));
                           else self->m_engine.ClientRead({self->m_reqBuf.data(), have + n});
                           self->Run();
                         });
}

void CProxyConnection::ReadUpstream() {
  // Each read reuses the whole 256 KiB buffer, so the view from the previous read is overwritten;
  // the engine must be done with it before asking again.
  m_upstream.AsyncReadSome(asio::buffer(m_respBuf), [self = shared_from_this()](const asio::error_code& ec,
                                                                                std::size_t n) {
    if (ec) self->m_engine.UpstreamReadEnded(ReadEndOf(ec), ec.message());
    else self->m_engine.UpstreamRead({self->m_respBuf.data(), n});
    self->Run();
  });
}

void CProxyConnection::WriteClient(std::string_view bytes, std::string_view more) {
  // Header and body go out in one gathered write; an empty more adds nothing.
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(bytes.data(), bytes.size()),
                                                  asio::buffer(more.data(), more.size())};
  m_client.AsyncWrite(buffers, [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
    self->m_engine.ClientWritten(ErrorText(ec));
    self->Run();
  });
}

void CProxyConnection::WriteUpstream(std::string_view bytes) {
  m_upstream.AsyncWrite(asio::buffer(bytes.data(), bytes.size()),
                        [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                          self->m_engine.UpstreamWritten(ErrorText(ec));
                          self->Run();
                        });
}

// ---- upstream connection ----

// A kept-alive server may have closed meanwhile, or sent bytes nobody asked for: peek without blocking.
bool CProxyConnection::UpstreamIdle() {
  // TLS data already decrypted counts as unsolicited. recv returning 0 (FIN) or a byte means not
  // idle; only "would block" proves the socket quiet.
  if (m_upstream.HasUnreadTls()) return false;
  char byte;
  ssize_t n = ::recv(m_upstream.Socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void CProxyConnection::OpenUpstream(const CProxyAction& a) {
  // Reuse only checks the open upstream; nothing is resolved or connected.
  if (a.reuse) return UpstreamIdle() ? m_engine.UpstreamReused() : m_engine.UpstreamStale();
  m_strUpstreamHost = std::string(a.host);
  m_strUpstreamKey = m_strUpstreamHost + ":" + std::to_string(a.port);
  asio::error_code notLiteral;
  // An IP literal skips the resolver but is still filtered in ConnectTo.
  asio::ip::address literal = asio::ip::make_address(m_strUpstreamHost, notLiteral);
  if (!notLiteral) return ConnectTo({{literal, a.port}});
  m_resolver.async_resolve(
      m_strUpstreamHost, std::to_string(a.port),
      [self = shared_from_this()](const asio::error_code& ec, asio::ip::tcp::resolver::results_type results) {
        // After the engine is gone the result is dropped, and Run is not called.
        if (self->m_engine.Gone()) return;
        if (ec) {
          self->m_engine.UpstreamFailed("cannot resolve " + self->m_strUpstreamHost + ": " + ec.message());
        } else {
          self->m_engine.UpstreamResolved();
          std::vector<asio::ip::tcp::endpoint> candidates;
          for (const auto& entry : results) candidates.push_back(entry.endpoint());
          self->ConnectTo(candidates);
        }
        self->Run();
      });
}

// Checked on the resolved addresses, so a name that points at this machine is refused too.
void CProxyConnection::ConnectTo(const std::vector<asio::ip::tcp::endpoint>& candidates) {
  m_candidates.clear();
  for (const auto& e : candidates)
    if (!m_shared.settings.refusePrivateTargets || !IsPrivateTarget(e.address())) m_candidates.push_back(e);
  if (m_candidates.empty()) {
    const std::string& host = m_strUpstreamHost;
    std::string address = candidates.empty() ? host : candidates.front().address().to_string();
    std::string shown = address == host ? address : host + " (" + address + ")";
    return m_engine.UpstreamFailed("refused: " + shown + " is a loopback, link-local or unspecified address", 403);
  }
  ConnectToCandidate(0, {});
}

// The candidates in turn, each on a new close-on-exec socket; the last one's
// error when none answers.
void CProxyConnection::ConnectToCandidate(std::size_t index, const asio::error_code& previous) {
  // Past the last candidate, the previous attempt's error becomes the failure.
  if (index >= m_candidates.size()) return OnUpstreamConnected(previous);
  asio::ip::tcp::socket& socket = m_upstream.Socket();
  asio::error_code ec;
  // Each attempt needs a fresh socket, since a failed connect leaves the old one unusable.
  socket.close(ec);
  OpenCloseOnExec(socket, m_candidates[index].protocol(), ec);
  if (ec) return ConnectToCandidate(index + 1, ec);
  socket.async_connect(m_candidates[index], [self = shared_from_this(), index](const asio::error_code& e) {
    // An aborted connect, or one after the engine is gone, stops the walk instead of trying the
    // next address.
    if (e && e != asio::error::operation_aborted && !self->m_engine.Gone()) self->ConnectToCandidate(index + 1, e);
    else self->OnUpstreamConnected(e);
    self->Run();
  });
}

void CProxyConnection::OnUpstreamConnected(const asio::error_code& ec) {
  if (m_engine.Gone()) return;
  if (ec) return m_engine.UpstreamFailed("cannot connect to " + m_strUpstreamKey + ": " + ec.message());
  asio::error_code ignored;
  m_upstream.Socket().set_option(asio::ip::tcp::no_delay(true), ignored);
  m_engine.UpstreamConnected();
}

// ---- closing and the clock ----

void CProxyConnection::Close(bool withdraw) {
  // Withdrawing tells the attribution worker to drop the pending look-up for this id.
  if (withdraw) m_shared.attribution->Withdraw(m_nId);
  Stop();
  m_shared.manager->Remove(shared_from_this());
}

// One timer for the clock: moved earlier when a new deadline comes first; a
// wake with nothing due only sets it again.
void CProxyConnection::WakeClock() {
  CProxyEngine::TimePoint at = m_relay ? m_relay->NextWake() : m_engine.NextWake();
  // With the timer waiting for t=10, a deadline of 5 rearms it, while 12 is left alone; the tick
  // at 10 lets Run arm again for 12. TimePoint::max means nothing is due.
  if (at == CProxyEngine::TimePoint::max() || (m_bClockWaiting && at >= m_clockWake)) return;
  m_bClockWaiting = true;
  m_clockWake = at;
  m_clockTimer.expires_at(at);
  m_clockTimer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
    if (!ec) self->OnClockTick();  // a wait moved earlier is aborted: its successor waits
  });
}

void CProxyConnection::OnClockTick() {
  // Cleared before the tick so that Run can arm the timer for any deadline, even a later one.
  m_bClockWaiting = false;
  if (m_relay) m_relay->Tick();
  else m_engine.Tick();
  Run();
}

}  // namespace tapline
