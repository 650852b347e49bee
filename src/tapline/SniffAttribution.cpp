/*
 * Decides who is behind a connection's client end. A client on this machine goes to LookUpClient;
 * any other client yields an identity built from an empty string and the client's address text. A
 * client counts as local when it is a loopback address or is in m_local. m_local holds the raw
 * address bytes of this machine's interfaces, read by ReadLocalAddresses. IsLocal refreshes that
 * set on a miss, but at most once per kRereadAfter.
 */
#include "tapline/SniffAttribution.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

namespace tapline {
namespace {

constexpr auto kRereadAfter = std::chrono::seconds(10);

// Entries are 4 or 16 raw bytes, the same form ReadLocalAddresses stores, so an IPv4 key never
// matches an IPv6 one.
std::string Bytes(const CTcpEndpoint& e) {
  return std::string(reinterpret_cast<const char*>(e.address), static_cast<std::size_t>(e.addressSize));
}

bool IsLoopback(const CTcpEndpoint& e) {
  static const uint8_t kLoop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return e.addressSize == 4 ? e.address[0] == 127 : std::memcmp(e.address, kLoop6, 16) == 0;
}

}  // namespace

std::string CSniffAttribution::AddressText(const CTcpEndpoint& e) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(e.addressSize == 4 ? AF_INET : AF_INET6, e.address, text, sizeof text);
  return text;
}

std::string CSniffAttribution::Authority(const CTcpEndpoint& e, uint16_t defaultPort) {
  std::string address = AddressText(e);
  // Example: ::1 on port 8080 with defaultPort 80 gives "[::1]:8080", and on port 80 it gives
  // "[::1]".
  std::string text = e.addressSize == 16 ? "[" + address + "]" : address;
  return e.port == defaultPort ? text : text + ":" + std::to_string(e.port);
}

void CSniffAttribution::ReadLocalAddresses() {
  // The time is stamped before getifaddrs runs, so a failed read also waits kRereadAfter before
  // the next try. A failure leaves the set empty, and then only loopback counts as local.
  m_readAt = std::chrono::steady_clock::now();
  m_local.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      m_local.emplace(reinterpret_cast<const char*>(&in->sin_addr), 4);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      m_local.emplace(reinterpret_cast<const char*>(&in6->sin6_addr), 16);
    }
  }
  freeifaddrs(list);
}

// Addresses come and go (DHCP, VPNs): an unknown one rereads the list, at most every few seconds.
bool CSniffAttribution::IsLocal(const CTcpEndpoint& e) {
  if (IsLoopback(e) || m_local.count(Bytes(e))) return true;
  // Example: after a read at 0 s, a miss at 4 s returns false without a reread, while a miss at 12
  // s reads the list again.
  if (std::chrono::steady_clock::now() - m_readAt < kRereadAfter) return false;
  ReadLocalAddresses();
  return m_local.count(Bytes(e)) > 0;
}

CClientIdentity CSniffAttribution::operator()(const CTcpEndpoint& client, const CTcpEndpoint& server) {
  // A capture read from a file never consults this machine's interfaces.
  if (!m_bLive || !IsLocal(client)) return {"", AddressText(client)};
  return LookUpClient(client, server);
}

}  // namespace tapline
