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

// An absolute-form http:// request, rewritten to origin form. Fields meant for
// this hop only (Connection and the fields it names, Keep-Alive, TE, Trailer,
// Upgrade, Proxy-Connection, Proxy-Authorization) are dropped; a real upgrade
// keeps "Connection: upgrade" and its Upgrade field. Host carries the URL's
// authority. False with a reason for any other request target.
bool MakeUpstreamRequest(const CHttpFramer& request, CUpstreamRequest& out, std::string& error);
// A CONNECT request: host and port from its target; header as received,
// without the client's proxy credentials.
bool MakeTunnelRequest(const CHttpFramer& request, CUpstreamRequest& out, std::string& error);

}  // namespace tapline
