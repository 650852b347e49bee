#include "http/HeaderAccess.h"

#include <cstring>

#include "base/AsciiText.h"

namespace wirelens {
namespace {

// Header texts and scanned texts end at their first NUL, as captured.
std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDelimiter(char c) {
  return WORD_DELIMITERS.find(c) != std::string_view::npos;
}

bool IsLetter(char c) { return LowerAscii(c) >= 'a' && LowerAscii(c) <= 'z'; }

// Where pattern first occurs in the lower-cased text, without lowering a copy
// of the text: the scan jumps (memchr) to each place where the pattern's
// first byte that has no case (the colon of a field name) could sit, and
// compares the rest there. An upper-case byte in pattern matches nothing, as
// in a lower-cased text.
std::size_t FindLowered(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return 0;
  if (pattern.size() > text.size()) return std::string_view::npos;
  std::size_t anchor = 0;
  while (anchor < pattern.size() && IsLetter(pattern[anchor])) ++anchor;
  if (anchor == pattern.size()) anchor = 0;  // all letters: the first one, in either case
  const char want = pattern[anchor];
  const bool letter = want >= 'a' && want <= 'z';
  const char upper = letter ? static_cast<char>(want - 'a' + 'A') : want;
  const std::size_t last = text.size() - pattern.size() + anchor;  // last place the anchor can sit
  for (std::size_t at = anchor; at <= last; ++at) {
    if (!letter) {
      const void* hit = std::memchr(text.data() + at, want, last + 1 - at);
      if (!hit) break;
      at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    } else if (text[at] != want && text[at] != upper) {
      continue;
    }
    std::size_t start = at - anchor;
    std::size_t i = 0;
    while (i < pattern.size() && LowerAscii(text[start + i]) == pattern[i]) ++i;
    if (i == pattern.size()) return start;
  }
  return std::string_view::npos;
}

}  // namespace

std::string GetHeaderValue(std::string_view fieldName, std::string_view headerText) {
  std::string_view header = UpToNul(headerText);
  std::size_t start = FindLowered(header, fieldName);
  if (start == std::string_view::npos) return {};
  start += fieldName.size();
  std::size_t end = header.find("\r\n", start);
  if (end == std::string_view::npos) return {};
  while (start < end && IsBlank(header[start])) ++start;
  while (end > start && IsBlank(header[end - 1])) --end;
  std::string value(header.substr(start, end - start));
  for (char& c : value) c = LowerAscii(c);
  return value;
}

std::vector<std::string> GetHeaderValues(std::string_view fieldName, std::string_view headerText) {
  std::vector<std::string> values;
  std::string_view rest = UpToNul(headerText);
  for (std::size_t at = FindLowered(rest, fieldName); at != std::string_view::npos && !fieldName.empty();
       at = FindLowered(rest, fieldName)) {
    values.push_back(GetHeaderValue(fieldName, rest.substr(at)));
    rest.remove_prefix(at + fieldName.size());
  }
  return values;
}

bool NextWord(std::string_view text, std::size_t& position, std::string& word) {
  text = UpToNul(text);
  const std::size_t n = text.size();
  while (position < n && IsDelimiter(text[position])) ++position;
  if (position >= n) return false;
  std::size_t d = text.find_first_of(WORD_DELIMITERS, position);
  if (d == std::string_view::npos) {
    word.assign(text.substr(position));
    position = n;
  } else {
    word.assign(text.substr(position, d - position));
    position = d + 1;
  }
  return true;
}

}  // namespace wirelens
