// Captured texts are bytes; a workbook holds XML text, where a stray byte
// makes the whole file unreadable. Cells get what the grid shows: the bytes
// as UTF-8 when they are valid UTF-8, else each byte as a Latin-1 character,
// cut between characters to the most a spreadsheet cell holds (counted in
// UTF-16 code units, as spreadsheet programs count: two for a character
// beyond U+FFFF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wirelens {

// In UTF-16 code units.
inline constexpr std::size_t kMaxCellCharacters = 32767;

// Valid UTF-8 that XML accepts: shortest forms, no surrogates, nothing past
// U+10FFFF, no U+FFFE or U+FFFF, no NUL.
bool IsCellUtf8(std::string_view text);

// The text for a cell: text itself when it can go as it is, else a converted
// and/or shortened copy in scratch.
std::string_view CellTextFor(std::string_view text, std::string& scratch);

// Characters (code points) of valid UTF-8 text.
std::size_t CountCharacters(std::string_view utf8);

}  // namespace wirelens
