/*
 * Pins down how a request header and URL are matched against filter rules. FindNoCase searches
 * text, ValueMatches compares a rule value with the text it targets, RuleMatches applies one rule,
 * and PassesFilters combines every rule in g_FilterRules while g_EnableFilters is non-zero. The
 * parameter table shows that a plain value must equal a whole word in any case, a quoted value is
 * a phrase found anywhere, and texts stop at a NUL. Hide rules reject what they match, every
 * show-only rule must match, and other mode codes count for nothing.
 */
#include <gtest/gtest.h>

#include "filters/FilterMatching.h"

namespace wirelens {
namespace {

const std::string kBrowserHeader =
    "GET /ads/banner.gif HTTP/1.1\r\n"
    "Host: server\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0)\r\n"
    "Accept: */*\r\n"
    "\r\n";
const std::string kBareHeader = "GET / HTTP/1.1\r\nHost: server\r\n\r\n";

struct RuleCase {
  const char* what;
  std::string name, value, header, url;
  bool matches;
};
// Lets GoogleTest name a failing parameter by its what text instead of dumping the struct's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }

class RuleMatchesTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleMatchesTest, Decides) {
  const RuleCase& c = GetParam();
  FILTER_RULE rule{FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, c.name, c.value};
  // Direction is fixed to requests, so each case varies only the name, value, header and URL.
  EXPECT_EQ(RuleMatches(rule, c.header, c.url), c.matches) << c.what;
}

// 200 bytes, past the 98-byte length named in two of the case titles below.
const std::string kLongPhrase(200, 'q');

// A field name is found at its first occurrence anywhere in the header, with case ignored, even
// inside a longer name or the request line. Its words run to CR LF with the CR kept in the last
// word, so only a phrase reaches that word. '(' is no delimiter, but ':', '/' and '.' are, so
// "alpha" is a word of "alpha:8080". A phrase or field name holding a byte above 127 is never
// found, though an equal plain word still matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuleMatchesTest,
    ::testing::Values(
        RuleCase{"url word", "If URL contains", "ads", kBareHeader, "server/ads/banner.gif", true},
        RuleCase{"url word inside another word", "If URL contains", "ads", kBareHeader, "server/uploads/x.gif", false},
        RuleCase{"url phrase anywhere", "If URL contains", "\"ads\"", kBareHeader, "server/uploads/x.gif", true},
        RuleCase{"special names ignore case", "IF URL CONTAINS", "ADS", kBareHeader, "server/Ads/x", true},
        RuleCase{"field word", "User-Agent:", "mozilla", kBrowserHeader, "server/", true},
        RuleCase{"field name ignores case", "user-agent:", "msie", kBrowserHeader, "server/", true},
        RuleCase{"field absent", "User-Agent:", "mozilla", kBareHeader, "server/", false},
        RuleCase{"any place in header", "Any place in header", "msie", kBrowserHeader, "server/", true},
        RuleCase{"a bracket is no delimiter", "Any place in header", "compatible", kBrowserHeader, "server/", false},
        RuleCase{"first occurrence inside a longer name",
                 "Host:", "alpha", "GET / HTTP/1.1\r\nX-Forwarded-Host: alpha:8080\r\nHost: beta:8080\r\n\r\n", "", true},
        RuleCase{"first occurrence in the request line",
                 "Host:", "evil", "GET /?q=host:evil HTTP/1.1\r\nHost: good\r\n\r\n", "", true},
        RuleCase{"name at the very start", "Get /x:", "\"y\"", "GET /x: y\r\n\r\n", "", true},
        RuleCase{"name without colon", "Host", "\"beta\"", "GET / HTTP/1.1\r\nHost: beta\r\n\r\n", "", true},
        RuleCase{"later real field never looked at",
                 "Host:", "beta", "GET / HTTP/1.1\r\nX-Forwarded-Host: alpha:8080\r\nHost: beta:8080\r\n\r\n", "", false},
        RuleCase{"CR stays in the last word", "Host:", "beta", "GET / HTTP/1.1\r\nHost: beta\r\n\r\n", "", false},
        RuleCase{"phrase finds the last word", "Host:", "\"beta\"", "GET / HTTP/1.1\r\nHost: beta\r\n\r\n", "", true},
        RuleCase{"no line end after the field", "Host:", "\"beta\"", "GET / HTTP/1.1\r\nHost: beta", "", false},
        // Intercepted HTTPS keeps its scheme in the URL text.
        RuleCase{"url word in an https URL", "If URL contains", "ads", kBareHeader, "https://server/ads/b.gif", true},
        RuleCase{"host word in an https URL", "If URL contains", "server", kBareHeader, "https://server:8443/", true},
        RuleCase{"https is a word of an https URL", "If URL contains", "https", kBareHeader, "https://server/", true},
        RuleCase{"a plain URL has no scheme word", "If URL contains", "http", kBareHeader, "server/", false},
        RuleCase{"host field of an intercepted request", "Host:", "\"server:8443\"",
                 "GET /a HTTP/1.1\r\nHost: server:8443\r\n\r\n", "https://server:8443/a", true},
        RuleCase{"unfound special name falls back to a field name",
                 "If URL contains", "x", "GET /if url contains x/y HTTP/1.1\r\n\r\n", "server/", true},
        RuleCase{"empty value", "If URL contains", "", kBareHeader, "server/ads", false},
        RuleCase{"word holding a delimiter", "If URL contains", "ads/banner", kBareHeader, "server/ads/banner", false},
        RuleCase{"empty phrase", "If URL contains", "\"\"", kBareHeader, "server/ads", false},
        RuleCase{"lone quote", "If URL contains", "\"", kBareHeader, "server/\"", false},
        RuleCase{"unclosed quote is a word with a delimiter", "If URL contains", "\"ads", kBareHeader, "x/\"ads", false},
        RuleCase{"phrase ends at the next quote", "If URL contains", "\"ads\"x\"", kBareHeader, "server/ads", true},
        RuleCase{"value ends at a NUL", "If URL contains", std::string("ads\0zz", 6), kBareHeader, "server/ads", true},
        RuleCase{"URL ends at a NUL", "If URL contains", "ads", kBareHeader, std::string("server/x\0/ads", 13), false},
        RuleCase{"high byte never found in a phrase", "If URL contains", "\"caf\xe9\"", kBareHeader, "server/caf\xe9", false},
        RuleCase{"high byte in a field name", "X-Caf\xe9:", "a", "GET / HTTP/1.1\r\nX-Caf\xe9: a b\r\n\r\n", "", false},
        RuleCase{"high byte word equals itself", "If URL contains", "caf\xe9", kBareHeader, "server/caf\xe9/x", true},
        RuleCase{"phrase longer than 98 bytes", "If URL contains", "\"" + kLongPhrase + "\"", kBareHeader,
                 "server/x" + kLongPhrase + "y", true},
        RuleCase{"long phrase must match whole", "If URL contains", "\"" + kLongPhrase + "\"", kBareHeader,
                 "server/" + kLongPhrase.substr(1), false},
        RuleCase{"name of 2000 bytes", std::string(2000, 'N') + ":", "a", "GET / HTTP/1.1\r\n" + std::string(2000, 'n') + ": a b\r\n\r\n",
                 "", true},
        RuleCase{"value of 2000 bytes is compared whole", "If URL contains", std::string(2000, 'v'), kBareHeader,
                 "server/" + std::string(1023, 'v'), false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return "case" + std::to_string(info.index); });

// One FindNoCase query: expected is the offset of the first match at or after start, or -1.
struct FindCase {
  std::string text, pattern;
  std::size_t start;
  std::ptrdiff_t expected;
};

// The text's case is ignored but the pattern's is not, so patterns must come lowercase. An empty
// pattern, a start past the end, a pattern with a byte above 127, or text lying after a NUL never
// yields a match.
TEST(FindNoCaseTest, Table) {
  const FindCase cases[] = {
      {"Hello World", "world", 0, 6},
      {"Hello World", "World", 0, -1},  // patterns are compared as given
      {"abcABC", "abc", 1, 3},
      {"abc", "abc", 1, -1},
      {"abc", "", 0, -1},
      {"", "a", 0, -1},
      {"abc", "c", 10, -1},
      {"caf\xc9", "caf\xc9", 0, -1},
      {"x\xc9y", "y", 0, 2},
      {std::string("ab\0cd", 5), "cd", 0, -1},
  };
  for (const FindCase& c : cases) EXPECT_EQ(FindNoCase(c.text, c.pattern, c.start), c.expected) << c.text << " / " << c.pattern;
}

// Words split at '/', '.', '?' and '='. Comparing words ignores the case of both value and text,
// and a value holding a delimiter matches only when quoted.
TEST(ValueMatchesTest, WordsAndPhrases) {
  EXPECT_TRUE(ValueMatches("html", "/a/b.HTML?x=1"));
  EXPECT_TRUE(ValueMatches("1", "/a/b.html?x=1"));
  EXPECT_FALSE(ValueMatches("b.html", "/a/b.html?x=1"));
  EXPECT_TRUE(ValueMatches("\"b.html\"", "/a/b.HTML?x=1"));
  EXPECT_FALSE(ValueMatches("x", "?=&;"));
}

class PassesFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_FilterRules.clear();
    g_EnableFilters = 1;
  }
  // Resets the globals after each test as well, so rules set here never reach other suites.
  void TearDown() override { SetUp(); }
  static void Rules(std::vector<FILTER_RULE> rules) { g_FilterRules = std::move(rules); }
};

TEST_F(PassesFiltersTest, EmptyListKeepsEverything) { EXPECT_TRUE(PassesFilters(kBrowserHeader, "server/ads")); }

TEST_F(PassesFiltersTest, FilteringOffKeepsEverything) {
  // Even a show-only rule that nothing could match is ignored while filtering is off.
  Rules({{FILTER_HIDE_MATCHING, 0, "If URL contains", "ads"}, {FILTER_SHOW_ONLY_MATCHING, 0, "Host:", "nowhere"}});
  g_EnableFilters = 0;
  EXPECT_TRUE(PassesFilters(kBrowserHeader, "server/ads"));
}

TEST_F(PassesFiltersTest, HideAndShowOnly) {
  Rules({{FILTER_HIDE_MATCHING, 0, "If URL contains", "ads"}});
  EXPECT_FALSE(PassesFilters(kBareHeader, "server/ads/banner.gif"));
  EXPECT_TRUE(PassesFilters(kBareHeader, "server/uploads/x.gif"));
  Rules({{FILTER_SHOW_ONLY_MATCHING, 0, "User-Agent:", "mozilla"}});
  EXPECT_TRUE(PassesFilters(kBrowserHeader, "server/"));
  EXPECT_FALSE(PassesFilters(kBareHeader, "server/"));
}

TEST_F(PassesFiltersTest, ShowOnlyRulesMustAllMatch) {
  // Both rules read the same field; "X-Tag: a c d" has a but not b and is rejected.
  Rules({{FILTER_SHOW_ONLY_MATCHING, 0, "X-Tag:", "a"}, {FILTER_SHOW_ONLY_MATCHING, 0, "X-Tag:", "b"}});
  EXPECT_TRUE(PassesFilters("GET / HTTP/1.1\r\nX-Tag: a b c\r\n\r\n", "s/"));
  EXPECT_FALSE(PassesFilters("GET / HTTP/1.1\r\nX-Tag: a c d\r\n\r\n", "s/"));
  EXPECT_FALSE(PassesFilters("GET / HTTP/1.1\r\nX-Tag: b c d\r\n\r\n", "s/"));
}

TEST_F(PassesFiltersTest, OtherModesTakeNoPart) {
  // Codes 2 and -1 are neither hide nor show-only, so both rules are skipped although the first
  // would match.
  Rules({{2, 0, "If URL contains", "ads"}, {-1, 0, "Host:", "nowhere"}});
  EXPECT_TRUE(PassesFilters(kBareHeader, "server/ads"));
}

TEST_F(PassesFiltersTest, ResultDoesNotDependOnOrder) {
  std::vector<FILTER_RULE> rules = {{FILTER_SHOW_ONLY_MATCHING, 0, "Host:", "\"server\""},
                                    {FILTER_HIDE_MATCHING, 0, "If URL contains", "ads"},
                                    {FILTER_HIDE_MATCHING, 0, "Any place in header", "msie"}};
  const std::pair<std::string, std::string> requests[] = {
      {kBareHeader, "server/x"}, {kBareHeader, "server/ads"}, {kBrowserHeader, "server/x"}, {"GET / HTTP/1.1\r\n\r\n", "a/"}};
  std::vector<bool> first;
  Rules(rules);
  for (const auto& [h, u] : requests) first.push_back(PassesFilters(h, u));
  // Traced: the bare header with server/x passes the show-only Host phrase and no hide rule;
  // server/ads trips the URL rule; the browser header contains msie; the last request has no Host
  // field, so the show-only rule fails.
  EXPECT_EQ(first, (std::vector<bool>{true, false, false, false}));
  std::reverse(rules.begin(), rules.end());
  Rules(rules);
  // Reversing the list must give each request the same verdict.
  for (std::size_t i = 0; i < std::size(requests); ++i)
    EXPECT_EQ(PassesFilters(requests[i].first, requests[i].second), first[i]) << i;
}

}  // namespace
}  // namespace wirelens
