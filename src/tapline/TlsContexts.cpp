#include "tapline/TlsContexts.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tapline/CertAuthority.h"
#include "tapline/LeafName.h"

namespace tapline {
namespace {

constexpr unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
constexpr unsigned char kAlpnWithH2[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// Our own slot for the leaf's name: asio keeps its verify callback in the app data.
int LeafNameIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Set (non-null) on a client connection that may choose h2.
int Http2Index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

bool Offered(const unsigned char* in, unsigned inlen, std::string_view protocol, const unsigned char** out,
             unsigned char* outlen) {
  for (unsigned i = 0; i < inlen && i + 1u + in[i] <= inlen; i += 1u + in[i]) {
    if (in[i] == protocol.size() && std::memcmp(in + i + 1, protocol.data(), protocol.size()) == 0) {
      *out = in + i + 1;
      *outlen = in[i];
      return true;
    }
  }
  return false;
}

// h2 where the connection allows it, else HTTP/1.1: a client offering only h2
// to an origin without it gets no ALPN answer, as from a server without ALPN.
int SelectAlpn(SSL* ssl, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned inlen,
               void*) {
  if (SSL_get_ex_data(ssl, Http2Index()) && Offered(in, inlen, "h2", out, outlen)) return SSL_TLSEXT_ERR_OK;
  return Offered(in, inlen, "http/1.1", out, outlen) ? SSL_TLSEXT_ERR_OK : SSL_TLSEXT_ERR_NOACK;
}

void Restrict(asio::ssl::context& ctx) {
  SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.native_handle(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
}

bool IsAddressLiteral(const std::string& host) {
  asio::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

std::shared_ptr<CTlsContexts> CTlsContexts::Create(const CProxySettings& settings, std::string& error) {
  std::string folder = settings.caFolder.empty() ? CCertAuthority::DefaultFolder() : settings.caFolder;
  auto authority = CCertAuthority::Open(folder, error);
  if (!authority) return nullptr;
  auto contexts = std::make_shared<CTlsContexts>(std::move(authority), settings.upstreamInsecure);
  if (!settings.upstreamCa.empty() && !contexts->TrustForOrigins(settings.upstreamCa, error)) return nullptr;
  return contexts;
}

CTlsContexts::CTlsContexts(std::shared_ptr<CCertAuthority> authority, bool upstreamInsecure)
    : m_authority(std::move(authority)) {
  Restrict(m_server);
  Restrict(m_client);
  SSL_CTX* server = m_server.native_handle();
  SSL_CTX_set_cert_cb(server, &CTlsContexts::OnCertificate, this);
  SSL_CTX_set_alpn_select_cb(server, &SelectAlpn, nullptr);
  SSL_CTX* client = m_client.native_handle();
  SSL_CTX_set_alpn_protos(client, kAlpn, sizeof kAlpn);
  if (upstreamInsecure) {
    SSL_CTX_set_verify(client, SSL_VERIFY_NONE, nullptr);
  } else {
    SSL_CTX_set_default_verify_paths(client);  // honours SSL_CERT_FILE / SSL_CERT_DIR
    SSL_CTX_set_verify(client, SSL_VERIFY_PEER, nullptr);
  }
}

bool CTlsContexts::TrustForOrigins(const std::string& file, std::string& error) {
  error = "cannot read the upstream authority " + file + ": ";
  // OpenSSL names a file it cannot open only as a "system lib" failure.
  FILE* readable = std::fopen(file.c_str(), "re");
  if (!readable) {
    error += std::strerror(errno);
    return false;
  }
  std::fclose(readable);
  ERR_clear_error();
  if (SSL_CTX_load_verify_locations(m_client.native_handle(), file.c_str(), nullptr) == 1) return true;
  const char* reason = ERR_reason_error_string(ERR_peek_last_error());
  ERR_clear_error();
  error += reason ? reason : "no certificate in it";
  return false;
}

void CTlsContexts::SetLeafName(SSL* ssl, std::string* name) { SSL_set_ex_data(ssl, LeafNameIndex(), name); }

// Called once the client's hello is read, when a certificate must be chosen:
// one leaf per handshake, for the CONNECT host or the SNI name it allows.
int CTlsContexts::OnCertificate(SSL* ssl, void* arg) {
  auto* self = static_cast<CTlsContexts*>(arg);
  auto* name = static_cast<std::string*>(SSL_get_ex_data(ssl, LeafNameIndex()));
  if (!name) return 0;
  const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  *name = ChooseLeafHost(*name, sni ? sni : "");
  std::string error;
  return self->m_authority->UseLeaf(ssl, *name, error) ? 1 : 0;
}

void CTlsContexts::AllowHttp2(SSL* ssl) { SSL_set_ex_data(ssl, Http2Index(), ssl); }

bool CTlsContexts::ChoseHttp2(SSL* ssl) {
  const unsigned char* protocol = nullptr;
  unsigned length = 0;
  SSL_get0_alpn_selected(ssl, &protocol, &length);
  return length == 2 && std::memcmp(protocol, "h2", 2) == 0;
}

bool CTlsContexts::PrepareOrigin(SSL* ssl, const std::string& host, bool offerH2) {
  if (offerH2 && SSL_set_alpn_protos(ssl, kAlpnWithH2, sizeof kAlpnWithH2) != 0) return false;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (IsAddressLiteral(host)) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  // OpenSSL reads a leading dot as "any subdomain": only a host name is checked.
  CLeafName name;
  std::string error;
  if (!ParseLeafName(host, name, error) || name.ip) return false;
  // A wildcard stands for one whole label, never for part of one.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set_tlsext_host_name(ssl, name.text.c_str()) == 1 &&
         X509_VERIFY_PARAM_set1_host(param, name.text.c_str(), name.text.size()) == 1;
}

void CTlsContexts::CountClientFailure(const std::string& host, const asio::error_code& ec) {
  // The refusal first: a status that counts this failure names it too.
  if (std::string alert = CertificateAlert(ec); !alert.empty()) m_refusals.Add(host, alert);
  ++m_nClientFailures;
}

std::string CTlsContexts::OriginError(SSL* ssl, const asio::error_code& ec, const std::string& host) {
  std::string reason = ec.message();
  long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
  if (verify != X509_V_OK) reason = "certificate verify failed: " + std::string(X509_verify_cert_error_string(verify));
  return "upstream TLS: " + reason + " (host " + host + ")";
}

}  // namespace tapline
