/*
 * Each Add call raises one column's running maximum of display characters, capped at
 * kMaxCharacters, and Widths turns those maxima into widths. Headings, texts, integers and seconds
 * are each turned into a character count first, the way the cell will be shown.
 */
#include "export/ColumnWidths.h"

#include <algorithm>
#include <cstdio>

#include "export/WorkbookText.h"

namespace wirelens {
namespace {

constexpr std::size_t kFilterButton = 3;
constexpr double kMargin = 1.0;

// Counts decimal digits by dividing by ten; zero still has one digit, so 0 gives 1 and 1000 gives
// 4.
std::size_t Digits(uint64_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

}  // namespace

void CColumnWidths::Add(std::size_t column, std::size_t characters) {
  // A column index at or past the count given to the constructor is ignored, not grown.
  if (column >= m_arrLongest.size()) return;
  m_arrLongest[column] = std::max(m_arrLongest[column], std::min(characters, kMaxCharacters));
}

void CColumnWidths::AddHeading(std::size_t column, std::string_view caption) {
  Add(column, CountCharacters(caption) + kFilterButton);
}

void CColumnWidths::AddText(std::size_t column, std::string_view utf8) {
  // Counting stops being useful past the cap.
  Add(column, CountCharacters(utf8.substr(0, kMaxCharacters * 4)));
}

void CColumnWidths::AddInteger(std::size_t column, int64_t value) {
  // Negating in unsigned arithmetic keeps INT64_MIN in range: its magnitude 9223372036854775808
  // has 19 digits, plus one for the sign, 20.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  Add(column, Digits(magnitude) + (value < 0 ? 1 : 0));
}

void CColumnWidths::AddSeconds(std::size_t column, double seconds) {
  char text[64];
  // Counts what "%.3f" prints, so 12.5 gives "12.500", 6 characters; a negative length from
  // snprintf counts as 0.
  const int length = std::snprintf(text, sizeof text, "%.3f", seconds);
  Add(column, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::vector<double> CColumnWidths::Widths() const {
  std::vector<double> widths;
  widths.reserve(m_arrLongest.size());
  for (std::size_t longest : m_arrLongest) widths.push_back(static_cast<double>(longest) + kMargin);
  return widths;
}

}  // namespace wirelens
