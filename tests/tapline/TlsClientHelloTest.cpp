// The name and protocols of a client hello, read from the bytes a real
// OpenSSL client sends, whole, cut anywhere and spread over records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientHelloBytes.h"
#include "tapline/TlsClientHello.h"

using namespace tapline;
using Result = CTlsClientHello::Result;

namespace {

// The same handshake bytes in two records, cut at n bytes of the handshake.
std::string InTwoRecords(const std::string& record, std::size_t n) {
  const std::string body = record.substr(5);
  auto head = [&](std::size_t length) {
    std::string h = record.substr(0, 3);
    return h.append(1, static_cast<char>(length >> 8)).append(1, static_cast<char>(length & 0xff));
  };
  return head(n) + body.substr(0, n) + head(body.size() - n) + body.substr(n);
}

TEST(TlsClientHello, ReadsNameAndProtocolsOnceTheHelloIsWhole) {
  struct Case {
    std::string name;
    std::vector<std::string> protocols;
  };
  for (const Case& c : {Case{"example.test", {"h2", "http/1.1"}}, Case{"only.h2.test", {"h2"}}, Case{"", {"http/1.1"}},
                        Case{"no.alpn.test", {}}}) {
    SCOPED_TRACE(c.name);
    const std::string hello = ClientHelloBytes(c.name, c.protocols);
    for (const std::string& bytes : {hello, InTwoRecords(hello, 40)}) {
      CTlsClientHello h;
      ASSERT_EQ(h.Read(bytes), Result::Ok);
      EXPECT_EQ(h.serverName, c.name);
      EXPECT_EQ(h.protocols, c.protocols);
      EXPECT_EQ(h.Offers("h2"), c.protocols.size() && c.protocols[0] == "h2");
      // Every shorter start of it waits for more.
      for (std::size_t n = 0; n < bytes.size(); n += 7) EXPECT_EQ(h.Read(bytes.substr(0, n)), Result::NeedMore) << n;
    }
  }
}

TEST(TlsClientHello, OtherBytesAreNoHello) {
  const std::string hello = ClientHelloBytes("example.test", {"h2"});
  std::string longer = hello;
  longer[8] = static_cast<char>(longer[8] + 1);  // the hello claims a byte more than its record holds
  std::string wrongType = hello;
  wrongType[5] = 2;  // a server hello
  for (const std::string& bytes : {std::string("GET / HTTP/1.1\r\n"), std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"),
                                   wrongType, longer + std::string("\x17\x03\x03\x00\x01x", 6)}) {
    CTlsClientHello h;
    EXPECT_EQ(h.Read(bytes), Result::NotHello);
  }
}

}  // namespace
