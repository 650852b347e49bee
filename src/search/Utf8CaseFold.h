// Comparing UTF-8 text without regard to case, with no locale: simple case
// folding (one code point to one) for the Latin, Greek, Cyrillic and
// Armenian letters and the fullwidth Latin ones. Other characters compare as
// they are. Bytes that are not well-formed UTF-8 stand for themselves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wirelens {

// The folded (mostly lower-case) form of a code point.
char32_t FoldCodePoint(char32_t c);

// text with every character folded; stray bytes are kept as they are.
std::string FoldCase(std::string_view text);

// Where a needle occurs in a text, and how many bytes of the text it covers.
struct TextHit {
  std::size_t at = std::string_view::npos;
  std::size_t length = 0;
};

// The first occurrence, starting at a character at or after from, of
// foldedNeedle (FoldCase) in text folded. A folded character may be shorter
// or longer than the original, so the hit's length is the text's.
TextHit FindFolded(std::string_view text, std::string_view foldedNeedle, std::size_t from);

}  // namespace wirelens
