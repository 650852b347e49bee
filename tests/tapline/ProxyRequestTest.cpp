/*
 * Unit tests of request rewriting without sockets. Each header goes through a request-side
 * CHttpFramer, then becomes a CUpstreamRequest through MakeTunnelRequest for CONNECT,
 * MakeUpstreamRequest for proxy requests, or MakeInterceptedRequest for requests inside a tunnel.
 * Tests compare the target host and port, the URL put in the record, and the exact header bytes to
 * send on.
 */
#include "tapline/ProxyRequest.h"

#include <gtest/gtest.h>

#include "tapline/HttpFramer.h"

using tapline::CHttpFramer;
using tapline::CUpstreamRequest;

namespace {

struct Rewritten {
  bool ok;
  CUpstreamRequest req;
  std::string error;
};

// The whole header is given at once, and the framer must stop at the Header step before rewriting.
// IsConnect chooses between the tunnel and the upstream rewrite.
Rewritten Rewrite(const std::string& header) {
  CHttpFramer framer(CHttpFramer::Side::Request);
  EXPECT_EQ(framer.Consume(header).step, CHttpFramer::Step::Header);
  Rewritten r;
  r.ok = framer.IsConnect() ? tapline::MakeTunnelRequest(framer, r.req, r.error)
                            : tapline::MakeUpstreamRequest(framer, r.req, r.error);
  return r;
}

TEST(ProxyRequest, AbsoluteFormBecomesOriginForm) {
  auto r = Rewrite(
      "GET http://example.org:8080/a/b?x=1&y=2 HTTP/1.1\r\nHost: example.org:8080\r\nProxy-Connection: keep-alive\r\n"
      "Accept: */*\r\n\r\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.req.host, "example.org");
  EXPECT_EQ(r.req.port, 8080);
  // The record URL has no scheme but keeps the port and query: "example.org:8080/a/b?x=1&y=2".
  EXPECT_EQ(r.req.url, "example.org:8080/a/b?x=1&y=2");
  // The target shrinks to path and query, and Proxy-Connection is dropped; the other fields keep
  // their order.
  EXPECT_EQ(r.req.header, "GET /a/b?x=1&y=2 HTTP/1.1\r\nHost: example.org:8080\r\nAccept: */*\r\n\r\n");
}

TEST(ProxyRequest, MissingPathAndHostAreFilledIn) {
  // Bare LF line endings come out as CRLF. The empty path becomes "/" before the query, a missing
  // port gives 80, and the Host field is added from the URL without its userinfo.
  auto r = Rewrite("GET http://user@example.org?q HTTP/1.0\nAccept: */*\n\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.req.port, 80);
  EXPECT_EQ(r.req.header, "GET /?q HTTP/1.0\r\nHost: example.org\r\nAccept: */*\r\n\r\n");
}

TEST(ProxyRequest, Ipv6LiteralHost) {
  auto r = Rewrite("GET http://[::1]:81/ HTTP/1.1\r\nHost: [::1]:81\r\n\r\n");
  ASSERT_TRUE(r.ok);
  // The brackets of an IPv6 literal are stripped from host.
  EXPECT_EQ(r.req.host, "::1");
  EXPECT_EQ(r.req.port, 81);
}

TEST(ProxyRequest, OnlyAbsoluteHttpTargetsAreForwarded) {
  // Both an origin-form target and an https target are refused, each with an error message.
  for (const char* header : {"GET /local HTTP/1.1\r\nHost: h\r\n\r\n", "GET https://h/ HTTP/1.1\r\n\r\n"}) {
    auto r = Rewrite(header);
    EXPECT_FALSE(r.ok) << header;
    EXPECT_FALSE(r.error.empty());
  }
}

// Fields for this hop only stay with the proxy; Host follows the URL.
TEST(ProxyRequest, HopFieldsAreDroppedAndHostFollowsTheUrl) {
  const std::string line = "GET http://example.org/ HTTP/1.1\r\n";
  // Each pair holds a request and the fields expected after rewriting. Host is kept as written
  // when it names the URL's host in any case. It is replaced when it names another host or carries
  // userinfo.
  const std::pair<std::string, std::string> cases[] = {
      {line + "Host: example.org\r\nProxy-Authorization: Basic dTpw\r\nProxy-Connection: keep-alive\r\n"
              "Keep-Alive: 5\r\nTE: trailers\r\nTrailer: X-T\r\nUpgrade: h2c\r\nConnection: close\r\nAccept: */*\r\n\r\n",
       "Host: example.org\r\nAccept: */*\r\n"},
      {line + "Host: example.org\r\nConnection: X-A, x-b\r\nX-A: 1\r\nX-B: 2\r\nX-C: 3\r\n\r\n",
       "Host: example.org\r\nX-C: 3\r\n"},
      // Connection cannot take away the body's framing or the target.
      {"POST http://example.org/ HTTP/1.1\r\nHost: example.org\r\nConnection: content-length, host, transfer-encoding\r\n"
       "Content-Length: 1\r\n\r\n",
       "Host: example.org\r\nContent-Length: 1\r\n"},
      // A real upgrade keeps what it needs.
      {line + "Host: example.org\r\nConnection: keep-alive, Upgrade\r\nUpgrade: websocket\r\nKeep-Alive: 5\r\n\r\n",
       "Host: example.org\r\nConnection: upgrade\r\nUpgrade: websocket\r\n"},
      {line + "Host: elsewhere.example\r\nAccept: */*\r\n\r\n", "Host: example.org\r\nAccept: */*\r\n"},
      {line + "Host:EXAMPLE.org\r\n\r\n", "Host:EXAMPLE.org\r\n"},
      {"GET http://u:p@example.org:81/ HTTP/1.1\r\nHost: u@example.org:81\r\n\r\n", "Host: example.org:81\r\n"},
  };
  for (const auto& [in, fields] : cases) {
    auto r = Rewrite(in);
    ASSERT_TRUE(r.ok) << in;
    // Every case targets the root, so the expected start line is the input's method plus "/
    // HTTP/1.1"; the POST case gives "POST / HTTP/1.1\r\n".
    std::string start = in.substr(0, in.find(' ') + 1) + "/ HTTP/1.1\r\n";
    EXPECT_EQ(r.req.header, start + fields + "\r\n") << in;
  }
}

TEST(ProxyRequest, ConnectKeepsItsHeader) {
  std::string header = "CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n";
  auto r = Rewrite(header);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.req.host, "example.org");
  EXPECT_EQ(r.req.port, 443);
  EXPECT_EQ(r.req.url, "example.org:443");
  // A CONNECT header is forwarded exactly as received, apart from Proxy-Authorization.
  EXPECT_EQ(r.req.header, header);
  // but not the client's proxy credentials
  EXPECT_EQ(Rewrite("CONNECT example.org:443 HTTP/1.1\r\nProxy-Authorization: Basic dTpw\r\nHost: example.org:443\r\n\r\n")
                .req.header,
            header);
}

// Inside an intercepted tunnel: the target is a path, the URL gets the
// tunnel's origin (with https:// when TLS carries it, else as a plain
// request's URL), and the header goes on as it came but for this hop's fields.
TEST(ProxyRequest, InterceptedRequestsTakeTheTunnelsOrigin) {
  // host, port and tls describe the tunnel; header is what arrived inside it; url and sent are the
  // expected record URL and forwarded header.
  struct Case {
    std::string host;
    uint16_t port;
    bool tls;
    std::string header, url, sent;
  } cases[] = {
      {"example.org", 443, true,
       "GET /a?b=1 HTTP/1.1\r\nHost: example.org\r\nConnection: keep-alive\r\nAccept: */*\r\n\r\n",
       "https://example.org/a?b=1", "GET /a?b=1 HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\n\r\n"},
      // The client's Host stays as it sent it, as a direct connection would carry it.
      {"127.0.0.1", 8443, true, "POST / HTTP/1.1\r\nHost: other.example\r\nContent-Length: 0\r\n\r\n",
       "https://127.0.0.1:8443/", "POST / HTTP/1.1\r\nHost: other.example\r\nContent-Length: 0\r\n\r\n"},
      {"::1", 443, true, "GET /x HTTP/1.0\r\n\r\n", "https://[::1]/x", "GET /x HTTP/1.0\r\nHost: [::1]\r\n\r\n"},
      {"::1", 444, true, "GET /x HTTP/1.0\r\n\r\n", "https://[::1]:444/x",
       "GET /x HTTP/1.0\r\nHost: [::1]:444\r\n\r\n"},
      // Plain HTTP in the tunnel: port 80 is left out as in any plain URL, 443 is not.
      {"example.org", 80, false, "GET /a HTTP/1.1\r\nHost: example.org\r\nProxy-Connection: x\r\n\r\n",
       "example.org/a", "GET /a HTTP/1.1\r\nHost: example.org\r\n\r\n"},
      {"example.org", 443, false, "GET /a HTTP/1.1\r\n\r\n", "example.org:443/a",
       "GET /a HTTP/1.1\r\nHost: example.org:443\r\n\r\n"},
      {"::1", 8080, false, "GET / HTTP/1.1\r\n\r\n", "[::1]:8080/", "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n"},
  };
  for (const auto& c : cases) {
    CHttpFramer framer(CHttpFramer::Side::Request);
    ASSERT_EQ(framer.Consume(c.header).step, CHttpFramer::Step::Header) << c.header;
    CUpstreamRequest req;
    std::string error;
    ASSERT_TRUE(tapline::MakeInterceptedRequest(framer, c.host, c.port, c.tls, req, error)) << c.header;
    EXPECT_EQ(req.host, c.host);
    EXPECT_EQ(req.port, c.port);
    EXPECT_EQ(req.url, c.url);
    EXPECT_EQ(req.header, c.sent);
  }
  // An absolute-form target, a CONNECT and an asterisk-form target are each refused inside a
  // tunnel, with an error message.
  for (const char* header : {"GET http://example.org/ HTTP/1.1\r\n\r\n", "CONNECT example.org:443 HTTP/1.1\r\n\r\n",
                             "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n"}) {
    CHttpFramer framer(CHttpFramer::Side::Request);
    ASSERT_EQ(framer.Consume(header).step, CHttpFramer::Step::Header) << header;
    CUpstreamRequest req;
    std::string error;
    EXPECT_FALSE(tapline::MakeInterceptedRequest(framer, "example.org", 443, true, req, error)) << header;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
