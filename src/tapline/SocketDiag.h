// Finds TCP sockets by their two ends through the kernel's socket diagnostics
// (netlink): one dump, per address family, of the sockets connected to a
// port, filtered by the kernel, where reading /proc/net/tcp walks every
// socket of the machine (thousands in TIME_WAIT after a burst of short
// connections).
#pragma once

#include <optional>
#include <vector>

#include "tapline/ClientAttribution.h"

namespace tapline {

// The owner of each socket with these ends, in order; none where it is not
// found (closed, or in TIME_WAIT with no owner left). None at all when the
// kernel refuses the query. One dump per family and remote port answers every
// socket asked about.
std::optional<SocketOwners> QuerySocketOwners(const std::vector<CSocketEnds>& sockets);

}  // namespace tapline
