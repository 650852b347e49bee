// What the proxy sends upstream for a request taken from a client: the origin
// to connect to, the URL as the capture record shows it and the header text.
#pragma once

#include <cstdint>
#include <string>

namespace tapline {

class CHttpFramer;

struct CUpstreamRequest {
  std::string host;    // name or address literal, without brackets
  uint16_t port = 80;
  std::string url;     // without scheme: host[:port]/path?query, or host:port for CONNECT
  std::string header;  // as sent upstream (origin form), CR LF line ends
};

// An absolute-form http:// request, rewritten to origin form. The Host field
// is kept (added when missing); Proxy-Connection is for this hop only and
// is dropped. False with a reason for any other request target.
bool MakeUpstreamRequest(const CHttpFramer& request, CUpstreamRequest& out, std::string& error);
// A CONNECT request: host and port from its target; header as received.
bool MakeTunnelRequest(const CHttpFramer& request, CUpstreamRequest& out, std::string& error);

}  // namespace tapline
