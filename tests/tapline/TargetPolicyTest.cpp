/*
 * Checks IsPrivateTarget on IPv4, IPv6 and IPv4-mapped addresses: loopback, the zero network,
 * link-local ranges and their mapped forms are refused, while addresses just past them and
 * ordinary ones pass.
 */
#include "tapline/TargetPolicy.h"

#include <gtest/gtest.h>

TEST(TargetPolicy, RefusesAddressesThatReachThisMachineOrItsLink) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},   {"127.255.1.2", true},     {"0.0.0.0", true},         {"0.1.2.3", true},
      {"169.254.169.254", true}, {"::1", true},         {"::", true},              {"fe80::1", true},
      {"::ffff:127.0.0.1", true}, {"::ffff:169.254.1.1", true},
      {"10.0.0.1", false},   {"192.168.1.1", false},    {"93.184.216.34", false},  {"128.0.0.1", false},
      {"169.255.0.1", false}, {"2001:db8::1", false},   {"::ffff:8.8.8.8", false}, {"fec0::1", false},
  };
  // The address text follows any failure to name the case.
  for (const auto& [text, refused] : cases) EXPECT_EQ(tapline::IsPrivateTarget(asio::ip::make_address(text)), refused) << text;
}
