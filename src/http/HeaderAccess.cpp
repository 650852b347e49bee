#include "http/HeaderAccess.h"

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

}  // namespace

std::string GetHeaderValue(std::string_view fieldName, std::string_view headerText) {
  std::string lower(UpToNul(headerText));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::size_t start = lower.find(fieldName);
  if (start == std::string::npos) return {};
  start += fieldName.size();
  std::size_t end = lower.find("\r\n", start);
  if (end == std::string::npos) return {};
  while (start < end && IsBlank(lower[start])) ++start;
  while (end > start && IsBlank(lower[end - 1])) --end;
  return lower.substr(start, end - start);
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
