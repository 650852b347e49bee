// Which upstream addresses a proxy reachable from the network must not
// connect to: those that reach this machine or its own link, which its
// listener would otherwise open to every host that can reach the proxy.
#pragma once

#include <asio/ip/address.hpp>

namespace tapline {

// Loopback, link-local or unspecified (IPv4-mapped IPv6 addresses as their IPv4 form).
bool IsPrivateTarget(const asio::ip::address& address);

}  // namespace tapline
