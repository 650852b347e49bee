#include "ClientHelloBytes.h"

#include <openssl/ssl.h>

std::string ClientHelloBytes(const std::string& name, const std::vector<std::string>& protocols) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  if (!name.empty()) SSL_set_tlsext_host_name(ssl, name.c_str());
  std::string alpn;
  for (const std::string& p : protocols) alpn.append(1, static_cast<char>(p.size())).append(p);
  if (!alpn.empty()) SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(alpn.data()), alpn.size());
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  SSL_connect(ssl);
  std::string hello(BIO_pending(out), '\0');
  BIO_read(out, hello.data(), static_cast<int>(hello.size()));
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  return hello;
}
