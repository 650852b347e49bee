/*
 * Keeps a local certificate authority in a private folder and signs per-host leaf certificates
 * with it. Open first fills a missing or empty folder through OpenFilled, which builds the key and
 * certificate in a temporary folder beside it and then moves that folder into place. LoadParts
 * then reads both PEM files, and CheckParts demands a matching, CA-capable, unexpired pair; a bad
 * folder is reported, never rewritten. Impl keeps the loaded parts, a one-certificate chain
 * holding the authority's certificate, and a leaf cache that UseLeaf fills through MakeLeaf on a
 * miss.
 */
#include "tapline/CertAuthority.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/pem.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "tapline/LeafCache.h"
#include "tapline/PrivateFolder.h"
#include "tapline/TlsCertMaker.h"

namespace tapline {
namespace {

// File names inside the authority folder; SaveParts writes the key with mode 0600 and the
// certificate with 0644.
constexpr const char* kKeyFile = "ca.key";
constexpr const char* kCertFile = "ca.pem";
// Largest size handed to Read for either the key file or the certificate file.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
// Capacity given to the per-host leaf cache in Impl.
constexpr std::size_t kCachedHosts = 1024;

struct CAuthorityParts {
  EvpKeyPtr key;
  X509Ptr cert;
};

// Names the authority after who made it, as login@hostname; an effective uid with no passwd entry
// gives "user". The buffer is zeroed and gethostname gets one byte less than it, so the name stays
// terminated even when truncated.
std::string UserAtHost() {
  const passwd* user = getpwuid(geteuid());
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return std::string(user ? user->pw_name : "user") + "@" + host;
}

// Key text never outlives its use: the memory is wiped when freed.
std::string_view BioBytes(BIO* bio) {
  // Views the BIO's buffer without copying, so the view is valid only while the BIO lives; a
  // negative size from a failed call becomes an empty view.
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return {data, static_cast<std::size_t>(size > 0 ? size : 0)};
}

// Encodes both parts as PEM, the key into a secure-memory BIO, and writes them as new files; the
// first failing step leaves its reason in error.
bool SaveParts(const CPrivateFolder& folder, const CAuthorityParts& parts, std::string& error) {
  BioPtr key(BIO_new(BIO_s_secmem()));
  BioPtr cert(BIO_new(BIO_s_mem()));
  if (!key || !cert || !PEM_write_bio_PrivateKey(key.get(), parts.key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_X509(cert.get(), parts.cert.get())) {
    error = "cannot encode the certificate authority: " + TakeOpenSslError();
    return false;
  }
  // The key first: a certificate alone would be no use to anyone.
  return folder.Create(kKeyFile, BioBytes(key.get()), 0600, error) &&
         folder.Create(kCertFile, BioBytes(cert.get()), 0644, error);
}

// Makes a fresh EC key and an authority certificate named after the user and host, then saves
// both; parts stays filled even when saving fails.
bool CreateParts(const CPrivateFolder& folder, CAuthorityParts& parts, std::string& error) {
  parts.key = NewEcKey();
  if (!parts.key) {
    error = "cannot make the authority's key: " + TakeOpenSslError();
    return false;
  }
  parts.cert = MakeAuthorityCertificate(parts.key.get(), "Wirelens Local Authority (" + UserAtHost() + ")", error);
  return parts.cert && SaveParts(folder, parts, error);
}

// Tail of every load error: the only remedy offered is deleting the whole folder, after which a
// new authority must be trusted again.
std::string RemoveToRenew(const CPrivateFolder& folder) {
  return ": remove " + folder.Path() + " to make a new authority (and trust its certificate again)";
}

// Never asks for a pass phrase: a key that needs one is not ours.
int NoPassPhrase(char*, int, int, void*) { return -1; }

// Reads ca.key and parses it with a callback that refuses any pass phrase, then wipes the PEM text
// before the string frees it. The OpenSSL error queue is cleared so parse errors cannot surface in
// a later TakeOpenSslError.
EvpKeyPtr LoadKey(const CPrivateFolder& folder, std::string& error) {
  std::string text;
  if (!folder.Read(kKeyFile, true, kMaxFileBytes, text, error)) return nullptr;
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  EvpKeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassPhrase, nullptr) : nullptr);
  OPENSSL_cleanse(text.data(), text.size());
  if (!key) error = folder.PathOf(kKeyFile) + " is not a readable private key" + RemoveToRenew(folder);
  ERR_clear_error();
  return key;
}

// Same as LoadKey for ca.pem; the certificate is public, so its text is not wiped.
X509Ptr LoadCert(const CPrivateFolder& folder, std::string& error) {
  std::string text;
  if (!folder.Read(kCertFile, false, kMaxFileBytes, text, error)) return nullptr;
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, NoPassPhrase, nullptr) : nullptr);
  if (!cert) error = folder.PathOf(kCertFile) + " is not a readable certificate" + RemoveToRenew(folder);
  ERR_clear_error();
  return cert;
}

// What was loaded must be a usable authority; nothing is ever replaced here.
bool CheckParts(const CPrivateFolder& folder, const CAuthorityParts& parts, std::string& error) {
  if (X509_check_private_key(parts.cert.get(), parts.key.get()) != 1) {
    error = folder.PathOf(kKeyFile) + " is not the key of " + folder.PathOf(kCertFile) + RemoveToRenew(folder);
  } else if (X509_check_ca(parts.cert.get()) == 0) {
    error = folder.PathOf(kCertFile) + " is not a certificate authority" + RemoveToRenew(folder);
  } else if (X509_cmp_current_time(X509_get0_notAfter(parts.cert.get())) <= 0) {
    error = "the authority certificate " + folder.PathOf(kCertFile) + " has expired" + RemoveToRenew(folder);
  }
  ERR_clear_error();
  return error.empty();
}

// Both files must exist before either is parsed, so a half-removed folder reports the missing file
// rather than a parse error.
bool LoadParts(const CPrivateFolder& folder, CAuthorityParts& parts, std::string& error) {
  for (const char* name : {kKeyFile, kCertFile}) {
    if (!folder.Has(name)) {
      error = folder.PathOf(name) + " is missing" + RemoveToRenew(folder);
      return false;
    }
  }
  // A fresh string gives CheckParts the empty error it needs, whatever error held on entry; error
  // itself is set only on failure.
  std::string problem;
  parts.key = LoadKey(folder, problem);
  // The certificate is read only once a key was, so the first problem found is the one reported.
  parts.cert = parts.key ? LoadCert(folder, problem) : nullptr;
  if (parts.cert && CheckParts(folder, parts, problem)) return true;
  error = problem;
  return false;
}

// A folder with an authority in it. A missing or empty folder gets a new
// one, made in a temporary folder beside it that then takes its place whole:
// a failure on the way leaves nothing, and of monitors making one at once,
// the first to move its folder there wins and the others open that one.
bool OpenFilled(const std::string& path, CPrivateFolder& files, std::string& error) {
  // Each round either finds a filled folder, fails, or installs a new authority. A lost race
  // returns false from MoveIntoPlace with no error, and the next round opens the winner's folder;
  // three lost rounds give up.
  for (int attempt = 0; attempt < 3; ++attempt) {
    error.clear();
    // A folder holding either file counts as filled; LoadParts then reports the other file if it
    // is missing.
    if (files.Open(path, error) && (files.Has(kKeyFile) || files.Has(kCertFile))) return true;
    // An open error other than a missing folder is final; a missing folder, or an empty one opened
    // without error, goes on to creation.
    if (!error.empty() && !files.Missing()) return false;
    CPrivateFolder fresh;
    CAuthorityParts parts;
    if (!fresh.MakeTemporaryBeside(files.Path(), error) || !CreateParts(fresh, parts, error)) return false;
    if (!fresh.MoveIntoPlace(error) && !error.empty()) return false;
  }
  error = "cannot create " + path + ": it keeps changing";
  return false;
}

}  // namespace

// certPath is the file clients must trust, chain is the one-element stack sent after every leaf,
// and leaves caches leaves by host text.
struct CCertAuthority::Impl {
  std::string certPath;
  CAuthorityParts parts;
  X509StackPtr chain;
  CLeafCache leaves{kCachedHosts};

  // Each leaf gets its own new EC key and a certificate signed with the authority's key; either
  // failure returns null with error set.
  LeafPtr MakeLeaf(const CLeafName& name, std::string& error) const {
    auto leaf = std::make_shared<CLeaf>();
    leaf->key = NewEcKey();
    if (!leaf->key) {
      error = "cannot make a key for " + name.text + ": " + TakeOpenSslError();
      return nullptr;
    }
    leaf->cert = MakeLeafCertificate(name, leaf->key.get(), parts.cert.get(), parts.key.get(), error);
    return leaf->cert ? leaf : nullptr;
  }
};

// An absolute XDG_DATA_HOME wins and a relative one is ignored. Otherwise HOME is used, or the
// effective user's passwd home when HOME is unset or empty; with no home at all the result is an
// empty string.
std::string CCertAuthority::DefaultFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/wirelens/ca";
  const char* home = std::getenv("HOME");
  const passwd* user = home && home[0] ? nullptr : getpwuid(geteuid());
  if (user) home = user->pw_dir;
  return home && home[0] ? std::string(home) + "/.local/share/wirelens/ca" : std::string();
}

std::shared_ptr<CCertAuthority> CCertAuthority::Open(const std::string& folder, std::string& error) {
  CPrivateFolder files;
  auto impl = std::make_unique<Impl>();
  if (!OpenFilled(folder, files, error) || !LoadParts(files, impl->parts, error)) return nullptr;
  impl->certPath = files.PathOf(kCertFile);
  impl->chain.reset(sk_X509_new_null());
  if (!impl->chain || !sk_X509_push(impl->chain.get(), impl->parts.cert.get())) {
    error = "out of memory";
    return nullptr;
  }
  // sk_X509_push takes no reference of its own, so one is added for the chain, only after the push
  // succeeded.
  X509_up_ref(impl->parts.cert.get());
  return std::shared_ptr<CCertAuthority>(new CCertAuthority(std::move(impl)));
}

CCertAuthority::CCertAuthority(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CCertAuthority::~CCertAuthority() = default;

const std::string& CCertAuthority::CertificatePath() const { return m_impl->certPath; }

// i2d_PUBKEY allocates der when given a null pointer, hence the OPENSSL_free once hashing is done;
// a failed encode or hash gives an empty pin.
std::string CCertAuthority::PublicKeyPin() const {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(X509_get0_pubkey(m_impl->parts.cert.get()), &der);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  const bool hashed = length > 0 && EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength,
                                               EVP_sha256(), nullptr) == 1;
  OPENSSL_free(der);
  if (!hashed) return {};
  // Base64 needs 4 characters per 3 bytes, plus the NUL EVP_EncodeBlock writes: a 32-byte SHA-256
  // gives 4*11+1 = 45, and the resize keeps the 44 characters it reports.
  std::string pin(4 * ((digestLength + 2) / 3) + 1, '\0');
  pin.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(pin.data()), digest, static_cast<int>(digestLength))));
  return pin;
}

// Parses host into a leaf name and takes its leaf from the cache, where MakeLeaf runs only on a
// miss. It then installs the leaf certificate, its key and the authority chain on ssl.
bool CCertAuthority::UseLeaf(SSL* ssl, const std::string& host, std::string& error) {
  CLeafName name;
  if (!ParseLeafName(host, name, error)) return false;
  LeafPtr leaf = m_impl->leaves.Get(name.text, [&](std::string& why) { return m_impl->MakeLeaf(name, why); }, error);
  if (!leaf) return false;
  // Replaces whatever the connection presented before, chain included.
  if (SSL_use_cert_and_key(ssl, leaf->cert.get(), leaf->key.get(), m_impl->chain.get(), 1) != 1) {
    error = "cannot present the certificate for " + name.text + ": " + TakeOpenSslError();
    return false;
  }
  return true;
}

}  // namespace tapline
