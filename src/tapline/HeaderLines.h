// Small readers of HTTP/1.x header text: its lines and its field lines.
#pragma once

#include <string_view>

#include "base/AsciiText.h"

namespace tapline {

using wirelens::EqualsNoCase;
using wirelens::LowerAscii;
using wirelens::StartsWithNoCase;

// Calls f(line) for each line of text, without its line end (LF or CR LF).
template <typename F>
void ForEachLine(std::string_view text, F f) {
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
}

inline std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A field line split at its first colon; the value without surrounding
// whitespace. False when the line has no colon.
inline bool SplitField(std::string_view line, std::string_view& name, std::string_view& value) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  name = line.substr(0, colon);
  value = TrimSpace(line.substr(colon + 1));
  return true;
}

// Calls f(element) for each non-empty element of a comma-separated value.
template <typename F>
void ForEachListElement(std::string_view value, F f) {
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    std::string_view element = TrimSpace(value.substr(0, comma));
    if (!element.empty()) f(element);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace tapline
