// Indenting JSON text for reading: whitespace between tokens is replaced by
// line breaks and two spaces per level; the tokens themselves (strings,
// numbers, literals) are copied exactly as they were.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wirelens {

// Indented output larger than this is given up (deep nesting of short values
// can multiply the size).
inline constexpr std::size_t kJsonIndentMaxOutput = std::size_t{64} << 20;

struct JsonIndentResult {
  bool ok = false;
  std::size_t errorOffset = 0;  // byte where the text stops being JSON, when not ok
  bool tooLarge = false;        // the output would pass kJsonIndentMaxOutput
};

// One JSON value (an optional UTF-8 byte order mark and whitespace around it)
// indented into out; on failure out holds an unfinished part.
JsonIndentResult IndentJson(std::string_view json, std::string& out);

}  // namespace wirelens
