/*
 * Tests the conversion between stored HIGHLIGHT_RULE values and editable HighlightRuleRow entries,
 * and how threshold cell text is parsed and shown. It also covers how a list of rows replaces the
 * global g_HighlightRules and how a row is moved within the list. Rows hold optional values, and
 * unknown codes are held as -1.
 */
#include <gtest/gtest.h>

#include <limits>

#include "highlight/HighlightRuleRows.h"

namespace wirelens {
namespace {

TEST(HighlightRuleRowsTest, RulesRoundTripAndOddCodesSelectNothing) {
  const HIGHLIGHT_RULE plain{HIGHLIGHT_TIME_TAKEN, HIGHLIGHT_BETWEEN, 0.25, 7.9999, 0xFF0000, 1};
  EXPECT_EQ(RuleFromRow(RowFromRule(plain)), plain);

  // Column 9 and expression -2 are outside the known codes, so the row holds -1 for both, which
  // has an empty caption and converts back as -1. Bold 2 reads as not bold and returns as 0, while
  // the values and the colour survive.
  const HIGHLIGHT_RULE odd{9, -2, 1, 2, 0x123456, 2};  // as a damaged store may hold
  const HighlightRuleRow row = RowFromRule(odd);
  EXPECT_EQ(row.column, -1);
  EXPECT_EQ(row.expression, -1);
  EXPECT_FALSE(row.bold);  // only 1 is bold
  EXPECT_EQ(EntryCaption(row.column, false), "");
  EXPECT_EQ(RuleFromRow(row), (HIGHLIGHT_RULE{-1, -1, 1, 2, 0x123456, 0}));
}

TEST(HighlightRuleRowsTest, CellsWithoutANumberGiveTheNewRulesValues) {
  // Empty value cells fall back to the values of a new rule, 0.5 and 0.
  HighlightRuleRow row = RowFromRule(HIGHLIGHT_RULE{1, 2, 9, 9, 0xFF, 0});
  row.value1.reset();
  row.value2.reset();
  const HIGHLIGHT_RULE rule = RuleFromRow(row);
  EXPECT_EQ(rule.value1, 0.5);
  EXPECT_EQ(rule.value2, 0);
  EXPECT_EQ(NewHighlightRule(), (HIGHLIGHT_RULE{0, 0, 0.5, 0, 0xC600, 0}));
}

TEST(HighlightRuleRowsTest, SyncReplacesTheWholeList) {
  g_HighlightRules = {NewHighlightRule(), NewHighlightRule()};
  // Syncing replaces the list rather than appending to it, so the two earlier rules are gone.
  SyncHighlightRulesFromRows({RowFromRule(HIGHLIGHT_RULE{3, 1, 4, 0, 0xFF, 1})});
  EXPECT_EQ(g_HighlightRules, (std::vector<HIGHLIGHT_RULE>{{3, 1, 4, 0, 0xFF, 1}}));
  SyncHighlightRulesFromRows({});
  EXPECT_TRUE(g_HighlightRules.empty());
}

TEST(HighlightRuleRowsTest, ValueCellTexts) {
  struct Case { const char* text; std::optional<double> value; };
  // ParseThreshold accepts surrounding spaces and a comma as the decimal point. It rejects empty
  // text, trailing characters, thousands separators, values out of double range, nan and inf.
  const Case cases[] = {
      {"1.001", 1.001}, {" 2,5 ", 2.5}, {"-3", -3.0}, {"0.0005", 0.0005}, {"7", 7.0},
      {"", std::nullopt}, {"  ", std::nullopt}, {"abc", std::nullopt}, {"1.5x", std::nullopt},
      {"1,000.5", std::nullopt}, {"1e400", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseThreshold(c.text), c.value) << c.text;

  // Values are shown with three decimals, and an unset value shows as empty text.
  EXPECT_EQ(FormatThreshold(0.5), "0.500");
  EXPECT_EQ(FormatThreshold(7.9999), "8.000");  // shown rounded, held as it was
  EXPECT_EQ(FormatThreshold(std::nullopt), "");
}

TEST(HighlightRuleRowsTest, MovingRowsKeepsTheOthersInOrder) {
  std::vector<HighlightRuleRow> rows;
  for (int i = 0; i < 4; ++i) rows.push_back(RowFromRule(HIGHLIGHT_RULE{0, 0, double(i), 0, 0xC600, 0}));
  auto order = [&rows] {
    std::vector<double> values;
    for (const HighlightRuleRow& r : rows) values.push_back(*r.value1);
    return values;
  };
  // A move takes the row out at from and inserts it at to: [0,1,2,3] with 0 moved to 2 gives
  // [1,2,0,3]. An index out of range returns false and leaves the order as it was.
  EXPECT_TRUE(MoveHighlightRuleRow(rows, 0, 2));
  EXPECT_EQ(order(), (std::vector<double>{1, 2, 0, 3}));
  EXPECT_TRUE(MoveHighlightRuleRow(rows, 3, 0));
  EXPECT_EQ(order(), (std::vector<double>{3, 1, 2, 0}));
  EXPECT_FALSE(MoveHighlightRuleRow(rows, 0, -1));
  EXPECT_FALSE(MoveHighlightRuleRow(rows, 3, 4));
  EXPECT_EQ(order(), (std::vector<double>{3, 1, 2, 0}));
}

}  // namespace
}  // namespace wirelens
