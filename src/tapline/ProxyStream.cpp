#include "tapline/ProxyStream.h"

#include <openssl/ssl.h>

namespace tapline {

void CProxyStream::StartTls(asio::ssl::context& ctx) {
  m_tls = std::make_shared<Tls>(m_socket, ctx);
  // Keeps the record buffers between reads and writes instead of freeing and
  // allocating them for every record.
  SSL_clear_mode(m_tls->native_handle(), SSL_MODE_RELEASE_BUFFERS);
}

bool CProxyStream::HasUnreadTls() const {
  if (!m_tls) return false;
  SSL* ssl = m_tls->native_handle();
  // Records may wait in the session or, not yet taken by it, in its read BIO.
  return SSL_has_pending(ssl) || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0 ||
         (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN);
}

bool CProxyStream::IsEnd(const asio::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

void CProxyStream::ShutdownSend() {
  asio::error_code ignored;
  m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void CProxyStream::Close() {
  asio::error_code ignored;
  m_socket.close(ignored);
  m_tls.reset();
}

}  // namespace tapline
