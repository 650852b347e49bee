// Case folding of UTF-8 text without a locale: the letters of each script it
// covers, what it leaves alone, and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "search/Utf8CaseFold.h"

namespace wirelens {
namespace {

struct FoldRow {
  const char* text;
  const char* folded;
};

TEST(Utf8CaseFoldTest, FoldsTheLettersOfEachCoveredScript) {
  const FoldRow cases[] = {
      {"Host: EXAMPLE.test", "host: example.test"},
      {"\xc3\x89T\xc3\x89 \xc3\x80 \xc3\x98 \xc3\x9e", "\xc3\xa9t\xc3\xa9 \xc3\xa0 \xc3\xb8 \xc3\xbe"},  // ÉTÉ À Ø Þ
      {"\xc3\x97\xc3\xb7", "\xc3\x97\xc3\xb7"},             // × and ÷ are no letters
      {"\xc2\xb5", "\xce\xbc"},                             // micro sign: Greek mu
      {"\xc4\x80\xc4\xb9\xc5\x81\xc5\xb8\xc5\xbd", "\xc4\x81\xc4\xba\xc5\x82\xc3\xbf\xc5\xbe"},  // ĀĹŁŸŽ
      {"\xc5\xbf", "s"},                                    // long s
      {"\xc4\xb0\xc4\xb1", "\xc4\xb0\xc4\xb1"},             // dotted İ and dotless ı stay: no locale
      {"\xc3\x9f\xe1\xba\x9e", "\xc3\x9f\xc3\x9f"},          // ß stays, ẞ becomes ß
      {"\xc8\x98\xc8\x9a \xc7\x84\xc7\x85", "\xc8\x99\xc8\x9b \xc7\x86\xc7\x86"},  // ȘȚ, Ǆǅ
      {"\xce\x91\xce\xa3\xce\xa9\xce\x86 \xcf\x82", "\xce\xb1\xcf\x83\xcf\x89\xce\xac \xcf\x83"},  // ΑΣΩΆ ς
      {"\xd0\x81\xd0\x96\xd0\xaf \xd2\x90 \xd3\x80", "\xd1\x91\xd0\xb6\xd1\x8f \xd2\x91 \xd3\x8f"},  // ЁЖЯ Ґ Ӏ
      {"\xd4\xb1", "\xd5\xa1"},                             // Armenian
      {"\xe1\xba\xa0\xe1\xbb\xb8", "\xe1\xba\xa1\xe1\xbb\xb9"},  // Vietnamese Ạ Ỹ
      {"\xe2\x84\xaa\xe2\x84\xab\xe2\x84\xa6", "k\xc3\xa5\xcf\x89"},  // kelvin, angstrom, ohm signs
      {"\xef\xbc\xa1", "\xef\xbd\x81"},                     // fullwidth A
      {"\xe4\xb8\xad\xf0\x9f\x98\x80", "\xe4\xb8\xad\xf0\x9f\x98\x80"},  // no case: unchanged
  };
  for (const FoldRow& c : cases) EXPECT_EQ(FoldCase(c.text), c.folded) << c.text;
}

TEST(Utf8CaseFoldTest, BytesThatAreNotUtf8StayAsTheyAre) {
  const std::string cases[] = {
      "caf\xc9",            // Latin-1
      "\xc3",               // cut short
      "\xc3(",              // no continuation
      "\xc0\x81",           // overlong A
      "\xed\xa0\x80",       // a surrogate
      "\xf4\x90\x80\x80",   // past U+10FFFF
      "\x80\xbf",           // continuations alone
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(FoldCase(text), text);
    const TextHit hit = FindFolded("X" + text + "\xc3\x89", FoldCase(text + "\xc3\x89"), 0);
    EXPECT_EQ(hit.at, 1u);
    EXPECT_EQ(hit.length, text.size() + 2);
  }
  EXPECT_EQ(FoldCase("\xc0\x81\xc3\x89"), "\xc0\x81\xc3\xa9");  // what follows still folds
}

struct FindRow {
  const char* text;
  const char* needle;  // as typed: the test folds it
  std::size_t from;
  std::size_t at;
  std::size_t length;  // in the text's bytes
};

TEST(Utf8CaseFoldTest, FindsFoldedNeedlesAndTellsTheTextsLength) {
  constexpr std::size_t npos = std::string::npos;
  const FindRow rows[] = {
      {"xCAF\xc3\x89!", "caf\xc3\xa9", 0, 1, 5},
      {"\xe2\x84\xaa" "elvin", "KELVIN", 0, 0, 8},  // a 3-byte sign for one letter
      {"Ma\xc3\x9f \xc5\xbft", "ST", 0, 5, 3},       // long s
      {"a\xc3\xa9\xc3\xa9", "\xc3\xa9", 2, 3, 2},     // from the middle of a character: the next one
      {"\xc8\xba", "\xc8\xba", 0, 0, 2},              // Ⱥ folds to three bytes, longer than the text
      {"CA", "caf", 0, npos, 0},                     // the text ends first
      {"caf\xc3\xa9", "caf\xc3\xa8", 0, npos, 0},
      {"abc", "", 3, 3, 0},
      {"abc", "", 4, npos, 0},
  };
  for (const FindRow& r : rows) {
    const TextHit hit = FindFolded(r.text, FoldCase(r.needle), r.from);
    EXPECT_EQ(hit.at, r.at) << r.text << " / " << r.needle;
    if (r.at != npos) EXPECT_EQ(hit.length, r.length) << r.text << " / " << r.needle;
  }
}

}  // namespace
}  // namespace wirelens
