// Header field lookup and the word scanner used by filter matching.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wirelens {

// The 19 single-byte word delimiters; tab, CR and LF are not among them.
inline constexpr std::string_view WORD_DELIMITERS = " ?#=*&;:+~|%\\'\".,/-";

// Value of the first occurrence of fieldName (lower case, with its colon) as a
// plain substring of the lower-cased header, up to the next CR LF, trimmed and
// lower-cased; empty when absent or when no CR LF follows.
std::string GetHeaderValue(std::string_view fieldName, std::string_view headerText);
// The value of every occurrence, found and read the same way, in order.
std::vector<std::string> GetHeaderValues(std::string_view fieldName, std::string_view headerText);

// Next word of text (up to its first NUL) from position; false when none is left.
bool NextWord(std::string_view text, std::size_t& position, std::string& word);

}  // namespace wirelens
