// The user's own certificate authority, and the leaf certificates it signs for
// the hosts whose HTTPS is read. Created on first use; a key that cannot be
// read is an error and is never replaced.
#pragma once

#include <memory>
#include <string>

typedef struct ssl_st SSL;

namespace tapline {

class CCertAuthority {
 public:
  // $XDG_DATA_HOME/wirelens/ca, else ~/.local/share/wirelens/ca.
  static std::string DefaultFolder();
  // Loads the authority kept in folder, reached without links of other users.
  // A missing or empty folder gets a new one (folder 0700, key 0600, the
  // certificate), made whole or not at all. Null, with error set to a
  // one-line reason, when it cannot.
  static std::shared_ptr<CCertAuthority> Open(const std::string& folder, std::string& error);
  ~CCertAuthority();
  CCertAuthority(const CCertAuthority&) = delete;
  CCertAuthority& operator=(const CCertAuthority&) = delete;

  // The PEM file of the authority's certificate, on a path without links:
  // what clients must trust.
  const std::string& CertificatePath() const;
  // The base64 SHA-256 of the certificate's SubjectPublicKeyInfo: the pin
  // Chromium takes to accept leaves this authority signs.
  std::string PublicKeyPin() const;
  // Makes ssl present a leaf for host (a DNS name or an IP literal) signed by
  // this authority. Leaves are cached per host; safe from any thread. False,
  // with error set, on failure.
  bool UseLeaf(SSL* ssl, const std::string& host, std::string& error);

 private:
  struct Impl;
  explicit CCertAuthority(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace tapline
