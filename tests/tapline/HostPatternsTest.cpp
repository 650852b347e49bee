// The hosts --no-intercept names: exact names and addresses, subdomains with
// "*.", a domain and its subdomains with a leading dot, regardless of case.
#include "tapline/HostPatterns.h"

#include <gtest/gtest.h>

namespace {

TEST(HostPatterns, MatchNamesSubdomainsAndDomains) {
  tapline::CHostPatterns patterns;
  std::string error;
  ASSERT_TRUE(patterns.Parse(" Pinned.Example , *.cdn.example,.bank.example,127.0.0.2, [::2],", error)) << error;
  const std::pair<const char*, bool> cases[] = {
      {"pinned.example", true},   {"PINNED.example", true},  {"pinned.example.", true},
      {"www.pinned.example", false}, {"xpinned.example", false},
      {"a.cdn.example", true},    {"a.b.CDN.example", true}, {"cdn.example", false},  {"xcdn.example", false},
      {"bank.example", true},     {"login.bank.example", true}, {"mybank.example", false},
      {"127.0.0.2", true},        {"127.0.0.20", false},     {"::2", true},           {"[::2]", true},
      {"example", false},         {"", false},
  };
  for (const auto& [host, matches] : cases) EXPECT_EQ(patterns.Matches(host), matches) << host;
}

TEST(HostPatterns, MalformedListsAreRefusedAndChangeNothing) {
  tapline::CHostPatterns patterns;
  std::string error;
  ASSERT_TRUE(patterns.Parse("keep.example", error));
  // Each list must fail with the "is not a host pattern" message and leave the earlier pattern in
  // force, even when part of the list is valid.
  for (const char* list : {"*", "*.", ".", "a.*.example", "example.com:443", "a b.example", "..example",
                           "ok.example,bad/path", "a..b"}) {
    error.clear();
    EXPECT_FALSE(patterns.Parse(list, error)) << list;
    EXPECT_NE(error.find("is not a host pattern"), std::string::npos) << error;
    EXPECT_TRUE(patterns.Matches("keep.example")) << list;
  }
  // A list of only blanks and commas parses to no patterns, so Empty holds and no host matches.
  ASSERT_TRUE(patterns.Parse(" , ", error));  // nothing: every host is intercepted again
  EXPECT_TRUE(patterns.Empty());
  EXPECT_FALSE(patterns.Matches("keep.example"));
}

}  // namespace
