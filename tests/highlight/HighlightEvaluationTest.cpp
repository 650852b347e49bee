/*
 * Tests how the rules in the global g_HighlightRules style the five numeric cells of a table row.
 * The fixture clears the global rule list and turns the global enable flag back on around each
 * test, so rules never carry from one test to the next. It builds a table with a normal and a bold
 * font, and adds items whose row handle is stored on the item. Each test sets rules, calls
 * ApplyHighlighting for one item or ApplyHighlightingNow for the whole log, and then reads back
 * the colour and font index of each cell.
 */
#include <gtest/gtest.h>

#include "highlight/HighlightEvaluation.h"

namespace wirelens {
namespace {

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;
// The five columns that highlighting resets before it evaluates rules; tests walk them to
// pre-style every cell or to check that every cell is plain.
constexpr int kNumeric[] = {COL_REQUEST_HEADER_SIZE, COL_REQUEST_CONTENT_SIZE, COL_RESPONSE_HEADER_SIZE,
                            COL_RESPONSE_CONTENT_SIZE, COL_TIME_TAKEN};

class HighlightEvaluationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both globals are shared by every test and by the code under test, so each test starts from
    // an empty list with highlighting on.
    g_HighlightRules.clear();
    g_EnableHighlighting = 1;
    table.AddFont("Normal");
    // The index returned for the bold font is what ApplyHighlighting receives, and it is the font
    // index a bold rule is expected to leave in a cell.
    bold = table.AddFont("Bold");
  }
  void TearDown() override {
    g_HighlightRules.clear();
    g_EnableHighlighting = 1;
  }
  CHTTPItem& Add(int32_t responseContentSize) {
    // Each item gets a distinct number, counting up from 1. Its row is added next, and the handle
    // is stored on the item so that Style can find the item's cells.
    CHTTPItem* item = log.OpenItem("server/", kNoRow, static_cast<uint32_t>(log.ItemCount() + 1));
    item->m_hRow = table.AddRow(item);
    item->m_nRequestHeaderSize = 300;
    item->m_nResponseContentSize = responseContentSize;
    return *item;
  }
  // Colour and font of one cell, as a pair, for compact expectations.
  std::pair<int32_t, int32_t> Style(const CHTTPItem& item, int column) const {
    return {table.CellTextColour(item.m_hRow, column), table.CellFontIndex(item.m_hRow, column)};
  }
  // A colour of -1 and a font of -1 is what an unstyled cell reads back.
  static constexpr std::pair<int32_t, int32_t> kPlain{-1, -1};
  CTrafficLog log;
  CTrafficTable table;
  int32_t bold = -1;
};

// BETWEEN is strict at both ends and needs value1 < x < value2, so swapped or equal bounds never
// match. LESS, EQUAL and BIGGER compare x with value1 only, and the codes 4 and -1 match nothing.
TEST(HighlightExpressionTest, Comparisons) {
  struct Case {
    int32_t expression;
    double value1, value2, x;
    bool matches;
  };
  const Case cases[] = {
      {HIGHLIGHT_BETWEEN, 100, 200, 150, true},  {HIGHLIGHT_BETWEEN, 100, 200, 100, false},
      {HIGHLIGHT_BETWEEN, 100, 200, 200, false}, {HIGHLIGHT_BETWEEN, 200, 100, 150, false},
      {HIGHLIGHT_BETWEEN, 100, 100, 100, false}, {HIGHLIGHT_LESS, 1, 0, 0.999, true},
      {HIGHLIGHT_LESS, 1, 0, 1, false},          {HIGHLIGHT_EQUAL, 0.25, 0, 0.25, true},
      {HIGHLIGHT_EQUAL, 0.25, 0, 0.251, false},  {HIGHLIGHT_BIGGER, 1000, 0, 1001, true},
      {HIGHLIGHT_BIGGER, 1000, 0, 1000, false},  {4, 0, 0, 5, false},
      {-1, 0, 0, -5, false},
  };
  for (const Case& c : cases) {
    // The rule fields are column, expression, value1, value2, colour and bold; column 0 is
    // irrelevant here because only the expression is tested.
    HIGHLIGHT_RULE rule{0, c.expression, c.value1, c.value2, 0, 0};
    EXPECT_EQ(HighlightExpressionMatches(rule, c.x), c.matches) << c.expression << " " << c.x;
  }
}

// Rules are applied in list order. A later match replaces the colour, but it does not clear bold
// set by an earlier match. A size of 200000 matches both rules and gets kBlue with bold; 5000
// matches only the first and gets kRed with bold; 500 matches neither and stays plain.
TEST_F(HighlightEvaluationTest, LaterRuleSetsColourAndBoldStays) {
  g_HighlightRules = {{HIGHLIGHT_RESPONSE_CONTENT_SIZE, HIGHLIGHT_BIGGER, 1000, 0, kRed, 1},
                      {HIGHLIGHT_RESPONSE_CONTENT_SIZE, HIGHLIGHT_BIGGER, 100000, 0, kBlue, 0}};
  const std::pair<int32_t, std::pair<int32_t, int32_t>> cases[] = {
      {200000, {kBlue, bold}}, {5000, {kRed, bold}}, {500, kPlain}};
  for (const auto& [size, style] : cases) {
    CHTTPItem& item = Add(size);
    ApplyHighlighting(item, table, bold);
    EXPECT_EQ(Style(item, COL_RESPONSE_CONTENT_SIZE), style) << size;
    EXPECT_EQ(Style(item, COL_REQUEST_HEADER_SIZE), kPlain);
  }
}

// All five cells start blue and bold. The header rule (300 > 100) then leaves kRed without bold.
// Column 99 and expression code 9 match nothing, so every other cell returns to plain.
TEST_F(HighlightEvaluationTest, EachTestResetsTheFiveCellsFirst) {
  CHTTPItem& item = Add(5000);
  for (int column : kNumeric) {
    table.SetCellTextColour(item.m_hRow, column, static_cast<int32_t>(kBlue));
    table.SetCellFontIndex(item.m_hRow, column, bold);
  }
  g_HighlightRules = {{HIGHLIGHT_REQUEST_HEADER_SIZE, HIGHLIGHT_BIGGER, 100, 0, kRed, 0},
                      {99, HIGHLIGHT_BIGGER, -1, 0, kRed, 1},  // no such column: changes nothing
                      {HIGHLIGHT_RESPONSE_CONTENT_SIZE, 9, 0, 0, kRed, 1}};
  ApplyHighlighting(item, table, bold);
  EXPECT_EQ(Style(item, COL_REQUEST_HEADER_SIZE), (std::pair<int32_t, int32_t>{kRed, -1}));
  for (int column : kNumeric) {
    if (column != COL_REQUEST_HEADER_SIZE) {
      EXPECT_EQ(Style(item, column), kPlain) << column;
    }
  }

  // With no rules at all, applying still resets the five cells.
  g_HighlightRules.clear();
  ApplyHighlighting(item, table, bold);
  for (int column : kNumeric) EXPECT_EQ(Style(item, column), kPlain) << column;
}

// Time taken is the last tick minus the start tick in milliseconds, shown in seconds. For exact,
// 1250 - 1000 = 250 ms, or 0.25 s, so it matches EQUAL (red) and then LESS (blue, bold).
TEST_F(HighlightEvaluationTest, TimeComesFromTheTicksAcrossTheWrap) {
  g_HighlightRules = {{HIGHLIGHT_TIME_TAKEN, HIGHLIGHT_EQUAL, 0.25, 0, kRed, 0},
                      {HIGHLIGHT_TIME_TAKEN, HIGHLIGHT_LESS, 1, 0, kBlue, 1}};
  CHTTPItem& exact = Add(0);
  exact.m_dwStartTick = 1000;
  exact.m_dwLastTick = 1250;
  CHTTPItem& wrapped = Add(0);
  wrapped.m_dwStartTick = 0xFFFFFF00u;
  // Unsigned 32-bit subtraction gives 0xF4 - 0xFFFFFF00 = 244 + 256 = 500 ms, which is 0.5 s and
  // below 1.
  wrapped.m_dwLastTick = 0x000000F4u;  // 500 ms later
  CHTTPItem& slow = Add(0);
  // 3000 ms is 3 s, which matches neither rule.
  slow.m_dwLastTick = slow.m_dwStartTick + 3000;
  ApplyHighlightingNow(log, table, bold);
  EXPECT_EQ(Style(exact, COL_TIME_TAKEN), (std::pair<int32_t, int32_t>{kBlue, bold}));
  EXPECT_EQ(Style(wrapped, COL_TIME_TAKEN), (std::pair<int32_t, int32_t>{kBlue, bold}));
  EXPECT_EQ(Style(slow, COL_TIME_TAKEN), kPlain);

  // Without the LESS rule, the reset clears the earlier blue and bold, and only EQUAL's red is
  // left, without bold.
  g_HighlightRules.pop_back();
  ApplyHighlighting(exact, table, bold);
  EXPECT_EQ(Style(exact, COL_TIME_TAKEN), (std::pair<int32_t, int32_t>{kRed, -1}));
}

// While highlighting is off, neither apply call touches cells. Styled keeps its old style although
// its size is now 10, and fresh stays plain.
TEST_F(HighlightEvaluationTest, OffLeavesRowsAsTheyAre) {
  g_HighlightRules = {{HIGHLIGHT_RESPONSE_CONTENT_SIZE, HIGHLIGHT_BIGGER, 1000, 0, kRed, 1}};
  CHTTPItem& styled = Add(5000);
  ApplyHighlighting(styled, table, bold);
  ToggleEnableHighlighting();
  EXPECT_FALSE(HighlightingEnabled());
  styled.m_nResponseContentSize = 10;
  CHTTPItem& fresh = Add(5000);
  ApplyHighlighting(styled, table, bold);
  ApplyHighlightingNow(log, table, bold);
  EXPECT_EQ(Style(styled, COL_RESPONSE_CONTENT_SIZE), (std::pair<int32_t, int32_t>{kRed, bold}));
  EXPECT_EQ(Style(fresh, COL_RESPONSE_CONTENT_SIZE), kPlain);

  // Once highlighting is on again, applying over the whole log restyles every row from its current
  // values.
  ToggleEnableHighlighting();
  EXPECT_TRUE(HighlightingEnabled());
  ApplyHighlightingNow(log, table, bold);
  EXPECT_EQ(Style(styled, COL_RESPONSE_CONTENT_SIZE), kPlain);
  EXPECT_EQ(Style(fresh, COL_RESPONSE_CONTENT_SIZE), (std::pair<int32_t, int32_t>{kRed, bold}));
}

}  // namespace
}  // namespace wirelens
