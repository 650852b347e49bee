// Keys and certificates: the user's authority's own, and the leaves it signs
// for the hosts whose HTTPS is read.
#pragma once

#include <string>

#include "tapline/LeafName.h"
#include "tapline/TlsObjects.h"

namespace tapline {

// A new EC P-256 key; null on failure.
EvpKeyPtr NewEcKey();

// A self-signed authority certificate for key, valid ten years, named
// commonName (printable ASCII kept, cut to 64 bytes).
X509Ptr MakeAuthorityCertificate(EVP_PKEY* key, const std::string& commonName, std::string& error);

// A server certificate for name and leafKey, signed by the authority. It is
// valid from an hour ago for 397 days, or until the authority ends if sooner.
X509Ptr MakeLeafCertificate(const CLeafName& name, EVP_PKEY* leafKey, X509* authority, EVP_PKEY* authorityKey,
                            std::string& error);

}  // namespace tapline
