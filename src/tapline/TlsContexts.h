// The proxy's two TLS sides, made once when interception starts: towards
// clients, leaves from the user's authority; towards origins, a client that
// verifies them against the system store and the authorities the user added.
// ALPN: HTTP/1.1, and h2 on a connection marked for it (the origin was
// offered h2 only when the client offered it, and the client may choose h2
// only when the origin did).
#pragma once

#include <asio/ssl.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "tapline/ClientRefusals.h"
#include "tapline/ProxySettings.h"

namespace tapline {

class CCertAuthority;

class CTlsContexts {
 public:
  // Opens the authority in settings.caFolder (else its default folder) and
  // reads settings.upstreamCa. Null, with error set, when it cannot.
  static std::shared_ptr<CTlsContexts> Create(const CProxySettings& settings, std::string& error);
  explicit CTlsContexts(std::shared_ptr<CCertAuthority> authority, bool upstreamInsecure);

  asio::ssl::context& ClientSide() { return m_server; }
  asio::ssl::context& OriginSide() { return m_client; }

  // Before the client handshake: name holds the CONNECT host, and is set to
  // the leaf's host (ChooseLeafHost); it must outlive the handshake.
  static void SetLeafName(SSL* ssl, std::string* name);
  // Before the client handshake: the client may choose h2.
  static void AllowHttp2(SSL* ssl);
  // Before the origin handshake: SNI and the name (or address) to verify;
  // offerH2: h2 is offered before http/1.1.
  // False for a host that is neither a host name nor an address.
  static bool PrepareOrigin(SSL* ssl, const std::string& host, bool offerH2 = false);
  // After a handshake: whether the peer's ALPN choice is h2.
  static bool ChoseHttp2(SSL* ssl);
  // Why an origin handshake failed, as one line.
  static std::string OriginError(SSL* ssl, const asio::error_code& ec, const std::string& host);

  // A handshake with a client that failed (most often: it does not trust the
  // authority) for host's leaf; a client that refused the certificate is told
  // with its alert.
  void CountClientFailure(const std::string& host, const asio::error_code& ec);
  uint64_t ClientFailures() const { return m_nClientFailures; }
  const CClientRefusals& Refusals() const { return m_refusals; }

 private:
  static int OnCertificate(SSL* ssl, void* arg);
  // Origins whose chain ends at an authority in the PEM file verify too.
  bool TrustForOrigins(const std::string& file, std::string& error);

  std::shared_ptr<CCertAuthority> m_authority;
  asio::ssl::context m_server{asio::ssl::context::tls_server};
  asio::ssl::context m_client{asio::ssl::context::tls_client};
  std::atomic<uint64_t> m_nClientFailures{0};
  CClientRefusals m_refusals;
};

}  // namespace tapline
