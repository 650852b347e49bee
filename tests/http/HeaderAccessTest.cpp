/*
 * Checks the header helpers against raw header text. GetHeaderValue finds the first place where
 * the field text, as given, occurs in the lower-cased header. It skips blanks and returns the rest
 * of that line lower-cased, or an empty string when no CR LF ends the line or a NUL comes first.
 * Each parameter case pins one of these rules. Words drives NextWord in a loop to split text at
 * runs of delimiter bytes, and GetHeaderValues is checked to read each occurrence the same way
 * GetHeaderValue reads the first.
 */
#include <gtest/gtest.h>

#include "http/HeaderAccess.h"

using namespace wirelens;

namespace {

// One lookup case: the field text passed as is, the header text, and the value GetHeaderValue
// should return; name becomes the gtest case name.
struct ValueCase {
  const char* name;
  std::string field;
  std::string header;
  std::string expected;
};

class HeaderValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(HeaderValueTest, LooksUpFirstSubstringMatch) {
  const ValueCase& c = GetParam();
  EXPECT_EQ(GetHeaderValue(c.field, c.header), c.expected);
}

// Shared response header; its Server field holds only spaces and a tab, so a value made of blanks
// alone reads as empty.
const std::string kResponse =
    "HTTP/1.1 200 OK\r\nContent-Type:text/html; charset=UTF-8\r\nContent-Encoding: GZIP\r\n"
    "Server:   \t \r\n\r\n";

// The cases show a plain substring search: "content-type:" is found inside "X-Content-Type:" and
// even inside the request line, while "cookie:" is not inside "cookie2:". A field given without
// its colon returns the colon as part of the value, as in ": apache", and an upper-case letter in
// the field never matches the lower-cased header.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderValueTest,
    ::testing::Values(
        ValueCase{"Absent", "location:", kResponse, ""},
        ValueCase{"NoBlankAfterColonLowerCased", "content-type:", kResponse, "text/html; charset=utf-8"},
        ValueCase{"ValueLowerCased", "content-encoding:", kResponse, "gzip"},
        ValueCase{"OnlyBlanks", "server:", kResponse, ""},
        ValueCase{"LastLineWithoutCrLf", "server:", "HTTP/1.1 200 OK\r\nServer: x", ""},
        ValueCase{"LfAloneIsNoLineEnd", "server:", "HTTP/1.1 200 OK\r\nServer: x\nA: b\r\n", "x\na: b"},
        ValueCase{"InsideLongerName", "content-type:", "X-Content-Type: a\r\nContent-Type: b\r\n\r\n", "a"},
        ValueCase{"Cookie2DoesNotMatchCookie", "cookie:", "Cookie2: $Version=1\r\nCookie: ID=Z\r\n\r\n", "id=z"},
        ValueCase{"MatchInRequestLine", "referer:",
                  "GET /x?u=referer:Http://A HTTP/1.1\r\nReferer: http://b/\r\n\r\n", "http://a http/1.1"},
        ValueCase{"FirstOccurrenceWins", "connection:", "Connection: close\r\nConnection: keep-alive\r\n", "close"},
        ValueCase{"ContinuationLineDropped", "x-a:", "X-A: one\r\n two\r\n\r\n", "one"},
        ValueCase{"StopsAtNul", "server:", std::string("A: b\r\n\0Server: x\r\n", 19), ""},
        ValueCase{"EmptyHeader", "content-type:", "", ""},
        ValueCase{"NameOfLettersOnlyInAnyCase", "server", "HTTP/1.1 200 OK\r\nSERVER: Apache\r\n", ": apache"},
        ValueCase{"UpperCaseInFieldMatchesNothing", "Server:", "Server: x\r\n", ""},
        ValueCase{"MatchAtTheVeryEnd", "a:", "x-a:", ""},
        ValueCase{"HighBytesCompareExactly", "x-\xc3\xa9:", "X-\xc3\x89: no\r\nX-\xc3\xa9: Yes\r\n", "yes"}),
    [](const auto& info) { return std::string(info.param.name); });

// Collects every word NextWord yields from the start of text; position carries over between calls,
// so the loop ends at the first false return.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t position = 0;
  std::string word;
  while (NextWord(text, position, word)) words.push_back(word);
  return words;
}

TEST(NextWordTest, SplitsAtDelimiterRuns) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Words("/a/b.html?x=1"), (V{"a", "b", "html", "x", "1"}));
  EXPECT_EQ(Words(""), V{});
  EXPECT_EQ(Words(std::string(WORD_DELIMITERS)), V{});
  EXPECT_EQ(Words("--Mixed CASE--"), (V{"Mixed", "CASE"}));
  // Tab, CR and LF are not delimiters: line ends stay inside words.
  EXPECT_EQ(Words("a\tb\r\nc d"), (V{"a\tb\r\nc", "d"}));
  // A NUL ends the text for NextWord, so "cd" after it is never reached.
  EXPECT_EQ(Words(std::string("ab\0cd", 5)), V{"ab"});
}

TEST(NextWordTest, AdvancesPositionPastDelimiter) {
  std::size_t position = 0;
  std::string word;
  ASSERT_TRUE(NextWord("ab=cd", position, word));
  EXPECT_EQ(word, "ab");
  // Position lands just past the delimiter that ended the word: "ab" is bytes 0 and 1, '=' is byte
  // 2, so 3.
  EXPECT_EQ(position, 3u);
  ASSERT_TRUE(NextWord("ab=cd", position, word));
  EXPECT_EQ(position, 5u);
  EXPECT_FALSE(NextWord("ab=cd", position, word));
  // A position past the end returns false instead of reading out of range.
  position = 99;
  EXPECT_FALSE(NextWord("ab=cd", position, word));
}

TEST(NextWordTest, DelimiterSetHasNineteenBytes) {
  // A size of nineteen, with each of the nineteen listed bytes found, means the set is exactly
  // these bytes, leaving tab, CR and LF outside it.
  EXPECT_EQ(WORD_DELIMITERS.size(), 19u);
  for (char c : std::string_view(" ?#=*&;:+~|%\\'\".,/-")) EXPECT_NE(WORD_DELIMITERS.find(c), std::string_view::npos);
}

}  // namespace

// GetHeaderValues returns one entry per occurrence, in header order, with the same lower-casing
// and blank trimming; an occurrence with nothing before its CR LF yields an empty string rather
// than being skipped.
TEST(HeaderValuesTest, EveryOccurrenceReadLikeTheFirst) {
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Encoding:  GZIP \r\nX: 1\r\ncontent-encoding: br\r\n"
                             "Content-Encoding:\r\n\r\n";
  EXPECT_EQ(GetHeaderValues("content-encoding:", header), (std::vector<std::string>{"gzip", "br", ""}));
  EXPECT_TRUE(GetHeaderValues("content-type:", header).empty());
  // An empty field text matches nothing rather than every position.
  EXPECT_TRUE(GetHeaderValues("", header).empty());
  // Up to the first NUL, as captured; a last field without CR LF reads as empty.
  EXPECT_EQ(GetHeaderValues("a:", std::string("A: 1\r\n\0A: 2\r\n", 13)), std::vector<std::string>{"1"});
  // The second "A:" has no CR LF after it, so it still counts as an occurrence, but its value is
  // empty.
  EXPECT_EQ(GetHeaderValues("a:", "A: 1\r\nA: 2"), (std::vector<std::string>{"1", ""}));
}
