/*
 * Splits a header text into views of its start line's three words and its field lines without
 * copying, so every view points into the caller's text, which must outlive the result. Lines end
 * at LF with an optional CR before it, and everything from the first NUL on is ignored.
 */
#include "export/HarFields.h"

#include <algorithm>

#include "base/AsciiText.h"

namespace wirelens {
namespace {

std::string_view NextLine(std::string_view& text) {
  const std::size_t nl = text.find('\n');
  std::string_view line = text.substr(0, nl);
  // With no LF the whole rest is the line and text becomes empty.
  text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view NextWord(std::string_view& line) {
  const std::size_t space = line.find(' ');
  std::string_view word = line.substr(0, space);
  line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  return word;
}

}  // namespace

HarHeaderParts SplitHeader(std::string_view text) {
  HarHeaderParts parts;
  text = text.substr(0, text.find('\0'));
  std::string_view start = NextLine(text);
  parts.first = NextWord(start);
  parts.second = NextWord(start);
  // The third part keeps the rest of the start line, spaces included, so a reason like "Not Found"
  // stays whole.
  parts.third = start;
  parts.fields = SplitFields(text);
  return parts;
}

std::vector<HarField> SplitFields(std::string_view text) {
  std::vector<HarField> fields;
  text = text.substr(0, text.find('\0'));
  while (!text.empty()) {
    std::string_view line = NextLine(text);
    // The empty line ends the fields; bytes after it are never read.
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    // A line with no colon or an empty name is skipped without ending the fields.
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    fields.push_back({line.substr(0, colon), value});
  }
  return fields;
}

std::string_view FieldValue(const HarHeaderParts& parts, std::string_view name) {
  for (const HarField& field : parts.fields)
    if (EqualsNoCase(field.name, name)) return field.value;
  return {};
}

int StatusCode(std::string_view word) {
  // Only exactly three digits count: "200" gives 200, while "20x" or "2000" gives 0.
  if (word.size() != 3 || !std::all_of(word.begin(), word.end(), IsDigit))
    return 0;
  return (word[0] - '0') * 100 + (word[1] - '0') * 10 + (word[2] - '0');
}

}  // namespace wirelens
