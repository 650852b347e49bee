#include <gtest/gtest.h>

#include "capture/ClientRefusalText.h"

using namespace wirelens;

// What the library writes into its status, the front ends read back, among
// the status's other parts.
TEST(ClientRefusalText, StatusPartsReadBackAmongOtherWarnings) {
  const ClientRefusal once{"a.test", "unknown ca", 1};
  const ClientRefusal again{"[::1]", "bad certificate", 12};
  EXPECT_EQ(ClientRefusalStatus(once), "; warning: client refused the interception certificate for a.test: unknown ca (once)");
  EXPECT_EQ(ClientRefusalStatus(again),
            "; warning: client refused the interception certificate for [::1]: bad certificate (12 times)");
  const std::string status = "listening on 127.0.0.1:8888; warning: 13 TLS handshakes with clients failed "
                             "(do they trust the authority?)" +
                             ClientRefusalStatus(again) + ClientRefusalStatus(once) +
                             "; warning: client refused the interception certificate for b.test: cut (3";
  const auto read = ClientRefusalsIn(status);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].host, "[::1]");
  EXPECT_EQ(read[0].alert, "bad certificate");
  EXPECT_EQ(read[0].count, 12u);
  EXPECT_EQ(read[1].host, "a.test");
  EXPECT_EQ(read[1].count, 1u);
  EXPECT_TRUE(ClientRefusalsIn("listening on 127.0.0.1:8888").empty());
}

// A client's name is the client's to choose: it cannot add parts to the status.
TEST(ClientRefusalText, HostsCannotForgeParts) {
  const std::string forged = "x; warning: client refused the interception certificate for y: z (once)";
  EXPECT_EQ(RefusalHost(forged).find(';'), std::string::npos);
  EXPECT_EQ(RefusalHost(forged).find(' '), std::string::npos);
  EXPECT_EQ(RefusalHost("Host-1.example_a:443"), "Host-1.example_a:443");
  EXPECT_EQ(RefusalHost("\x1b]0;t\x07"), "?]0?t?");
  EXPECT_EQ(RefusalHost(std::string(300, 'a')).size(), 253u);
  const ClientRefusal refusal{RefusalHost(forged), "unknown ca", 1};
  EXPECT_EQ(ClientRefusalsIn(ClientRefusalStatus(refusal)).size(), 1u);
}
