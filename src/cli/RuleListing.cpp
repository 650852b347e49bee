/*
 * Renders the loaded filter and highlighting rules as text for --list-rules. Each rule set gets a
 * heading with its enabled state and rule count, then one line per rule read from the global rule
 * arrays, indexed from 0. Rule texts are escaped and quoted so they cannot drive the terminal.
 * Unknown modes, columns and expressions print with a question mark instead of failing.
 */
#include "cli/RuleListing.h"

#include <cstdio>
#include <string_view>

#include "export/TextEscaping.h"
#include "filters/FilterRules.h"
#include "highlight/HighlightRuleRows.h"
#include "highlight/HighlightRules.h"

namespace wirelens {
namespace {

// Escapes first, then puts a backslash before each double quote, so a"b prints as "a\"b".
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : EscapeForTerminal(text)) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string Heading(const char* what, int32_t enabled, std::size_t count) {
  // Singular only for exactly one rule, so 0 prints "0 rules".
  return std::string(what) + (enabled ? " (enabled): " : " (disabled): ") + std::to_string(count) +
         (count == 1 ? " rule\n" : " rules\n");
}

const char* ModeText(int32_t mode) {
  return mode == FILTER_HIDE_MATCHING ? "hide matching" : mode == FILTER_SHOW_ONLY_MATCHING ? "show only matching"
                                                                                          : "mode?";
}

std::string_view ColumnText(int32_t column) {
  const std::string_view caption = EntryCaption(column, false);
  // An unknown column yields an empty caption, shown as "column?".
  return caption.empty() ? "column?" : caption;
}

std::string Threshold(double value) {
  char text[64];
  // Always three decimals: 0.5 prints as 0.500.
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string Condition(const HIGHLIGHT_RULE& rule) {
  switch (rule.expression) {
    case HIGHLIGHT_LESS: return "less than " + Threshold(rule.value1);
    case HIGHLIGHT_EQUAL: return "equal to " + Threshold(rule.value1);
    case HIGHLIGHT_BIGGER: return "bigger than " + Threshold(rule.value1);
    case HIGHLIGHT_BETWEEN: return "between " + Threshold(rule.value1) + " and " + Threshold(rule.value2);
    // Prints the raw expression number for a value outside the four known cases.
    default: return "expression " + std::to_string(rule.expression) + "?";
  }
}

// 0x00BBGGRR as #RRGGBB.
std::string Colour(uint32_t color) {
  char text[16];
  // For example, 0x00336699 takes red 0x99 from the low byte, then green 0x66 and blue 0x33,
  // printing #996633.
  std::snprintf(text, sizeof text, "#%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  return text;
}

}  // namespace

std::string ListRules() {
  std::string out = Heading("Filters", g_EnableFilters, g_FilterRules.size());
  std::size_t index = 0;
  for (const FILTER_RULE& rule : g_FilterRules) {
    out += "  " + std::to_string(index++) + "  " + ModeText(rule.mode) + "  name " + Quoted(rule.name) +
           "  value " + Quoted(rule.value) + "\n";
  }
  out += Heading("Highlighting", g_EnableHighlighting, g_HighlightRules.size());
  // Highlighting rules are numbered from 0 again, separately from the filters.
  index = 0;
  for (const HIGHLIGHT_RULE& rule : g_HighlightRules) {
    out += "  " + std::to_string(index++) + "  " + std::string(ColumnText(rule.column)) + "  " + Condition(rule) + "  colour " +
           Colour(rule.color) + (rule.bold ? "  bold" : "") + "\n";
  }
  return out;
}

}  // namespace wirelens
