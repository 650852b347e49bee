/*
 * Checks SplitCommandLine, which splits a command line into words with shell-like quoting but no
 * expansion. Single quotes keep everything. Double quotes let a backslash escape only a quote, a
 * backslash or a dollar sign. Outside quotes, a backslash takes the next byte literally or joins
 * lines. On success it returns the words; on unfinished quoting it returns nothing and sets a
 * reason.
 */
#include <gtest/gtest.h>

#include "launch/CommandLineSplit.h"

namespace wirelens {
namespace {

using Words = std::vector<std::string>;

struct SplitCase {
  const char* what;
  std::string text;
  Words words;
};
// Lets gtest print a case as its description instead of dumping its fields.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

class CommandLineSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplitTest, Splits) {
  const SplitCase& c = GetParam();
  std::string error;
  auto words = SplitCommandLine(c.text, error);
  ASSERT_TRUE(words) << error;
  EXPECT_EQ(*words, c.words);
}

// Cases are named case0, case1 and so on, because gtest case names cannot hold the spaces in the
// descriptions.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineSplitTest,
    ::testing::Values(
        SplitCase{"plain words", "curl -s https://example.com/", {"curl", "-s", "https://example.com/"}},
        SplitCase{"runs of blanks", "  a \t b\n c  ", {"a", "b", "c"}},
        SplitCase{"nothing", "   ", {}},
        SplitCase{"single quotes keep everything", "echo 'a \"b\" \\c $HOME'", {"echo", "a \"b\" \\c $HOME"}},
        SplitCase{"double quotes keep blanks", "grep \"two words\" f", {"grep", "two words", "f"}},
        SplitCase{"escapes inside double quotes", R"(x "a\"b\\c\$d\e")", {"x", R"(a"b\c$d\e)"}},
        SplitCase{"quotes join with their word", R"(--name="a b"'c d'e)", {"--name=a bc de"}},
        SplitCase{"empty quotes are an empty word", "prog '' \"\" x", {"prog", "", "", "x"}},
        SplitCase{"backslash outside quotes", R"(a\ b c\"d \\)", {"a b", "c\"d", "\\"}},
        SplitCase{"backslash line end joins", "a\\\nb", {"ab"}},
        SplitCase{"nothing is expanded", "ls ~ $HOME *.txt | wc; rm", {"ls", "~", "$HOME", "*.txt", "|", "wc;", "rm"}},
        SplitCase{"bytes beyond ASCII", "caf\xC3\xA9 '\xE2\x9C\x93'", {"caf\xC3\xA9", "\xE2\x9C\x93"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return "case" + std::to_string(info.index); });

TEST(CommandLineSplit, RefusesUnfinishedQuotingWithAReason) {
  // The third text escapes its closing quote, so the double quote is still open at the end; the
  // fourth ends in a backslash with nothing to escape.
  for (const char* text : {"echo 'open", "echo \"open", "echo \"a\\\"", "trailing\\"}) {
    std::string error;
    EXPECT_FALSE(SplitCommandLine(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
}  // namespace wirelens
