// The TLS steps of an intercepted CONNECT tunnel, as the engine asks for them:
// the handshake with the client, with a leaf from the user's authority named
// by the engine (or the SNI the client asks for), the handshake with the
// origin, verified for the leaf's name, and our close_notify at the end.
#include <openssl/ssl.h>

#include "tapline/ProxyConnection.h"

namespace tapline {

// The client may have sent its hello right behind the CONNECT: early holds it.
// h2: the origin chose h2, so the client may too.
void CProxyConnection::StartClientTls(std::string_view early, bool h2) {
  m_client.StartTls(m_shared.tls->ClientSide());
  CTlsContexts::SetLeafName(m_client.Session(), m_engine.LeafName());
  if (h2) CTlsContexts::AllowHttp2(m_client.Session());
  m_client.AsyncHandshake(asio::ssl::stream_base::server, asio::buffer(early.data(), early.size()),
                          [self = shared_from_this()](const asio::error_code& ec) {
                            self->OnClientHandshake(ec);
                            self->Run();
                          });
}

// A client that refuses our leaf is not an exchange: it is counted, with the
// leaf's host, for the status.
void CProxyConnection::OnClientHandshake(const asio::error_code& ec) {
  if (m_engine.Gone()) return;
  if (ec) {
    m_shared.tls->CountClientFailure(*m_engine.LeafName(), ec);
    return m_engine.ClientTlsFailed();
  }
  const char* sni = SSL_get_servername(m_client.Session(), TLSEXT_NAMETYPE_host_name);
  m_engine.ClientTlsReady(sni ? sni : "", CTlsContexts::ChoseHttp2(m_client.Session()));
}

// h2: the client offered h2, so the origin is offered it too.
void CProxyConnection::StartOriginTls(std::string_view host, bool h2) {
  m_strOriginName = std::string(host);
  m_upstream.StartTls(m_shared.tls->OriginSide());
  if (!CTlsContexts::PrepareOrigin(m_upstream.Session(), m_strOriginName, h2))
    return m_engine.UpstreamFailed("upstream TLS: not a host name to verify (host " + m_strOriginName + ")");
  m_upstream.AsyncHandshake(asio::ssl::stream_base::client, {}, [self = shared_from_this()](const asio::error_code& ec) {
    if (self->m_engine.Gone()) return;
    if (ec) self->m_engine.UpstreamFailed(CTlsContexts::OriginError(self->m_upstream.Session(), ec, self->m_strOriginName));
    else self->m_engine.OriginTlsReady(CTlsContexts::ChoseHttp2(self->m_upstream.Session()));
    self->Run();
  });
}

// Our close_notify, then a wait for the client's (the engine's clock bounds it).
void CProxyConnection::EndClientTls() {
  m_client.AsyncShutdown([self = shared_from_this()](const asio::error_code&) {
    self->m_engine.ClientTlsEnded();
    self->Run();
  });
}

}  // namespace tapline
