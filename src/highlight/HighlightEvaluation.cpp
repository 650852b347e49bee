/*
 * Decides, for one captured item, the colour and font of each of the five numeric cells. A rule's
 * column code picks both the quantity read from the item and the table column it styles, and its
 * expression compares that quantity with its thresholds. Styles are collected over all of
 * g_HighlightRules in list order, then written to the table in one pass. g_EnableHighlighting
 * gates both entry points.
 */
#include "highlight/HighlightEvaluation.h"

#include <array>
#include <optional>

namespace wirelens {
namespace {

// Rule column codes 0..4 in grid order.
constexpr std::array<int, 5> kNumericColumns = {COL_REQUEST_HEADER_SIZE, COL_REQUEST_CONTENT_SIZE,
                                                COL_RESPONSE_HEADER_SIZE, COL_RESPONSE_CONTENT_SIZE,
                                                COL_TIME_TAKEN};

std::optional<int> TargetColumn(int32_t ruleColumn) {
  // Codes outside 0..4, including -1 for no entry, give nullopt, so such a rule is skipped before
  // the styles array is indexed.
  if (ruleColumn < 0 || ruleColumn >= static_cast<int32_t>(kNumericColumns.size())) return std::nullopt;
  return kNumericColumns[static_cast<std::size_t>(ruleColumn)];
}

// The cases must follow the order of kNumericColumns, since the same code indexes both.
double Quantity(const CHTTPItem& item, int32_t ruleColumn) {
  switch (ruleColumn) {
    case HIGHLIGHT_REQUEST_HEADER_SIZE: return item.m_nRequestHeaderSize;
    case HIGHLIGHT_REQUEST_CONTENT_SIZE: return item.m_nRequestContentSize;
    case HIGHLIGHT_RESPONSE_HEADER_SIZE: return item.m_nResponseHeaderSize;
    case HIGHLIGHT_RESPONSE_CONTENT_SIZE: return item.m_nResponseContentSize;
    case HIGHLIGHT_TIME_TAKEN: return item.TimeTaken();  // from the ticks, not the cell
    default: return 0;
  }
}

}  // namespace

bool HighlightExpressionMatches(const HIGHLIGHT_RULE& rule, double x) {
  switch (rule.expression) {
    case HIGHLIGHT_LESS: return x < rule.value1;
    // An exact double comparison.
    case HIGHLIGHT_EQUAL: return x == rule.value1;
    case HIGHLIGHT_BIGGER: return x > rule.value1;
    // Both ends are excluded: with 1 and 3 the values 2 matches but 1 and 3 do not, and if value1
    // is not below value2 nothing matches.
    case HIGHLIGHT_BETWEEN: return rule.value1 < x && x < rule.value2;
    default: return false;
  }
}

void ApplyHighlighting(const CHTTPItem& item, CTrafficTable& table, int32_t boldFontIndex) {
  if (g_EnableHighlighting == 0) return;
  // The pass resets the five cells and lets the rules restyle them; working it
  // out first and writing each cell once gives the same cells without churn.
  struct CellStyle {
    // -1 is what cells no rule matched are written with, resetting them.
    int32_t colour = -1;
    int32_t font = -1;
  };
  std::array<CellStyle, kNumericColumns.size()> styles{};
  for (const HIGHLIGHT_RULE& rule : g_HighlightRules) {
    if (!TargetColumn(rule.column) || !HighlightExpressionMatches(rule, Quantity(item, rule.column))) continue;
    CellStyle& style = styles[static_cast<std::size_t>(rule.column)];
    style.colour = static_cast<int32_t>(rule.color);
    // Only a bold value of exactly 1 sets the font; a later non-bold match leaves an earlier bold
    // font in place.
    if (rule.bold == 1) style.font = boldFontIndex;
  }
  for (std::size_t i = 0; i < kNumericColumns.size(); ++i) {
    // All five cells are written even when nothing matched, wiping styles left by an earlier pass.
    table.SetCellTextColour(item.m_hRow, kNumericColumns[i], styles[i].colour);
    table.SetCellFontIndex(item.m_hRow, kNumericColumns[i], styles[i].font);
  }
}

void ApplyHighlightingNow(const CTrafficLog& log, CTrafficTable& table, int32_t boldFontIndex) {
  if (g_EnableHighlighting == 0) return;
  // Each item is styled independently.
  for (const auto& item : log.m_arrItems) ApplyHighlighting(*item, table, boldFontIndex);
}

// Any nonzero value, such as a stored 2, becomes 0; 0 becomes 1.
void ToggleEnableHighlighting() { g_EnableHighlighting = g_EnableHighlighting == 0 ? 1 : 0; }
bool HighlightingEnabled() { return g_EnableHighlighting != 0; }

}  // namespace wirelens
