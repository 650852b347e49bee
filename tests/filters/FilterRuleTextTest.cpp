// How typed names and values become a rule's name and value.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "filters/FilterMatching.h"
#include "filters/FilterRuleText.h"

namespace wirelens {
namespace {

struct TypedCase {
  const char* typed;
  std::optional<std::string> stored;
};

TEST(FilterRuleText, NamesAreTrimmedAndGetTheirColon) {
  const TypedCase cases[] = {
      {"Host", "Host:"},
      {"  User-Agent:\t\r\n", "User-Agent:"},
      {"X-Custom", "X-Custom:"},
      {"If URL contains", "If URL contains"},
      {" Any place in header ", "Any place in header"},
      // Only the exact special names go without a colon.
      {"if url contains", "if url contains:"},
      {"", std::nullopt},
      {" \t\v\f\r\n", std::nullopt},
  };
  for (const TypedCase& c : cases) EXPECT_EQ(FilterNameFromTyped(c.typed), c.stored) << c.typed;
}

TEST(FilterRuleText, ValuesWithADelimiterBecomePhrases) {
  const TypedCase cases[] = {
      {"mozilla", "mozilla"},
      {"  ads ", "ads"},
      {"text/html", "\"text/html\""},
      {"a b", "\"a b\""},
      {"x-forwarded", "\"x-forwarded\""},
      {"tab\there", "tab\there"},  // tab is no delimiter
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const TypedCase& c : cases) EXPECT_EQ(FilterValueFromTyped(c.typed), c.stored) << c.typed;
}

// A value the user quoted is a phrase already; quoting it again would leave an
// empty phrase that matches nothing.
TEST(FilterRuleText, AQuotedValueStaysOnePhraseThatMatches) {
  const std::optional<std::string> value = FilterValueFromTyped("\"text/html\"");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "\"text/html\"");
  EXPECT_TRUE(ValueMatches(*value, "Accept: text/html,application/xhtml+xml\r\n"));
}

TEST(FilterRuleText, ModeCaptionsAndSpecialNames) {
  EXPECT_EQ(FilterModeCaption(0), "Hide results matching this filter");
  EXPECT_EQ(FilterModeCaption(1), "Show only results matching this filter");
  EXPECT_EQ(FilterModeCaption(2), "Show only results matching this filter");
  EXPECT_TRUE(IsSpecialFilterName("IF URL CONTAINS"));
  EXPECT_TRUE(IsSpecialFilterName("any place in header"));
  EXPECT_FALSE(IsSpecialFilterName("Host:"));
  EXPECT_EQ(FILTER_NAME_CHOICES.front(), "If URL contains");
  EXPECT_EQ(FILTER_NAME_CHOICES.back(), "Any place in header");
}

}  // namespace
}  // namespace wirelens
