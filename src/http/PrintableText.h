// Bytes of unknown meaning shown on one line: as quoted text when they read as
// printable UTF-8, else as hex; long values are cut with a note.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wirelens {

// Quoted text is cut after this many bytes (between characters), hex after
// kShownHexBytes bytes.
inline constexpr std::size_t kShownTextBytes = 1024;
inline constexpr std::size_t kShownHexBytes = 64;

// Valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF)
// with no control characters but tab, line feed and carriage return.
bool IsPrintableUtf8(std::string_view bytes);

// "text" with quote, backslash, tab, CR and LF escaped, or hex pairs.
void AppendShownBytes(std::string_view bytes, std::string& out);

}  // namespace wirelens
