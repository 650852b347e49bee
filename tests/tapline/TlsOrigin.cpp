/*
 * Runs a TLS origin for tests. The constructor makes a P-256 key and certificate with the openssl
 * command line, either self-signed or signed by a freshly made CA, and loads them into a server
 * context. COriginServer passes each accepted descriptor to Serve. Serve completes the handshake,
 * records the client's server name under m_mutex for ServerNames, and answers each request header
 * with the handler's reply. m_ending decides whether a connection takes more requests after a
 * reply.
 */
#include "TlsOrigin.h"

#include <gtest/gtest.h>

#include <csignal>

#include "ProxyFixture.h"

namespace {

// Reads one request header over TLS; false when the peer is gone.
bool ReadTlsHeader(SSL* ssl, std::string& in, std::string& header) {
  char buf[4096];
  std::size_t end;
  // Reads until a blank line ends the header; an SSL_read result of 0 or below means the peer
  // closed or the read failed.
  while ((end = in.find("\r\n\r\n")) == std::string::npos) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    in.append(buf, static_cast<std::size_t>(n));
  }
  header = in.substr(0, end + 4);
  // Bytes after the header stay in in for the next call, so a request read along with this one is
  // not lost.
  in.erase(0, end + 4);
  return true;
}

}  // namespace

std::string TextResponse(const std::string& body, const std::string& extra) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         extra + "\r\n" + body;
}

CTlsOrigin::CTlsOrigin(const std::string& folder, Handler handler, Signer signer, const std::string& altNames)
    : m_handler(std::move(handler)) {
  const std::string cert = folder + "/origin.pem", key = folder + "/origin.key";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
  const std::string names = "subjectAltName=" + altNames;
  m_strCert = cert;
  if (signer == Signer::Self) {
    Shell("openssl req -x509 -days 2" + ec + " -subj /CN=localhost -addext " + names + " -keyout " + key + " -out " + cert +
          " 2>&1");
  } else {
    // With a private CA, the file a client must trust is the CA certificate, not the leaf.
    m_strCert = folder + "/origin-ca.pem";
    const std::string caKey = folder + "/origin-ca.key", csr = folder + "/origin.csr", ext = folder + "/origin.ext";
    Shell("openssl req -x509 -days 2" + ec + " -subj '/CN=Private Origin CA' -addext basicConstraints=critical,CA:TRUE"
          " -addext keyUsage=critical,keyCertSign -keyout " + caKey + " -out " + m_strCert + " 2>&1");
    Shell("openssl req -new" + ec + " -subj /CN=localhost -keyout " + key + " -out " + csr + " 2>&1");
    // The extension file carries the subject names and serverAuth usage into the signed leaf.
    Shell("printf '%s\\n' '" + names + "' 'extendedKeyUsage=serverAuth' > " + ext);
    Shell("openssl x509 -req -in " + csr + " -CA " + m_strCert + " -CAkey " + caKey + " -CAcreateserial -days 2" +
          " -extfile " + ext + " -out " + cert + " 2>&1");
  }
  // OpenSSL writes on the raw descriptor (a TLS 1.3 ticket, an alert): a
  // client already gone must fail that write, not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  m_ctx = SSL_CTX_new(TLS_server_method());
  EXPECT_EQ(SSL_CTX_use_certificate_file(m_ctx, cert.c_str(), SSL_FILETYPE_PEM), 1);
  EXPECT_EQ(SSL_CTX_use_PrivateKey_file(m_ctx, key.c_str(), SSL_FILETYPE_PEM), 1);
  m_server = std::make_unique<COriginServer>(COriginServer::RawHandler([this](int fd) { Serve(fd); }));
}

CTlsOrigin::~CTlsOrigin() {
  // The server goes before the context, since its connections run Serve, which uses m_ctx.
  m_server.reset();
  SSL_CTX_free(m_ctx);
}

std::vector<std::string> CTlsOrigin::ServerNames() {
  std::lock_guard lock(m_mutex);
  return m_names;
}

// Requests without bodies, answered in turn until the peer goes.
void CTlsOrigin::Serve(int fd) {
  SSL* ssl = SSL_new(m_ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    {
      std::lock_guard lock(m_mutex);
      // A client that sent no server name is recorded as an empty string.
      m_names.push_back(sni ? sni : "");
    }
    std::string in, header;
    while (ReadTlsHeader(ssl, in, header)) {
      std::string reply = m_handler(header);
      // An empty reply closes the connection without answering.
      if (reply.empty() || SSL_write(ssl, reply.data(), static_cast<int>(reply.size())) <= 0) break;
      if (m_ending == Ending::CloseNotify) SSL_shutdown(ssl);
      // Only KeepAlive reads another request; CloseNotify also sends a TLS close alert before the
      // connection ends.
      if (m_ending != Ending::KeepAlive) break;
    }
  }
  SSL_free(ssl);
}
