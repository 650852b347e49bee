// Interception of a CONNECT tunnel: the proxy answers the CONNECT itself,
// completes the client's TLS handshake with a leaf from the user's authority,
// and reads the requests inside as plain ones; each goes to the tunnel's
// origin over a TLS connection of its own, verified unless told otherwise.
// The CONNECT is not an exchange of its own: the requests inside are.
#include <openssl/ssl.h>

#include "tapline/ProxyConnection.h"

namespace tapline {

void CProxyConnection::InterceptTunnel() {
  m_strTlsHost = m_target.host;
  m_nTlsPort = m_target.port;
  m_strTlsName = m_target.host;
  m_strReplyText = "HTTP/1.1 200 Connection Established\r\n\r\n";
  m_eResponseOp = Op::Writing;
  m_client.AsyncWrite(asio::buffer(m_strReplyText), [self = shared_from_this()](const asio::error_code& ec,
                                                                                std::size_t) {
    self->m_eResponseOp = Op::None;
    if (self->Gone()) return;
    if (ec) return self->Close();
    self->AcceptTls();
  });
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
  // A resumed session chose no leaf: its name is the SNI it carries.
  const char* sni = SSL_get_servername(m_client.Session(), TLSEXT_NAMETYPE_host_name);
  if (sni && *sni) m_strTlsName = sni;
  m_request.Reset();
  ReadRequest();
}

void CProxyConnection::StartOriginTls() {
  m_upstream.StartTls(m_shared.tls->OriginSide());
  CTlsContexts::PrepareOrigin(m_upstream.Session(), m_strTlsName);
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
  m_lingerTimer.expires_after(kLingerTime);
  m_lingerTimer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
    if (!ec) self->Close();
  });
  m_client.AsyncShutdown([self = shared_from_this()](const asio::error_code&) { self->Close(); });
}

}  // namespace tapline
