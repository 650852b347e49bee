// What a client speaks inside an intercepted tunnel, fed byte by byte: each
// prefix that cannot tell yet asks for more (or, once the wait is over, is
// relayed), and the byte that tells gives the answer.
#include "tapline/TunnelSniff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tapline::SniffTunnel;
using tapline::TunnelContent;

// The first bytes of a TLS 1.2 and 1.3 client hello record.
const std::string kHello13("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
const std::string kHello10("\x16\x03\x00\x00\x31\x01", 6);

TEST(TunnelSniff, EachPrefixWaitsUntilTheByteThatTells) {
  struct Case {
    std::string bytes;
    std::size_t tellsAt;  // bytes needed for the answer
    TunnelContent answer;
  } cases[] = {
      {kHello13, 6, TunnelContent::Tls},
      {kHello10, 6, TunnelContent::Tls},
      {"GET / HTTP/1.1\r\n", 5, TunnelContent::Http},
      {"OPTIONS /x HTTP/1.1\r\n", 9, TunnelContent::Http},
      {"M-SEARCH /", 10, TunnelContent::Http},
      // Neither: relayed as soon as a byte rules both out.
      {"SSH-2.0-OpenSSH_9.2\r\n", 5, TunnelContent::Other},
      {"NICK me\r\n", 6, TunnelContent::Other},       // a word, a space, no path
      {"OPTIONS * HTTP/1.1\r\n", 9, TunnelContent::Other},  // no path to send on
      {"GET http://x/ HTTP/1.1\r\n", 5, TunnelContent::Other},
      {"get / HTTP/1.1\r\n", 1, TunnelContent::Other},
      {" GET /", 1, TunnelContent::Other},
      {"PING\r\n", 5, TunnelContent::Other},
      {std::string("\x16\x03\x05", 3), 3, TunnelContent::Other},  // no TLS version 3.5
      {std::string("\x16\x02", 2), 2, TunnelContent::Other},
      {std::string("\x16\x03\x03\x00\x10\x02", 6), 6, TunnelContent::Other},  // a server hello
      {std::string("\x00\x00\x00\x08", 4), 1, TunnelContent::Other},
      {std::string(20, 'A') + " /", 22, TunnelContent::Http},
      {std::string(21, 'A') + " /", 21, TunnelContent::Other},  // longer than any method
  };
  for (const auto& c : cases) {
    for (std::size_t n = 0; n < c.tellsAt; ++n)
      EXPECT_EQ(SniffTunnel(c.bytes.substr(0, n), false), TunnelContent::NeedMore) << c.bytes << " at " << n;
    for (std::size_t n = c.tellsAt; n <= c.bytes.size(); ++n) {
      EXPECT_EQ(SniffTunnel(c.bytes.substr(0, n), false), c.answer) << c.bytes << " at " << n;
      EXPECT_EQ(SniffTunnel(c.bytes.substr(0, n), true), c.answer) << c.bytes << " at " << n;
    }
  }
}

// Once the wait is over, what has not told is relayed: silence (a client
// waiting for the server to speak first) and a start that stopped.
TEST(TunnelSniff, WhatHasNotToldWhenTheWaitIsOverIsRelayed) {
  for (const std::string& bytes : {std::string(), std::string("GE"), kHello13.substr(0, 5), std::string("PUT ")}) {
    EXPECT_EQ(SniffTunnel(bytes, false), TunnelContent::NeedMore) << bytes;
    EXPECT_EQ(SniffTunnel(bytes, true), TunnelContent::Other) << bytes;
  }
}

}  // namespace
