/*
 * Turns what the user types in the Set Filters dialog and the Create a Filter wizard into a rule's
 * stored name and value, and gives the caption shown for a rule's mode. Both conversions trim
 * blanks first and return nothing when no text is left.
 */
#include "filters/FilterRuleText.h"

#include "base/AsciiText.h"
#include "filters/FilterRules.h"
#include "http/HeaderAccess.h"

namespace wirelens {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

bool IsQuotedPhrase(std::string_view text) {
  return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

}  // namespace

std::string_view FilterModeCaption(int32_t mode) {
  return mode == FILTER_HIDE_MATCHING ? FILTER_CAPTION_HIDE : FILTER_CAPTION_SHOW_ONLY;
}

bool IsSpecialFilterName(std::string_view name) {
  return EqualsNoCase(name, FILTER_NAME_URL) || EqualsNoCase(name, FILTER_NAME_ANY_HEADER);
}

// Returns a view into text, so it is valid only as long as text is; all blanks gives an empty
// view, and " Host \r\n" gives "Host".
std::string_view TrimFilterText(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::optional<std::string> FilterNameFromTyped(std::string_view typed) {
  const std::string_view name = TrimFilterText(typed);
  if (name.empty()) return std::nullopt;
  // Only the exact spelling of a special name skips the colon, so "host" becomes "host:" and "If
  // URL contains" stays as typed.
  const bool special = name == FILTER_NAME_URL || name == FILTER_NAME_ANY_HEADER;
  if (special || name.back() == ':') return std::string(name);
  return std::string(name) + ':';
}

std::optional<std::string> FilterValueFromTyped(std::string_view typed) {
  const std::string_view value = TrimFilterText(typed);
  if (value.empty()) return std::nullopt;
  // Quoting an already quoted phrase again would leave an empty phrase.
  if (IsQuotedPhrase(value)) return std::string(value);
  // A value without a delimiter is stored as one word, because the matcher compares an unquoted
  // value with whole words only.
  if (value.find_first_of(WORD_DELIMITERS) == std::string_view::npos) return std::string(value);
  return '"' + std::string(value) + '"';
}

}  // namespace wirelens
