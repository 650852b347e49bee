// What the proxy keeps to itself: fields for this hop only and the client's
// proxy credentials never reach the origin or the record.
#include <strings.h>

#include <string>

#include "ProxyFixture.h"

namespace {

// Checks each line after a newline for the name plus a colon, ignoring case, so "x-hop:1" matches
// "X-Hop". The request line never matches, and neither does "Name :" with a space before the
// colon.
bool HasField(const std::string& header, const std::string& name) {
  for (std::size_t at = header.find('\n'); at != std::string::npos; at = header.find('\n', at + 1))
    if (strncasecmp(header.c_str() + at + 1, (name + ":").c_str(), name.size() + 1) == 0) return true;
  return false;
}

class ProxyHopByHop : public ProxyEndToEnd {};

TEST_F(ProxyHopByHop, HopFieldsAndProxyCredentialsStayWithTheProxy) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  // Connection lists X-Hop, so X-Hop must go, and it lists Content-Length, which must stay. Host
  // names another host, but the proxy writes the URL's own. -U supplies proxy credentials.
  std::string out = Curl(
      "-U user:secret -H 'Connection: keep-alive, X-Hop, Content-Length' -H 'X-Hop: 1' -H 'Keep-Alive: timeout=5' "
      "-H 'TE: trailers' -H 'Trailer: X-T' -H 'Upgrade: h2c' -H 'X-End: kept' -H 'Host: elsewhere.example' "
      "--data-binary 'abc' " +
      Origin(origin, "/h"));
  EXPECT_EQ(out, "ok");
  // at(0) throws if the origin got no request at all.
  const std::string sent = origin.Requests().at(0).header;
  for (const char* name : {"Proxy-Authorization", "Proxy-Connection", "Connection", "X-Hop", "Keep-Alive", "TE",
                           "Trailer", "Upgrade"})
    EXPECT_FALSE(HasField(sent, name)) << name << " in\n" << sent;
  EXPECT_TRUE(HasField(sent, "X-End"));
  EXPECT_TRUE(HasField(sent, "Content-Length"));  // Connection cannot take away the body's length
  EXPECT_EQ(origin.Requests().at(0).body, "abc");
  EXPECT_NE(sent.find("\r\nHost: 127.0.0.1:" + std::to_string(origin.Port()) + "\r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("elsewhere"), std::string::npos);

  // The record shows what was sent, and its size is that of what was sent.
  auto requests = OfKind(CE_REQUEST_HEADER);
  ASSERT_EQ(requests.size(), 1u);
  // The recorded header is byte for byte what the origin received, and headerSize is its length.
  EXPECT_EQ(requests[0].data, sent);
  EXPECT_EQ(requests[0].headerSize, static_cast<int32_t>(sent.size()));
  // Every event's data is searched, not only the headers.
  for (const Event& e : Events()) EXPECT_EQ(e.data.find("dXNlcjpzZWNyZXQ"), std::string::npos);
}

TEST_F(ProxyHopByHop, ConnectDropsTheProxyCredentialsFromTheRecord) {
  COriginServer origin([](int fd, const COriginServer::Request&) {
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\ntunneled");
  });
  // -p makes curl open a CONNECT tunnel even for an http URL, so the record's only request header
  // is the CONNECT.
  EXPECT_EQ(Curl("-p -U user:secret " + Origin(origin, "/t")), "tunneled");
  auto requests = OfKind(CE_REQUEST_HEADER);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].data.rfind("CONNECT ", 0), 0u);
  EXPECT_FALSE(HasField(requests[0].data, "Proxy-Authorization")) << requests[0].data;
}

// A real upgrade keeps "Connection: upgrade" and Upgrade, and becomes a tunnel on 101.
TEST_F(ProxyHopByHop, UpgradeKeepsItsFieldsAndRelaysAfter101) {
  std::string seen;
  // The raw handler reads the header itself so that it can keep the socket as an echo after the
  // 101.
  COriginServer origin([&seen](int fd) {
    std::string in, header;
    if (!COriginServer::ReadHeader(fd, in, header)) return;
    seen = header;
    COriginServer::Send(fd, "HTTP/1.1 101 Switching Protocols\r\nConnection: upgrade\r\nUpgrade: echo\r\n\r\n");
    std::string ping;
    // Reads 4 bytes after the header, so "ping" arrives only if the proxy relays bytes once the
    // 101 has passed.
    if (COriginServer::ReadBody(fd, in, 4, ping)) COriginServer::Send(fd, "pong:" + ping);
  });
  CRawClient client(m_port);
  // Connection lists both keep-alive and Upgrade. The origin must see Connection reduced to
  // "upgrade", with Keep-Alive gone.
  ASSERT_TRUE(client.Send("GET " + Origin(origin, "/ws") +
                          " HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, Upgrade\r\nUpgrade: echo\r\nKeep-Alive: 5\r\n\r\n"));
  std::string head = client.ReadUntil("\r\n\r\n");
  EXPECT_EQ(head.rfind("HTTP/1.1 101 ", 0), 0u) << head;
  ASSERT_TRUE(client.Send("ping"));
  EXPECT_EQ(client.ReadUntil("pong:ping"), "pong:ping");
  EXPECT_NE(seen.find("\r\nConnection: upgrade\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\nUpgrade: echo\r\n"), std::string::npos) << seen;
  EXPECT_FALSE(HasField(seen, "Keep-Alive")) << seen;
}

}  // namespace
