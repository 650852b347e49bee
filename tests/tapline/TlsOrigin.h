// An HTTPS origin on loopback for the interception tests: a certificate for
// 127.0.0.1 and localhost (or the names given), self-signed or signed by an authority of its own
// (made with the openssl command in a temporary folder), one thread per
// connection, HTTP/1.1 keep-alive. Each request gets the answer the handler
// writes (whole response bytes).
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OriginServer.h"

class CTlsOrigin {
 public:
  using Handler = std::function<std::string(const std::string& header)>;

  enum class Signer { Self, PrivateAuthority };

  // How a connection ends after a reply: it does not (keep-alive), or the
  // origin closes it with a close_notify, or drops TCP without one.
  enum class Ending { KeepAlive, CloseNotify, DropTcp };

  // names: the certificate's subjectAltName.
  CTlsOrigin(const std::string& folder, Handler handler, Signer signer = Signer::Self,
             const std::string& names = "DNS:localhost,IP:127.0.0.1");
  ~CTlsOrigin();
  uint16_t Port() const { return m_server->Port(); }
  int Connections() const { return m_server->Connections(); }
  // The certificate to trust the origin with (SSL_CERT_FILE): its own, or its authority's.
  const std::string& CertificatePath() const { return m_strCert; }
  void EndAfterReply(Ending ending) { m_ending = ending; }
  // The SNI name of each handshake ("" without one).
  std::vector<std::string> ServerNames();

 private:
  void Serve(int fd);

  Handler m_handler;
  std::atomic<Ending> m_ending{Ending::KeepAlive};
  std::string m_strCert;
  SSL_CTX* m_ctx = nullptr;
  std::mutex m_mutex;
  std::vector<std::string> m_names;
  std::unique_ptr<COriginServer> m_server;  // last: its threads stop before the rest goes
};

// A response with a body and a length.
std::string TextResponse(const std::string& body, const std::string& extra = "");
