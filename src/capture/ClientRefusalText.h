// How the capture library tells, in its status text, the clients that
// refused the interception certificate: one "; warning: " part per host,
// newest first, with the alert the client sent and how often it did. The
// library writes these parts and the front ends read them back, so both
// sides share this one definition. Compiled into the library too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wirelens {

struct ClientRefusal {
  std::string host;   // the leaf's host: the SNI name, else the CONNECT host
  std::string alert;  // "unknown ca", "bad certificate" ...
  uint64_t count = 0;
};

// "client refused the interception certificate for HOST: ALERT"
std::string ClientRefusalText(const ClientRefusal& refusal);
// "; warning: " + the text + " (once)" or " (N times)".
std::string ClientRefusalStatus(const ClientRefusal& refusal);
// The refusals a status text tells, in its order (newest first).
std::vector<ClientRefusal> ClientRefusalsIn(std::string_view status);
// host as it may stand in a status text: at most 253 bytes, and bytes other
// than letters, digits and ".-_:[]" as '?', so a client's name cannot forge a part.
std::string RefusalHost(std::string_view host);

}  // namespace wirelens
