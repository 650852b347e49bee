#include "tapline/ClientAttribution.h"

#include <gtest/gtest.h>

#include "tapline/ListenAddress.h"
#include "tapline/SocketDiag.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

tapline::CTcpEndpoint V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  tapline::CTcpEndpoint e;
  e.address[0] = a, e.address[1] = b, e.address[2] = c, e.address[3] = d;
  e.port = port;
  return e;
}

// 127.0.0.1:40000 -> 127.0.0.1:8888 as the kernel prints it; the mirror line is the proxy's own socket, the
// last one a client closed first (TIME_WAIT, no owner left).
const char* kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:22B8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0\n"
    "   1: 0100007F:22B8 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0\n"
    "   2: 0100007F:9C40 0100007F:22B8 01 00000000:00000000 00:00000000 00000000  1001        0 333 1 0\n"
    "   3: 0100007F:9C42 0100007F:22B8 06 00000000:00000000 03:00000F8C 00000000     0        0 0 3 0\n";

TEST(ClientAttribution, FindsTheClientEndsInTheSocketTableInOnePass) {
  const auto proxy = V4(127, 0, 0, 1, 8888);
  auto owners = tapline::FindSocketsInTable(
      kTable, {{V4(127, 0, 0, 1, 40001), proxy}, {V4(127, 0, 0, 1, 40000), proxy}, {V4(127, 0, 0, 1, 40002), proxy}},
      false);
  ASSERT_EQ(owners.size(), 3u);
  EXPECT_FALSE(owners[0]);
  ASSERT_TRUE(owners[1]);
  EXPECT_EQ(owners[1]->uid, 1001u);
  EXPECT_EQ(owners[1]->inode, 333u);
  EXPECT_FALSE(owners[2]) << "a closed client has no owner";
}

TEST(ClientAttribution, MatchesIpv4MappedLinesOfTheIpv6Table) {
  const char* table =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:22B8 01 00000000:00000000 "
      "00:00000000 00000000  1002        0 444 1 0\n";
  auto owners = tapline::FindSocketsInTable(table, {{V4(127, 0, 0, 1, 40000), V4(127, 0, 0, 1, 8888)}}, true);
  ASSERT_TRUE(owners.at(0));
  EXPECT_EQ(owners[0]->inode, 444u);
}

TEST(ClientAttribution, ProgramTextKeepsTheNameWhenThePathIsTooLong) {
  EXPECT_EQ(tapline::ProgramText("/usr/bin/curl", 50), "/usr/bin/curl");
  std::string deep = "/opt/" + std::string(60, 'd') + "/client";
  EXPECT_EQ(tapline::ProgramText(deep, 50), "client");
}

TEST(ListenAddress, AcceptsLiteralsAndRefusesTheRest) {
  asio::ip::tcp::endpoint e;
  std::string error;
  ASSERT_TRUE(tapline::ParseListenAddress("127.0.0.1:8888", e, error));
  EXPECT_EQ(tapline::FormatEndpoint(e), "127.0.0.1:8888");
  ASSERT_TRUE(tapline::ParseListenAddress("[::1]:0", e, error));
  EXPECT_EQ(tapline::FormatEndpoint(e), "[::1]:0");
  ASSERT_TRUE(tapline::ParseListenAddress("localhost:1", e, error));
  for (const char* bad : {"", "8888", ":8888", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:8x",
                          "::1:8888", "[::1:8888", "example.org:80", "300.1.1.1:80"}) {
    EXPECT_FALSE(tapline::ParseListenAddress(bad, e, error)) << bad;
    EXPECT_NE(error.find("malformed listen address"), std::string::npos);
  }
}

}  // namespace

namespace {

// Both ends of a connection made on loopback by this process.
struct LoopbackPair {
  int listener = -1, client = -1, server = -1;
  tapline::CTcpEndpoint clientEnd, serverEnd;
  LoopbackPair() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    socklen_t len = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server = ::accept(listener, nullptr, nullptr);
    sockaddr_in c{};
    len = sizeof c;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&c), &len);
    std::memcpy(clientEnd.address, &c.sin_addr, 4);
    clientEnd.port = ntohs(c.sin_port);
    std::memcpy(serverEnd.address, &a.sin_addr, 4);
    serverEnd.port = ntohs(a.sin_port);
  }
  ~LoopbackPair() {
    for (int fd : {listener, client, server}) ::close(fd);
  }
};

}  // namespace

// Both ends of a connection closed by the client first: its socket is left in TIME_WAIT.
tapline::CSocketEnds ClosedConnection() {
  LoopbackPair pair;
  ::close(pair.client);
  char byte;
  (void)::read(pair.server, &byte, 1);  // the client's FIN
  ::close(pair.server);
  pair.client = pair.server = -1;
  return {pair.clientEnd, pair.serverEnd};
}

TEST(ClientAttribution, SocketDiagnosticsFindManyClientSocketsInOneQuery) {
  tapline::CSocketEnds closed = ClosedConnection();
  LoopbackPair pair, other;
  struct stat st {}, otherSt {};
  ASSERT_EQ(::fstat(pair.client, &st), 0);
  ASSERT_EQ(::fstat(other.client, &otherSt), 0);
  tapline::CTcpEndpoint elsewhere = pair.serverEnd;
  elsewhere.port = static_cast<uint16_t>(elsewhere.port ^ 1);

  auto owners = tapline::QuerySocketOwners(
      {{pair.clientEnd, pair.serverEnd}, {pair.clientEnd, elsewhere}, {other.clientEnd, other.serverEnd}, closed});
  ASSERT_TRUE(owners);
  ASSERT_EQ(owners->size(), 4u);
  ASSERT_TRUE((*owners)[0]);
  EXPECT_EQ((*owners)[0]->uid, ::getuid());
  EXPECT_EQ((*owners)[0]->inode, st.st_ino);
  EXPECT_FALSE((*owners)[1]);
  ASSERT_TRUE((*owners)[2]);
  EXPECT_EQ((*owners)[2]->inode, otherSt.st_ino);
  EXPECT_FALSE((*owners)[3]) << "a closed client has no owner";

  // The proxy's own process is never the client, so only the user is known here.
  auto who = tapline::LookUpClients({{pair.clientEnd, pair.serverEnd}, closed});
  ASSERT_EQ(who.size(), 2u);
  EXPECT_FALSE(who[0].user.empty());
  EXPECT_TRUE(who[0].program.empty()) << who[0].program;
  EXPECT_TRUE(who[1].user.empty() && who[1].program.empty());
}
