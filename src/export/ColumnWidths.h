// Column widths fitted to contents, for a writer that sees each cell once:
// the longest display length per column, in characters, capped so one long
// URL does not push the other columns off the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wirelens {

class CColumnWidths {
 public:
  static constexpr std::size_t kMaxCharacters = 80;

  explicit CColumnWidths(std::size_t columns) : m_arrLongest(columns, 0) {}

  // The heading also leaves room for the filter button beside it.
  void AddHeading(std::size_t column, std::string_view caption);
  void AddText(std::size_t column, std::string_view utf8);
  void AddInteger(std::size_t column, int64_t value);
  void AddSeconds(std::size_t column, double seconds);  // shown as "0.000"
  // Widths in characters: the longest, capped, plus a margin.
  std::vector<double> Widths() const;

 private:
  void Add(std::size_t column, std::size_t characters);

  std::vector<std::size_t> m_arrLongest;
};

}  // namespace wirelens
