// Who is behind the client end of a connection seen on the wire. A client on
// this machine is looked up as the proxy looks up its clients (socket
// diagnostics, then /proc); any other shows its address in place of the
// program, with no user. Nothing is kept: the two ends of a connection that
// ended may be used again by another program or user, so each connection is
// looked up as it is now.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "tapline/ClientAttribution.h"

namespace tapline {

class CSniffAttribution {
 public:
  // live: the capture is of this machine now (a file's clients are never looked up).
  explicit CSniffAttribution(bool live) : m_bLive(live) {}
  CClientIdentity operator()(const CTcpEndpoint& client, const CTcpEndpoint& server);

  static std::string AddressText(const CTcpEndpoint& e);
  // "address[:port]" as a URL's host, the port left out when it is defaultPort.
  static std::string Authority(const CTcpEndpoint& e, uint16_t defaultPort);

 private:
  bool IsLocal(const CTcpEndpoint& e);
  void ReadLocalAddresses();

  bool m_bLive;
  std::set<std::string> m_local;  // address bytes of this machine's interfaces
  std::chrono::steady_clock::time_point m_readAt{};
};

}  // namespace tapline
