// The Set Highlighting Rules dialog's rows without Qt: one row per rule while
// the dialog is open, the cell texts it shows, and the rules the rows give
// back when it closes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/HighlightRules.h"

namespace wirelens {

inline constexpr std::array<std::string_view, 5> HIGHLIGHT_COLUMN_CAPTIONS = {
    "Request Header Size", "Request Content Size", "Response Header Size", "Response Content Size",
    "Time Taken (sec)"};
inline constexpr std::array<std::string_view, 4> HIGHLIGHT_EXPRESSION_CAPTIONS = {
    "Is less then", "Is equal", "Is bigger then", "Is between"};

struct HighlightRuleRow {
  int32_t column = 0;      // the selected entry; -1: none
  int32_t expression = 0;  // the selected entry; -1: none
  std::optional<double> value1;  // empty: the cell holds no number
  std::optional<double> value2;
  uint32_t color = HIGHLIGHT_DEFAULT_COLOR;
  bool bold = false;

  friend bool operator==(const HighlightRuleRow&, const HighlightRuleRow&) = default;
};

// The record the New button adds and each row starts from when read back.
HIGHLIGHT_RULE NewHighlightRule();

// A code outside its list selects no entry.
HighlightRuleRow RowFromRule(const HIGHLIGHT_RULE& rule);
// No entry selected gives -1; a cell without a number keeps the new rule's value.
HIGHLIGHT_RULE RuleFromRow(const HighlightRuleRow& row);
// Clears g_HighlightRules and appends one rule per row, top to bottom.
void SyncHighlightRulesFromRows(const std::vector<HighlightRuleRow>& rows);

// Cell texts: three decimals; empty for no number or no entry.
std::string FormatThreshold(std::optional<double> value);
std::string_view EntryCaption(int32_t code, bool expression);
// The number a value cell's text holds: a finite real, '.' or ',' as the
// decimal separator, blanks around it allowed; anything else is no number.
std::optional<double> ParseThreshold(std::string_view text);

// Moves a row up or down; false when either place is outside the rows.
bool MoveHighlightRuleRow(std::vector<HighlightRuleRow>& rows, int from, int to);

}  // namespace wirelens
