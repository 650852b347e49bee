// Owning handles for the OpenSSL objects the library builds, so every early
// return frees what it made.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

namespace tapline {

template <typename T, void (*Free)(T*)>
struct COpenSslFree {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, COpenSslFree<T, Free>>;

using X509Ptr = OpenSslPtr<X509, X509_free>;
using EvpKeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using BioPtr = OpenSslPtr<BIO, BIO_free_all>;
using BignumPtr = OpenSslPtr<BIGNUM, BN_free>;
using GeneralNamesPtr = OpenSslPtr<GENERAL_NAMES, GENERAL_NAMES_free>;
using X509StorePtr = OpenSslPtr<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = OpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
using SslCtxPtr = OpenSslPtr<SSL_CTX, SSL_CTX_free>;
using SslPtr = OpenSslPtr<SSL, SSL_free>;

inline void FreeX509Stack(STACK_OF(X509) * chain) { sk_X509_pop_free(chain, X509_free); }
using X509StackPtr = OpenSslPtr<STACK_OF(X509), FreeX509Stack>;

// The oldest queued OpenSSL error as text ("unknown" when none), and the queue
// emptied so it does not leak into the next call's message.
std::string TakeOpenSslError();

}  // namespace tapline
