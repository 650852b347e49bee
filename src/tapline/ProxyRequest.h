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
  std::string url;     // host[:port]/path?query without scheme, host:port for CONNECT,
                       // https://host[:port]/path?query inside an intercepted TLS tunnel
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
// A request read inside an intercepted tunnel to host:port: an origin-form
// target, sent on as it came but for the fields of this hop; Host stays as
// the client sent it (the tunnel's authority when there is none). Its URL is
// an https:// one when the tunnel carries TLS, else a plain request's (no
// scheme, no port 80). False with a reason for any other request target.
bool MakeInterceptedRequest(const CHttpFramer& request, const std::string& host, uint16_t port, bool tls,
                            CUpstreamRequest& out, std::string& error);

}  // namespace tapline
