/*
 * Checks that SplitUrlParameters drops one leading question mark for the display text and splits
 * the rest into name and value pairs without decoding. The rest is split at '&', skipping empty
 * pieces, and each piece at its first '='. A piece with no '=' gets an empty value, and '#' gets
 * no special treatment.
 */
#include <gtest/gtest.h>

#include "http/UrlParameters.h"

using namespace wirelens;

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

struct ParamCase {
  std::string extra;
  std::string display;
  Params parameters;
};

class UrlParametersTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(UrlParametersTest, SplitsUndecoded) {
  const ParamCase& c = GetParam();
  UrlParameters p = SplitUrlParameters(c.extra);
  EXPECT_EQ(p.displayText, c.display);
  EXPECT_EQ(p.parameters, c.parameters);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParametersTest,
    ::testing::Values(
        ParamCase{"", "", {}},
        ParamCase{"?", "", {}},
        ParamCase{"?a=1&b=2", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        ParamCase{"?a=1&&b=", "a=1&&b=", {{"a", "1"}, {"b", ""}}},
        ParamCase{"?flag", "flag", {{"flag", ""}}},
        ParamCase{"?=x", "=x", {{"", "x"}}},
        ParamCase{"?q=a%20b+c", "q=a%20b+c", {{"q", "a%20b+c"}}},
        ParamCase{"?a=1#top", "a=1#top", {{"a", "1#top"}}},
        ParamCase{"#top", "#top", {{"#top", ""}}},
        ParamCase{"?a=b=c", "a=b=c", {{"a", "b=c"}}},
        ParamCase{"?a=1&a=2&", "a=1&a=2&", {{"a", "1"}, {"a", "2"}}},
        ParamCase{"??a", "?a", {{"?a", ""}}}));

}  // namespace
