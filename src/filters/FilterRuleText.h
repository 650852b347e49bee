// What the Set Filters dialog and the Create a Filter wizard show of a rule
// and how they turn the user's typing into a rule's name and value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filters/FilterRules.h"

namespace wirelens {

inline constexpr std::string_view FILTER_CAPTION_HIDE = "Hide results matching this filter";
inline constexpr std::string_view FILTER_CAPTION_SHOW_ONLY = "Show only results matching this filter";

// Mode 0 hides; every other mode reads as show-only, as the dialog shows it.
std::string_view FilterModeCaption(int32_t mode);

// The names offered by the wizard, the two special names first and last.
inline constexpr std::array<std::string_view, 14> FILTER_NAME_CHOICES = {
    FILTER_NAME_URL,   "Accept:",  "Accept-Encoding:", "Authorization:", "Cache-Control:",
    "Connection:",     "Content-Length:", "Cookie:",   "Host:",          "Keep-Alive:",
    "Pragma:",         "Referer:", "User-Agent:",      FILTER_NAME_ANY_HEADER};

// "If URL contains" or "Any place in header", without regard to ASCII case.
bool IsSpecialFilterName(std::string_view name);

// Strips space, tab, CR, LF, vertical tab and form feed from both ends.
std::string_view TrimFilterText(std::string_view text);

// The typed name as a rule stores it: trimmed, a header field name given its
// colon. Nothing when the trimmed text is empty.
std::optional<std::string> FilterNameFromTyped(std::string_view typed);

// The typed value as a rule stores it: trimmed; a text with a word delimiter
// becomes a phrase in double quotes, unless the user already quoted it.
// Nothing when the trimmed text is empty.
std::optional<std::string> FilterValueFromTyped(std::string_view typed);

}  // namespace wirelens
