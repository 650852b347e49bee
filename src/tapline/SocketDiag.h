// Finds one TCP socket by its two ends through the kernel's socket
// diagnostics (netlink): a direct lookup, where reading /proc/net/tcp walks
// every socket of the machine (thousands in TIME_WAIT under load).
#pragma once

#include <optional>

#include "tapline/ClientAttribution.h"

namespace tapline {

// The owner of the socket whose local end is local and remote end is remote;
// none when it is not found or the kernel refuses the query.
std::optional<CSocketOwner> QuerySocketOwner(const CTcpEndpoint& local, const CTcpEndpoint& remote);

}  // namespace tapline
