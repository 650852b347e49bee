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
  EXPECT_EQ(r.req.url, "example.org:8080/a/b?x=1&y=2");
  EXPECT_EQ(r.req.header, "GET /a/b?x=1&y=2 HTTP/1.1\r\nHost: example.org:8080\r\nAccept: */*\r\n\r\n");
}

TEST(ProxyRequest, MissingPathAndHostAreFilledIn) {
  auto r = Rewrite("GET http://user@example.org?q HTTP/1.0\nAccept: */*\n\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.req.port, 80);
  EXPECT_EQ(r.req.header, "GET /?q HTTP/1.0\r\nHost: example.org\r\nAccept: */*\r\n\r\n");
}

TEST(ProxyRequest, Ipv6LiteralHost) {
  auto r = Rewrite("GET http://[::1]:81/ HTTP/1.1\r\nHost: [::1]:81\r\n\r\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.req.host, "::1");
  EXPECT_EQ(r.req.port, 81);
}

TEST(ProxyRequest, OnlyAbsoluteHttpTargetsAreForwarded) {
  for (const char* header : {"GET /local HTTP/1.1\r\nHost: h\r\n\r\n", "GET https://h/ HTTP/1.1\r\n\r\n"}) {
    auto r = Rewrite(header);
    EXPECT_FALSE(r.ok) << header;
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(ProxyRequest, ConnectKeepsItsHeader) {
  std::string header = "CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n";
  auto r = Rewrite(header);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.req.host, "example.org");
  EXPECT_EQ(r.req.port, 443);
  EXPECT_EQ(r.req.url, "example.org:443");
  EXPECT_EQ(r.req.header, header);
}

}  // namespace
