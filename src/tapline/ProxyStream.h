// One side of a proxy connection: a TCP socket, and TLS over it once StartTls
// has been called. Every read and write of the connection goes through here,
// so the pumps are the same for plain and intercepted traffic.
//
// A TLS operation keeps the TLS state it runs on alive until it completes:
// Close may drop the state while a read is still pending on it.
#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <memory>
#include <utility>

namespace tapline {

class CProxyStream {
 public:
  using Tls = asio::ssl::stream<asio::ip::tcp::socket&>;

  explicit CProxyStream(asio::ip::tcp::socket socket) : m_socket(std::move(socket)) {}
  explicit CProxyStream(const asio::any_io_executor& executor) : m_socket(executor) {}

  asio::ip::tcp::socket& Socket() { return m_socket; }
  bool IsTls() const { return m_tls != nullptr; }
  // The OpenSSL session once StartTls has run, else null.
  SSL* Session() { return m_tls ? m_tls->native_handle() : nullptr; }
  // Puts a new TLS session with ctx over the socket; the handshake comes next.
  void StartTls(asio::ssl::context& ctx);
  // Whether the TLS layer holds bytes (or a close) that nobody has read yet.
  bool HasUnreadTls() const;
  // The end of the peer's stream: a TCP close, a TLS close_notify, or a TLS
  // peer that closed TCP without one (as many servers do after Connection: close).
  static bool IsEnd(const asio::error_code& ec);

  template <class Handler>
  void AsyncReadSome(asio::mutable_buffer buffer, Handler&& handler) {
    if (!m_tls) return m_socket.async_read_some(buffer, std::forward<Handler>(handler));
    m_tls->async_read_some(buffer, Keep(std::forward<Handler>(handler)));
  }

  // buffers: one asio::const_buffer or a sequence of them, written in order.
  template <class Buffers, class Handler>
  void AsyncWrite(const Buffers& buffers, Handler&& handler) {
    if (!m_tls) return asio::async_write(m_socket, buffers, std::forward<Handler>(handler));
    asio::async_write(*m_tls, buffers, Keep(std::forward<Handler>(handler)));
  }

  // The TLS handshake; already holds bytes of it read before TLS began.
  // handler(error_code).
  template <class Handler>
  void AsyncHandshake(asio::ssl::stream_base::handshake_type type, asio::const_buffer already, Handler&& handler) {
    m_tls->async_handshake(type, already,
                           [tls = m_tls, h = std::forward<Handler>(handler)](const asio::error_code& ec,
                                                                            std::size_t) mutable { h(ec); });
  }

  // Ends our sending side: a TCP FIN, or a TLS close_notify and then a wait
  // for the peer's (the caller bounds that wait). handler(error_code).
  template <class Handler>
  void AsyncShutdown(Handler&& handler) {
    if (m_tls) return m_tls->async_shutdown(Keep(std::forward<Handler>(handler)));
    asio::error_code ec;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    asio::post(m_socket.get_executor(), [h = std::forward<Handler>(handler), ec]() mutable { h(ec); });
  }

  // TCP FIN alone: for plain streams only (TLS has no half-close).
  void ShutdownSend();
  // Closes the socket and forgets the TLS session.
  void Close();

 private:
  template <class Handler>
  auto Keep(Handler&& handler) {
    return [tls = m_tls, h = std::forward<Handler>(handler)](auto&&... args) mutable {
      h(std::forward<decltype(args)>(args)...);
    };
  }

  asio::ip::tcp::socket m_socket;
  std::shared_ptr<Tls> m_tls;
};

}  // namespace tapline
