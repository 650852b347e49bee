/*
 * Makes P-256 keys and X.509 certificates: a self-signed authority, and leaves it signs for one
 * DNS name or IP literal. Both start from NewCertificate (version 3, random serial, validity,
 * public key), then gain names and extensions, and are signed last with SHA-256. Helpers report
 * failure as false or null, and the public functions turn the first queued OpenSSL error into
 * error.
 */
#include "tapline/TlsCertMaker.h"

#include <openssl/rand.h>

namespace tapline {
namespace {

constexpr long kHour = 3600;
constexpr int kAuthorityDays = 3650;
// Clients refuse server certificates valid for more than 398 days.
constexpr int kLeafDays = 397;
// CN values are cut to this many bytes; the full leaf name still goes into the subject alternative
// name.
constexpr std::size_t kMaxCommonName = 64;

// Sixteen random bytes with the top bit cleared give a positive serial of up to 127 random bits;
// false when the random generator fails.
bool SetRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7f;  // DER integers are signed; serials must be positive
  BignumPtr number(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert)) != nullptr;
}

// From an hour ago, so a client whose clock is a little behind accepts it.
bool SetValidity(X509* cert, int days) {
  return X509_gmtime_adj(X509_getm_notBefore(cert), -kHour) &&
         X509_time_adj_ex(X509_getm_notAfter(cert), days, 0, nullptr);
}

// Version 3 allows extensions, and the public key is set here because the "hash" key identifier is
// later computed from it.
X509Ptr NewCertificate(EVP_PKEY* key, int days) {
  X509Ptr cert(X509_new());
  if (!cert || !X509_set_version(cert.get(), X509_VERSION_3) || !SetRandomSerial(cert.get()) ||
      !SetValidity(cert.get(), days) || !X509_set_pubkey(cert.get(), key)) {
    return nullptr;
  }
  return cert;
}

std::string PrintableCut(const std::string& text) {
  std::string out = text.substr(0, kMaxCommonName);
  for (char& c : out) {
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return out;
}

bool AddNameEntry(X509_NAME* name, const char* field, const std::string& value) {
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), -1, 0) == 1;
}

bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, ctx, nid, value);
  bool added = extension && X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

struct CExtension {
  int nid;
  const char* value;
};

// issuer is cert itself for the authority. Key identifiers come after the
// public key is set and the subject key identifier before the authority's.
bool AddExtensions(X509* cert, X509* issuer, std::initializer_list<CExtension> extensions) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  for (const CExtension& e : extensions) {
    if (!AddExtension(cert, &ctx, e.nid, e.value)) return false;
  }
  return true;
}

// An IP literal becomes its binary address through a2i_IPADDRESS, and a DNS name becomes an IA5
// string of its bytes; on failure both parts are freed.
GENERAL_NAME* NewAltName(const CLeafName& name) {
  GENERAL_NAME* entry = GENERAL_NAME_new();
  if (!entry) return nullptr;
  ASN1_STRING* value = name.ip ? a2i_IPADDRESS(name.text.c_str()) : ASN1_IA5STRING_new();
  if (value && (name.ip || ASN1_STRING_set(value, name.text.data(), static_cast<int>(name.text.size())) == 1)) {
    GENERAL_NAME_set0_value(entry, name.ip ? GEN_IPADD : GEN_DNS, value);
    return entry;
  }
  ASN1_STRING_free(value);
  GENERAL_NAME_free(entry);
  return nullptr;
}

// After a push the list owns the entry and frees it on return; a failed push leaves the entry ours
// to free.
bool AddAltName(X509* cert, const CLeafName& name) {
  GeneralNamesPtr names(sk_GENERAL_NAME_new_null());
  GENERAL_NAME* entry = names ? NewAltName(name) : nullptr;
  if (!entry) return false;
  if (sk_GENERAL_NAME_push(names.get(), entry) == 0) {
    GENERAL_NAME_free(entry);
    return false;
  }
  return X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, 0) == 1;
}

// A leaf must not outlive the authority that signed it.
bool EndNoLaterThan(X509* cert, X509* authority) {
  // Example: with the authority ending in 100 days, a 397-day leaf is cut to end with it.
  const ASN1_TIME* limit = X509_get0_notAfter(authority);
  return ASN1_TIME_compare(X509_get0_notAfter(cert), limit) <= 0 || X509_set1_notAfter(cert, limit) == 1;
}

// Takes ownership of cert; on failure it is freed as the function returns and error carries the
// OpenSSL reason.
X509Ptr Signed(X509Ptr cert, EVP_PKEY* key, std::string& error) {
  if (X509_sign(cert.get(), key, EVP_sha256()) > 0) return cert;
  error = "cannot sign a certificate: " + TakeOpenSslError();
  return nullptr;
}

X509Ptr Failed(const std::string& what, std::string& error) {
  error = "cannot make " + what + ": " + TakeOpenSslError();
  return nullptr;
}

}  // namespace

EvpKeyPtr NewEcKey() { return EvpKeyPtr(EVP_EC_gen("P-256")); }

X509Ptr MakeAuthorityCertificate(EVP_PKEY* key, const std::string& commonName, std::string& error) {
  X509Ptr cert = NewCertificate(key, kAuthorityDays);
  X509_NAME* subject = cert ? X509_get_subject_name(cert.get()) : nullptr;
  // The issuer name is the subject itself, making it self-signed; pathlen:0 lets it sign leaves
  // but no further authority.
  if (!subject || !AddNameEntry(subject, "O", "Wirelens") || !AddNameEntry(subject, "CN", PrintableCut(commonName)) ||
      !X509_set_issuer_name(cert.get(), subject) ||
      !AddExtensions(cert.get(), cert.get(),
                     {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                      {NID_key_usage, "critical,keyCertSign,cRLSign"},
                      {NID_subject_key_identifier, "hash"}})) {
    return Failed("the authority certificate", error);
  }
  return Signed(std::move(cert), key, error);
}

X509Ptr MakeLeafCertificate(const CLeafName& name, EVP_PKEY* leafKey, X509* authority, EVP_PKEY* authorityKey,
                            std::string& error) {
  X509Ptr cert = NewCertificate(leafKey, kLeafDays);
  X509_NAME* subject = cert ? X509_get_subject_name(cert.get()) : nullptr;
  // The issuer is the authority's subject and the end date is clamped before the extensions; the
  // certificate is signed with authorityKey, not leafKey, whose public half it carries.
  if (!subject || !AddNameEntry(subject, "CN", name.text.substr(0, kMaxCommonName)) ||
      !X509_set_issuer_name(cert.get(), X509_get_subject_name(authority)) || !EndNoLaterThan(cert.get(), authority) ||
      !AddExtensions(cert.get(), authority,
                     {{NID_basic_constraints, "critical,CA:FALSE"},
                      {NID_key_usage, "critical,digitalSignature"},
                      {NID_ext_key_usage, "serverAuth"},
                      {NID_subject_key_identifier, "hash"},
                      {NID_authority_key_identifier, "keyid:always"}}) ||
      !AddAltName(cert.get(), name)) {
    return Failed("a certificate for " + name.text, error);
  }
  return Signed(std::move(cert), authorityKey, error);
}

}  // namespace tapline
