// The filter test made for every new request, on its header and URL, and the
// pieces it is made of. Texts count up to their first NUL.
#pragma once

#include <cstddef>
#include <string_view>

#include "filters/FilterRules.h"

namespace wirelens {

// True keeps the exchange: filtering is off, or no hide rule matches and
// every show-only rule matches. Rules of other modes take no part.
bool PassesFilters(std::string_view requestHeader, std::string_view url);

// The rule's name is "If URL contains", "Any place in header" or a header
// field name found as a plain substring (first occurrence; the rest of its
// line is searched). Name and value compare without regard to ASCII case.
bool RuleMatches(const FILTER_RULE& rule, std::string_view requestHeader, std::string_view url);

// value must be lower-cased. A value in double quotes is a phrase found
// anywhere in text; any other value must equal a whole word of text.
bool ValueMatches(std::string_view value, std::string_view text);

// First index at or after start where pattern occurs in text with text's
// A-Z lowered, or -1. A text byte of 0x80 or above never matches, so callers
// pass lower-case patterns.
std::ptrdiff_t FindNoCase(std::string_view text, std::string_view pattern, std::size_t start);

}  // namespace wirelens
