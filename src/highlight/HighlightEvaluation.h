// Styling the five numeric cells of a row by the highlighting rules, and the
// Highlighting menu's commands.
#pragma once

#include <cstdint>

#include "capture/CHTTPItem.h"
#include "capture/CTrafficLog.h"
#include "capture/CTrafficTable.h"
#include "highlight/HighlightRules.h"

namespace wirelens {

// With highlighting on: resets the item's five numeric cells to plain, then
// applies every matching rule first to last (the last colour wins per cell;
// bold, once set, stays). Does not repaint.
void ApplyHighlighting(const CHTTPItem& item, CTrafficTable& table, int32_t boldFontIndex);

// "Apply Now": every logged item in arrival order when highlighting is on;
// the caller repaints once afterwards.
void ApplyHighlightingNow(const CTrafficLog& log, CTrafficTable& table, int32_t boldFontIndex);

// Whether rule matches quantity x; unknown expressions never match.
bool HighlightExpressionMatches(const HIGHLIGHT_RULE& rule, double x);

// The Highlighting menu: Enable flips the flag; Set Rules and Apply Now are
// enabled, and Enable checked, while highlighting is on.
void ToggleEnableHighlighting();
bool HighlightingEnabled();

}  // namespace wirelens
