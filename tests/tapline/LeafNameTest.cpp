// Which names get a leaf, and which name a tunnel's leaf is for.
#include "tapline/LeafName.h"

#include <gtest/gtest.h>

namespace {

using tapline::ChooseLeafHost;
using tapline::CLeafName;
using tapline::ParseLeafName;

std::string Label(std::size_t size) { return std::string(size, 'a'); }

TEST(LeafNameTest, OnlyHostNamesAndAddressesAreLeafNames) {
  std::string longest;  // 253 bytes in labels of at most 63
  while (longest.size() < 253) longest += Label(std::min<std::size_t>(63, 252 - longest.size())) + ".";
  longest.back() = 'z';
  struct Case {
    std::string host;
    std::string text;  // "" when refused
    bool ip = false;
  };
  const Case cases[] = {
      {"example.test", "example.test"},
      {"Mixed.Case.TEST.", "mixed.case.test"},  // one trailing dot is the root's
      {"localhost", "localhost"},
      {"under_score-dash.test", "under_score-dash.test"},
      {Label(63) + ".test", Label(63) + ".test"},
      {longest, longest},
      {longest + ".", longest},
      {"127.0.0.1", "127.0.0.1", true},
      {"[::1]", "::1", true},
      {"", ""},
      {"*", ""},
      {"*.com", ""},
      {"a*.test", ""},
      {".com", ""},
      {".test", ""},
      {"..", ""},
      {".", ""},
      {"a..test", ""},
      {"example.test..", ""},
      {Label(64) + ".test", ""},
      {Label(200), ""},
      {longest + "a", ""},
      {"a b.test", ""},
      {"[example.test]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    CLeafName name;
    std::string error;
    EXPECT_EQ(ParseLeafName(c.host, name, error), !c.text.empty()) << error;
    if (c.text.empty()) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(name.text, c.text);
    EXPECT_EQ(name.ip, c.ip);
  }
}

// The SNI counts only when the CONNECT host allows it; else the leaf, and the
// name the origin must prove, is the CONNECT host.
TEST(LeafNameTest, TheLeafIsForTheConnectHostOrTheSniItAllows) {
  struct Case {
    const char* connect;
    std::string sni;
    const char* leaf;
  };
  const Case cases[] = {
      {"example.test", "", "example.test"},
      {"example.test", "EXAMPLE.Test.", "example.test"},
      {"Example.TEST.", "example.test", "example.test"},
      {"example.test", "other.test", "example.test"},
      {"example.test", "sub.example.test", "example.test"},
      {"example.test", ".test", "example.test"},
      {"example.test", "*.test", "example.test"},
      {"example.test", "*", "example.test"},
      {"example.test", "..", "example.test"},
      {"example.test", Label(200), "example.test"},
      {"example.test", "127.0.0.1", "example.test"},
      {"127.0.0.1", "site.test", "site.test"},  // an address: the SNI names the host
      {"[::1]", "Site.Test.", "site.test"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", ".test", "127.0.0.1"},
      {"127.0.0.1", "10.0.0.1", "127.0.0.1"},
      {"[::1]", "", "::1"},
      {"*.com", "*.com", "*.com"},  // no host name: as given, and no leaf is made for it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.connect) + " / " + c.sni);
    EXPECT_EQ(ChooseLeafHost(c.connect, c.sni), c.leaf);
  }
}

}  // namespace
