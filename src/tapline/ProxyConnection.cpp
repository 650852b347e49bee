#include "tapline/ProxyConnection.h"

#include <sys/socket.h>

#include <cerrno>

#include "tapline/AttributionWorker.h"
#include "tapline/ConnectionManager.h"

namespace tapline {
namespace {

constexpr auto kWatchdogTick = std::chrono::seconds(10);
constexpr int kExchangeIdleTicks = 12;    // 2 minutes without progress fails an exchange
constexpr int kKeepAliveIdleTicks = 12;   // an idle kept-alive client is closed after 2 minutes
constexpr int kTunnelIdleTicks = 360;     // tunnels may sit quiet for an hour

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

std::string ReplyText(int status, std::string_view reason, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size() + 1) +
         "\r\nConnection: close\r\n\r\n" + std::string(body) + "\n";
}

std::string_view Slice(const std::array<char, CAPTURE_DATA_SIZE>& buf, std::size_t begin, std::size_t end) {
  return {buf.data() + begin, end - begin};
}

}  // namespace

CProxyConnection::CProxyConnection(asio::ip::tcp::socket client, CProxyShared& shared)
    : m_shared(shared),
      m_client(std::move(client)),
      m_upstream(m_client.get_executor()),
      m_resolver(m_client.get_executor()),
      m_watchdog(m_client.get_executor()),
      m_nId(shared.nextId.fetch_add(1)) {}

void CProxyConnection::Start() {
  asio::error_code ec;
  m_client.set_option(asio::ip::tcp::no_delay(true), ec);
  auto peer = m_client.remote_endpoint(ec);
  auto local = m_client.local_endpoint(ec);
  if (ec) {
    m_bIdentityKnown = true;
  } else {
    std::weak_ptr<CProxyConnection> weak = shared_from_this();
    auto executor = m_client.get_executor();
    m_shared.attribution->Submit(ToTcpEndpoint(peer), ToTcpEndpoint(local), [weak, executor](CClientIdentity id) {
      asio::post(executor, [weak, id = std::move(id)]() mutable {
        if (auto self = weak.lock()) self->OnIdentity(std::move(id));
      });
    });
  }
  StartWatchdog();
  ReadRequest();
}

void CProxyConnection::Stop() {
  m_bClosed = true;
  asio::error_code ec;
  m_client.close(ec);
  m_upstream.close(ec);
  m_resolver.cancel();
  m_watchdog.cancel();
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
  m_client.async_read_some(asio::buffer(m_reqBuf), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
    if (self->Gone()) return;
    self->Touch();
    if (ec) return self->OnClientEnd(ec);
    self->m_nReqBegin = 0;
    self->m_nReqEnd = n;
    self->PumpRequest();
  });
}

void CProxyConnection::PumpRequest() {
  auto r = m_request.Consume(Slice(m_reqBuf, m_nReqBegin, m_nReqEnd));
  switch (r.step) {
    case CHttpFramer::Step::NeedMore:
      m_nReqBegin += r.used;
      return ReadRequest();
    case CHttpFramer::Step::Header:
      m_nReqBegin += r.used;
      return OnRequestHeader();
    case CHttpFramer::Step::Body: {
      std::string_view block = Slice(m_reqBuf, m_nReqBegin, m_nReqBegin + r.used);
      m_nReqBegin += r.used;
      m_sizes.requestContent += static_cast<int64_t>(block.size());
      EmitData(m_shared.emit, m_nId, CE_REQUEST_DATA, block, m_sizes);
      asio::async_write(m_upstream, asio::buffer(block.data(), block.size()),
                        [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                          if (self->Gone()) return;
                          self->Touch();
                          if (ec) return self->Fail("sending the request to the server failed: " + ec.message());
                          self->PumpRequest();
                        });
      return;
    }
    case CHttpFramer::Step::End: return OnRequestDone();
    case CHttpFramer::Step::Error:
      if (m_bExchangeOpen) return Fail("malformed request from the client: " + m_request.Error());
      return Reject(400, m_request.Error());
  }
}

void CProxyConnection::OnClientEnd(const asio::error_code& ec) {
  if (ec == asio::error::eof) {
    auto r = m_request.Finish();
    if (r.step == CHttpFramer::Step::NeedMore && !m_bExchangeOpen) return Close();
    if (r.step == CHttpFramer::Step::End) return OnRequestDone();
  }
  if (m_bExchangeOpen) return Fail("the client closed the connection inside the request");
  Close();
}

void CProxyConnection::OnRequestHeader() {
  std::string error;
  bool ok = m_request.IsConnect() ? MakeTunnelRequest(m_request, m_target, error)
                                  : MakeUpstreamRequest(m_request, m_target, error);
  if (!ok) return Reject(400, error);
  m_bTunnel = m_request.IsConnect();
  m_bKeepClient = m_request.KeepAlive();
  if (!m_bIdentityKnown) {
    m_bHeaderWaitsForIdentity = true;  // resumed by OnIdentity
    return;
  }
  BeginExchange();
}

void CProxyConnection::BeginExchange() {
  m_sizes = {};
  m_sizes.requestHeader = static_cast<int64_t>(m_target.header.size());
  m_bExchangeOpen = true;
  m_bRequestDone = false;
  m_bResponseParked = false;
  m_bSentToClient = false;
  EmitRequestHeader(m_shared.emit, m_nId, m_identity.user, m_identity.program, m_target.url, m_target.header,
                    m_sizes);
  m_response.Reset();
  if (m_request.IsHead()) m_response.ExpectNoBody();
  ConnectUpstream();
}

void CProxyConnection::OnRequestDone() {
  m_bRequestDone = true;
  if (m_bResponseParked) {
    m_bResponseParked = false;
    DeliverResponseHeader();
  }
}

// ---- upstream connection ----

bool CProxyConnection::CanReuseUpstream(const std::string& key) {
  if (!m_bUpstreamOpen || key != m_strUpstreamKey) return false;
  // A kept-alive server may have closed meanwhile: peek without blocking.
  char byte;
  ssize_t n = ::recv(m_upstream.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void CProxyConnection::ConnectUpstream() {
  std::string key = m_target.host + ":" + std::to_string(m_target.port);
  if (!m_bTunnel && CanReuseUpstream(key)) return SendRequestHeader();
  CloseUpstream();
  m_strUpstreamKey = key;
  asio::error_code notLiteral;
  asio::ip::address literal = asio::ip::make_address(m_target.host, notLiteral);
  if (!notLiteral) {
    m_upstream.async_connect({literal, m_target.port}, [self = shared_from_this()](const asio::error_code& ec) {
      self->OnUpstreamConnected(ec);
    });
    return;
  }
  m_resolver.async_resolve(
      m_target.host, std::to_string(m_target.port),
      [self = shared_from_this()](const asio::error_code& ec, asio::ip::tcp::resolver::results_type results) {
        if (self->Gone()) return;
        self->Touch();
        if (ec) return self->Fail("cannot resolve " + self->m_target.host + ": " + ec.message());
        asio::async_connect(self->m_upstream, results,
                            [self](const asio::error_code& ec2, const asio::ip::tcp::endpoint&) {
                              self->OnUpstreamConnected(ec2);
                            });
      });
}

void CProxyConnection::OnUpstreamConnected(const asio::error_code& ec) {
  if (Gone()) return;
  Touch();
  if (ec) return Fail("cannot connect to " + m_strUpstreamKey + ": " + ec.message());
  asio::error_code ignored;
  m_upstream.set_option(asio::ip::tcp::no_delay(true), ignored);
  m_bUpstreamOpen = true;
  m_nRespBegin = m_nRespEnd = 0;
  if (m_bTunnel) return StartTunnel();
  SendRequestHeader();
}

void CProxyConnection::SendRequestHeader() {
  asio::async_write(m_upstream, asio::buffer(m_target.header),
                    [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                      if (self->Gone()) return;
                      self->Touch();
                      if (ec) return self->Fail("sending the request to the server failed: " + ec.message());
                      self->PumpResponse();
                      self->PumpRequest();
                    });
}

// ---- response side ----

void CProxyConnection::ReadResponse() {
  m_upstream.async_read_some(asio::buffer(m_respBuf), [self = shared_from_this()](const asio::error_code& ec,
                                                                                  std::size_t n) {
    if (self->Gone()) return;
    self->Touch();
    if (ec == asio::error::eof) {
      self->m_bUpstreamOpen = false;
      auto r = self->m_response.Finish();
      if (r.step == CHttpFramer::Step::End) return self->OnExchangeDone();
      if (r.step == CHttpFramer::Step::NeedMore) return self->Fail("the server closed the connection without a response");
      return self->Fail("the server closed the connection before the response was complete");
    }
    if (ec) return self->Fail("receiving the response failed: " + ec.message());
    self->m_nRespBegin = 0;
    self->m_nRespEnd = n;
    self->PumpResponse();
  });
}

void CProxyConnection::PumpResponse() {
  auto r = m_response.Consume(Slice(m_respBuf, m_nRespBegin, m_nRespEnd));
  switch (r.step) {
    case CHttpFramer::Step::NeedMore:
      m_nRespBegin += r.used;
      return ReadResponse();
    case CHttpFramer::Step::Header:
      m_nRespBegin += r.used;
      if (m_response.IsInterim()) {  // 100 Continue and the like: passed on, not an item of its own
        m_bSentToClient = true;
        asio::async_write(m_client, asio::buffer(m_response.HeaderText()),
                          [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                            if (self->Gone()) return;
                            if (ec) return self->Fail("sending the response to the client failed: " + ec.message());
                            self->PumpResponse();
                          });
        return;
      }
      if (!m_bRequestDone) {  // keep the event order: the request ends first
        m_bResponseParked = true;
        return;
      }
      return DeliverResponseHeader();
    case CHttpFramer::Step::Body: {
      std::string_view block = Slice(m_respBuf, m_nRespBegin, m_nRespBegin + r.used);
      m_nRespBegin += r.used;
      m_sizes.responseContent += static_cast<int64_t>(block.size());
      EmitData(m_shared.emit, m_nId, CE_RESPONSE_DATA, block, m_sizes);
      asio::async_write(m_client, asio::buffer(block.data(), block.size()),
                        [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                          if (self->Gone()) return;
                          self->Touch();
                          if (ec) return self->Fail("sending the response to the client failed: " + ec.message());
                          self->PumpResponse();
                        });
      return;
    }
    case CHttpFramer::Step::End: return OnExchangeDone();
    case CHttpFramer::Step::Error: return Fail("malformed response from the server: " + m_response.Error());
  }
}

void CProxyConnection::DeliverResponseHeader() {
  m_sizes.responseHeader = static_cast<int64_t>(m_response.HeaderText().size());
  EmitResponseHeader(m_shared.emit, m_nId, m_response.StatusText(), m_response.HeaderText(), m_sizes);
  m_bSentToClient = true;
  asio::async_write(m_client, asio::buffer(m_response.HeaderText()),
                    [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                      if (self->Gone()) return;
                      self->Touch();
                      if (ec) return self->Fail("sending the response to the client failed: " + ec.message());
                      if (self->m_response.StatusCode() == 101) {
                        self->m_bTunnel = true;
                        return self->StartTunnel();
                      }
                      self->PumpResponse();
                    });
}

void CProxyConnection::OnExchangeDone() {
  m_bExchangeOpen = false;
  bool keepUpstream = m_bUpstreamOpen && m_response.KeepAlive();
  if (!keepUpstream) CloseUpstream();
  if (!m_bKeepClient || !m_response.KeepAlive()) {
    asio::error_code ec;
    m_client.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    return Close();
  }
  PumpRequest();  // bytes of a pipelined request may already be here
}

// ---- tunnels ----

void CProxyConnection::StartTunnel() {
  m_nRelaysOpen = 2;
  if (m_response.StatusCode() == 101) {
    Relay(false);
    Relay(true);
    return;
  }
  // CONNECT: the 200 is ours; the client's bytes after it go straight through.
  m_strReplyText = "HTTP/1.1 200 Connection Established\r\n\r\n";
  m_sizes.responseHeader = static_cast<int64_t>(m_strReplyText.size());
  EmitResponseHeader(m_shared.emit, m_nId, "200 Connection Established", m_strReplyText, m_sizes);
  m_bSentToClient = true;
  asio::async_write(m_client, asio::buffer(m_strReplyText),
                    [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                      if (self->Gone()) return;
                      if (ec) return self->Close();
                      self->Relay(false);
                      self->Relay(true);
                    });
}

// Forwards what is already buffered for one direction, then keeps reading.
// upstream: bytes from the server to the client.
void CProxyConnection::Relay(bool upstream) {
  std::size_t& begin = upstream ? m_nRespBegin : m_nReqBegin;
  std::size_t end = upstream ? m_nRespEnd : m_nReqEnd;
  if (begin == end) return RelayRead(upstream);
  Buffer& buf = upstream ? m_respBuf : m_reqBuf;
  std::size_t n = end - begin;
  const char* data = buf.data() + begin;
  begin = end;
  if (upstream) m_sizes.responseContent += static_cast<int64_t>(n);
  else m_sizes.requestContent += static_cast<int64_t>(n);
  // Tunnelled bytes are counted, not stored: an empty block carries the new size.
  EmitData(m_shared.emit, m_nId, upstream ? CE_RESPONSE_DATA : CE_REQUEST_DATA, {}, m_sizes);
  asio::ip::tcp::socket& to = upstream ? m_client : m_upstream;
  asio::async_write(to, asio::buffer(data, n), [self = shared_from_this(), upstream](const asio::error_code& ec, std::size_t) {
    if (self->Gone()) return;
    self->Touch();
    if (ec) return self->Close();
    self->RelayRead(upstream);
  });
}

void CProxyConnection::RelayRead(bool upstream) {
  asio::ip::tcp::socket& from = upstream ? m_upstream : m_client;
  Buffer& buf = upstream ? m_respBuf : m_reqBuf;
  from.async_read_some(asio::buffer(buf), [self = shared_from_this(), upstream](const asio::error_code& ec,
                                                                                std::size_t n) {
    if (self->Gone()) return;
    self->Touch();
    if (ec) return self->OnRelayEnd(upstream, ec);
    (upstream ? self->m_nRespBegin : self->m_nReqBegin) = 0;
    (upstream ? self->m_nRespEnd : self->m_nReqEnd) = n;
    self->Relay(upstream);
  });
}

void CProxyConnection::OnRelayEnd(bool upstream, const asio::error_code& ec) {
  if (ec != asio::error::eof) return Close();
  asio::error_code ignored;
  (upstream ? m_client : m_upstream).shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  if (--m_nRelaysOpen == 0) Close();
}

// ---- failures and closing ----

void CProxyConnection::Fail(const std::string& reason) {
  if (Gone()) return;
  CloseUpstream();
  if (m_bExchangeOpen) {
    m_bExchangeOpen = false;
    EmitFailed(m_shared.emit, m_nId);
  }
  if (m_bSentToClient) return Close();
  Reject(502, reason);
}

// A reply of our own, then the connection closes.
void CProxyConnection::Reject(int status, const std::string& reason) {
  m_bFailing = true;
  m_strReplyText = ReplyText(status, status == 502 ? "Bad Gateway" : "Bad Request", reason);
  asio::async_write(m_client, asio::buffer(m_strReplyText), [self = shared_from_this()](const asio::error_code&, std::size_t) {
    asio::error_code ec;
    self->m_client.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    self->Close();
  });
}

void CProxyConnection::CloseUpstream() {
  asio::error_code ec;
  m_upstream.close(ec);
  m_bUpstreamOpen = false;
}

void CProxyConnection::Close() {
  if (m_bClosed) return;
  Stop();
  m_shared.manager->Remove(shared_from_this());
}

void CProxyConnection::StartWatchdog() {
  m_watchdog.expires_after(kWatchdogTick);
  m_watchdog.async_wait([self = shared_from_this()](const asio::error_code& ec) {
    if (ec || self->Gone()) return;
    if (self->m_nActivity != self->m_nSeenActivity) {
      self->m_nSeenActivity = self->m_nActivity;
      self->m_nIdleTicks = 0;
    } else {
      ++self->m_nIdleTicks;
    }
    int limit = self->m_bTunnel ? kTunnelIdleTicks : self->m_bExchangeOpen ? kExchangeIdleTicks : kKeepAliveIdleTicks;
    if (self->m_nIdleTicks >= limit) {
      if (self->m_bExchangeOpen && !self->m_bTunnel) return self->Fail("timed out: no data for 2 minutes");
      return self->Close();
    }
    self->StartWatchdog();
  });
}

}  // namespace tapline
