/*
 * Converts between stored HIGHLIGHT_RULE records and the dialog's HighlightRuleRow form, formats
 * and parses value-cell text, and reorders rows. RowFromRule runs as the dialog fills its rows;
 * RuleFromRow and SyncHighlightRulesFromRows turn the rows back into g_HighlightRules when it
 * closes. Numbers missing from a row fall back to NewHighlightRule's values. ParseThreshold and
 * FormatThreshold are the only text boundary for the value cells.
 */
#include "highlight/HighlightRuleRows.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace wirelens {
namespace {

// Codes 0 to entries-1 pass through; any other code becomes -1.
int32_t EntryOrNone(int32_t code, std::size_t entries) {
  return code >= 0 && static_cast<std::size_t>(code) < entries ? code : -1;
}

template <std::size_t N>
std::string_view CaptionOf(const std::array<std::string_view, N>& captions, int32_t code) {
  // No entry gives an empty caption, so the cell shows blank.
  return EntryOrNone(code, N) < 0 ? std::string_view{} : captions[static_cast<std::size_t>(code)];
}

// Only spaces and tabs are trimmed; an all-blank text gives an empty view, which then fails to
// parse.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

HIGHLIGHT_RULE NewHighlightRule() {
  HIGHLIGHT_RULE rule;
  // Value #2 keeps its default of 0.
  rule.value1 = 0.5;
  return rule;
}

HighlightRuleRow RowFromRule(const HIGHLIGHT_RULE& rule) {
  HighlightRuleRow row;
  row.column = EntryOrNone(rule.column, HIGHLIGHT_COLUMN_CAPTIONS.size());
  row.expression = EntryOrNone(rule.expression, HIGHLIGHT_EXPRESSION_CAPTIONS.size());
  row.value1 = rule.value1;
  row.value2 = rule.value2;
  row.color = rule.color;
  // Any bold value other than 1 reads as not bold and is written back as 0.
  row.bold = rule.bold == 1;
  return row;
}

HIGHLIGHT_RULE RuleFromRow(const HighlightRuleRow& row) {
  HIGHLIGHT_RULE rule = NewHighlightRule();
  rule.column = row.column;
  rule.expression = row.expression;
  // A cleared Value #1 cell thus comes back as 0.5, a cleared Value #2 as 0.
  if (row.value1) rule.value1 = *row.value1;
  if (row.value2) rule.value2 = *row.value2;
  rule.color = row.color;
  rule.bold = row.bold ? 1 : 0;
  return rule;
}

void SyncHighlightRulesFromRows(const std::vector<HighlightRuleRow>& rows) {
  // The whole list is replaced, so deleted rows drop out of it.
  g_HighlightRules.clear();
  for (const HighlightRuleRow& row : rows) g_HighlightRules.push_back(RuleFromRow(row));
}

std::string FormatThreshold(std::optional<double> value) {
  if (!value) return {};
  char text[64];
  // Rounds to three places: 2.5 gives "2.500" and 0.0004 gives "0.000".
  std::snprintf(text, sizeof text, "%.3f", *value);
  return text;
}

std::string_view EntryCaption(int32_t code, bool expression) {
  return expression ? CaptionOf(HIGHLIGHT_EXPRESSION_CAPTIONS, code) : CaptionOf(HIGHLIGHT_COLUMN_CAPTIONS, code);
}

std::optional<double> ParseThreshold(std::string_view text) {
  std::string number(Trimmed(text));
  // The comma becomes the separator only when there is no dot, and only the first comma: "1,5"
  // gives 1.5 but "1,000.5" keeps its comma and fails.
  if (number.find('.') == std::string::npos) {
    if (auto comma = number.find(','); comma != std::string::npos) number[comma] = '.';
  }
  double value = 0;
  const char* end = number.data() + number.size();
  // The fixed format takes no exponent, so "1e3" stops after "1" and fails the end check; a
  // leading '+' or an empty text is an error.
  auto [stop, error] = std::from_chars(number.data(), end, value, std::chars_format::fixed);
  // The finiteness check turns away an infinity or NaN that parsing accepted.
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool MoveHighlightRuleRow(std::vector<HighlightRuleRow>& rows, int from, int to) {
  const int count = static_cast<int>(rows.size());
  if (from < 0 || from >= count || to < 0 || to >= count) return false;
  // The row is copied before the erase; inserting at to after removal leaves it at index to: from
  // 0 to 2 in A,B,C,D gives B,C,A,D.
  HighlightRuleRow moving = rows[static_cast<std::size_t>(from)];
  rows.erase(rows.begin() + from);
  rows.insert(rows.begin() + to, moving);
  return true;
}

}  // namespace wirelens
