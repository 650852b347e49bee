#include "tapline/ClientAttribution.h"

#include <gtest/gtest.h>

#include "tapline/ListenAddress.h"

namespace {

tapline::CTcpEndpoint V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  tapline::CTcpEndpoint e;
  e.address[0] = a, e.address[1] = b, e.address[2] = c, e.address[3] = d;
  e.port = port;
  return e;
}

// 127.0.0.1:40000 -> 127.0.0.1:8888 as the kernel prints it; the mirror line is the proxy's own socket.
const char* kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:22B8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0\n"
    "   1: 0100007F:22B8 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0\n"
    "   2: 0100007F:9C40 0100007F:22B8 01 00000000:00000000 00:00000000 00000000  1001        0 333 1 0\n";

TEST(ClientAttribution, FindsTheClientEndInTheSocketTable) {
  auto owner = tapline::FindSocketInTable(kTable, V4(127, 0, 0, 1, 40000), V4(127, 0, 0, 1, 8888), false);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->uid, 1001u);
  EXPECT_EQ(owner->inode, 333u);
  EXPECT_FALSE(tapline::FindSocketInTable(kTable, V4(127, 0, 0, 1, 40001), V4(127, 0, 0, 1, 8888), false));
}

TEST(ClientAttribution, MatchesIpv4MappedLinesOfTheIpv6Table) {
  const char* table =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:22B8 01 00000000:00000000 "
      "00:00000000 00000000  1002        0 444 1 0\n";
  auto owner = tapline::FindSocketInTable(table, V4(127, 0, 0, 1, 40000), V4(127, 0, 0, 1, 8888), true);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->inode, 444u);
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
