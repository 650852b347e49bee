// Requests whose length or shape the next hop could read otherwise than the
// proxy are refused; a response's stray bytes do not become the next one.
#include <string>
#include <vector>

#include "ProxyFixture.h"

namespace {

class ProxyFraming : public ProxyEndToEnd {};

TEST_F(ProxyFraming, AmbiguousRequestsAreRefusedWith400AndNeverForwarded) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const std::string url = Origin(origin, "/x");
  const std::string host = "Host: 127.0.0.1:" + std::to_string(origin.Port()) + "\r\n";
  const std::string chunked = "5\r\nhello\r\n0\r\n\r\n";
  const std::vector<std::string> requests = {
      "POST " + url + " HTTP/1.1\r\n" + host + "Transfer-Encoding : chunked\r\n\r\n" + chunked,
      "POST " + url + " HTTP/1.1\r\n" + host + "Content-Length : 5\r\n\r\nhello",
      "POST " + url + " HTTP/1.1\r\n" + host + "Transfer-Encoding:\r\n chunked\r\n\r\n" + chunked,
      "POST " + url + " HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" +
          chunked,
      "POST " + url + " HTTP/1.1\r\n" + host + "Transfer-Encoding: identity, chunked\r\n\r\n" + chunked,
      "POST " + url + " HTTP/1.0\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunked,
      "POST " + url + " HTTP/1.1\r\n" + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
      "POST " + url + " HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
      "POST " + url + " HTTP/1.1\r\n" + host + "Content-Length: 5x\r\n\r\nhello",
      "GET " + url + "\r\n\r\n",                              // HTTP/0.9
      "GET\t" + url + "\tHTTP/1.1\r\n" + host + "\r\n",      // tabs for spaces
      "GET  " + url + " HTTP/1.1\r\n" + host + "\r\n",       // two spaces
      "GET " + url + " HTTP/1.1\r\n" + host + host + "\r\n",  // two Host fields
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    CRawClient client(m_port);
    ASSERT_TRUE(client.Send(request));
    std::string reply;
    EXPECT_TRUE(client.ReadToClose(reply));
    EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << reply;
  }
  EXPECT_EQ(origin.Connections(), 0);
  EXPECT_TRUE(Events().empty());
}

// A 204 or 304 ends at its header whatever its length field says; body bytes
// the server sends anyway must not be read as the next response.
TEST_F(ProxyFraming, BodyBytesAfterNoContentOrNotModifiedDoNotReachTheNextExchange) {
  COriginServer origin([](int fd, const COriginServer::Request& r) {
    if (r.header.find("/nc") != std::string::npos)
      return Reply(fd, "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nstray");
    if (r.header.find("/nm") != std::string::npos)
      return Reply(fd, "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\nHTTP/1.1 ");
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
  });
  EXPECT_EQ(Curl("-w ' %{http_code}' " + Origin(origin, "/nc") + " " + Origin(origin, "/after") + " " +
                 Origin(origin, "/nm") + " " + Origin(origin, "/after")),
            " 204done 200 304done 200");
  auto statuses = OfKind(CE_RESPONSE_HEADER);
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[1].text, "200 OK");
  EXPECT_EQ(statuses[3].text, "200 OK");
  EXPECT_EQ(Joined(CE_RESPONSE_DATA), "donedone");
  EXPECT_TRUE(OfKind(CE_FAILED).empty());
  EXPECT_EQ(origin.Connections(), 3);  // a new upstream connection after each stray body
}

}  // namespace
