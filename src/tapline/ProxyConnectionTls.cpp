// Interception of a CONNECT tunnel: the proxy answers the CONNECT itself and
// looks at what the client sends first. A TLS client's handshake is completed
// with a leaf from the user's authority; plain HTTP is read as it comes. Either
// way the requests inside are read as plain ones and each goes to the tunnel's
// origin over a connection of its own (TLS, verified unless told otherwise,
// when the client spoke TLS); the CONNECT is not an exchange of its own.
// Anything else, and a client that waits for the server to speak first, is
// relayed untouched as one exchange, as without interception.
#include <openssl/ssl.h>

#include <cstring>

#include "tapline/ProxyConnection.h"
#include "tapline/LeafName.h"
#include "tapline/TunnelSniff.h"

namespace tapline {

bool CProxyConnection::Intercepts(const std::string& host) const {
  return m_shared.tls && !m_shared.settings.noIntercept.Matches(host);
}

void CProxyConnection::InterceptTunnel() {
  m_strTunnelHost = m_target.host;
  m_nTunnelPort = m_target.port;
  m_strTlsName = m_target.host;
  m_strReplyText = "HTTP/1.1 200 Connection Established\r\n\r\n";
  m_bConnectAnswered = true;
  m_eResponseOp = Op::Writing;
  m_client.AsyncWrite(asio::buffer(m_strReplyText), [self = shared_from_this()](const asio::error_code& ec,
                                                                                std::size_t) {
    self->m_eResponseOp = Op::None;
    if (self->Gone()) return;
    if (ec) return self->Close();
    self->WatchTunnel();
  });
}

// The bytes that came behind the CONNECT may tell already; else the client's
// next ones, or its silence.
void CProxyConnection::WatchTunnel() {
  m_clock.WatchSilence(std::chrono::steady_clock::now());
  WakeClock();
  DecideTunnel();
}

// Reads on behind the bytes so far, which move to the buffer's start.
void CProxyConnection::ReadTunnelStart() {
  std::size_t have = m_nReqEnd - m_nReqBegin;
  std::memmove(m_reqBuf.data(), m_reqBuf.data() + m_nReqBegin, have);
  m_nReqBegin = 0;
  m_nReqEnd = have;
  m_eRequestOp = Op::Reading;
  m_client.AsyncReadSome(asio::buffer(m_reqBuf.data() + have, m_reqBuf.size() - have),
                         [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                           self->OnTunnelStart(ec, n);
                         });
}

void CProxyConnection::OnTunnelStart(const asio::error_code& ec, std::size_t n) {
  m_eRequestOp = Op::None;
  if (Gone()) return;
  Touch();
  m_nReqEnd += n;
  // A client that leaves before it has shown what it speaks leaves nothing to relay.
  if (ec && ec != asio::error::operation_aborted) return Close();
  DecideTunnel();
}

void CProxyConnection::DecideTunnel() {
  std::string_view first(m_reqBuf.data() + m_nReqBegin, m_nReqEnd - m_nReqBegin);
  TunnelContent content = SniffTunnel(first, m_clock.SilenceOver());
  if (content == TunnelContent::NeedMore) return ReadTunnelStart();
  m_clock.StopSilence();
  switch (content) {
    case TunnelContent::Tls: return AcceptTls();
    case TunnelContent::Http: return ReadPlainTunnel();
    default: return OpenTunnel();
  }
}

// Plain requests inside the tunnel: read as a proxy reads requests, sent to
// the tunnel's origin without TLS.
void CProxyConnection::ReadPlainTunnel() {
  m_bIntercepted = true;
  m_request.Reset();
  PumpRequest();
}

// Not ours to read: the CONNECT becomes an exchange and its bytes are relayed.
void CProxyConnection::OpenTunnel() {
  m_bTunnel = true;
  StartExchange();
}

// The handshake must be done within the header timeout, like a request header.
void CProxyConnection::AcceptTls() {
  m_client.StartTls(m_shared.tls->ClientSide());
  CTlsContexts::SetLeafName(m_client.Session(), &m_strTlsName);
  // A client may have sent its hello right behind the CONNECT.
  auto early = asio::buffer(m_reqBuf.data() + m_nReqBegin, m_nReqEnd - m_nReqBegin);
  m_nReqBegin = m_nReqEnd = 0;
  ArmHeaderTimer();
  m_client.AsyncHandshake(asio::ssl::stream_base::server, early,
                          [self = shared_from_this()](const asio::error_code& ec) { self->OnClientHandshake(ec); });
}

// A client that refuses our leaf is not an exchange: it is counted, with the
// leaf's host, for the status.
void CProxyConnection::OnClientHandshake(const asio::error_code& ec) {
  if (Gone()) return;
  Touch();
  if (ec) {
    m_shared.tls->CountClientFailure(m_strTlsName, ec);
    return Close();
  }
  m_bIntercepted = true;
  m_bInsideTls = true;
  // A resumed session chose no leaf: its name is the one its SNI would have chosen.
  const char* sni = SSL_get_servername(m_client.Session(), TLSEXT_NAMETYPE_host_name);
  m_strTlsName = ChooseLeafHost(m_strTunnelHost, sni ? sni : "");
  m_request.Reset();
  ReadRequest();
}

void CProxyConnection::StartOriginTls() {
  m_upstream.StartTls(m_shared.tls->OriginSide());
  if (!CTlsContexts::PrepareOrigin(m_upstream.Session(), m_strTlsName))
    return Fail("upstream TLS: not a host name to verify (host " + m_strTlsName + ")");
  m_upstream.AsyncHandshake(asio::ssl::stream_base::client, {}, [self = shared_from_this()](const asio::error_code& ec) {
    self->OnOriginHandshake(ec);
  });
}

void CProxyConnection::OnOriginHandshake(const asio::error_code& ec) {
  if (Gone()) return;
  Touch();
  if (ec) return Fail(CTlsContexts::OriginError(m_upstream.Session(), ec, m_strTlsName));
  OnUpstreamReady();
}

// Our close_notify, then a wait for the client's, bounded by the linger time.
void CProxyConnection::EndTls() {
  m_bLingering = true;
  m_clock.Linger(std::chrono::steady_clock::now());
  WakeClock();
  m_client.AsyncShutdown([self = shared_from_this()](const asio::error_code&) { self->Close(); });
}

}  // namespace tapline
