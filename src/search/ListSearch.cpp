#include "search/ListSearch.h"

#include "search/Utf8CaseFold.h"

namespace wirelens {
namespace {

// White space or punctuation in the C locale; bytes of multibyte characters
// count as letters, so a word never ends inside one.
bool IsWordBreak(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x80) return false;
  if (b == ' ' || (b >= '\t' && b <= '\r')) return true;
  return b > ' ' && b < 0x7f && !((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'));
}

TextHit FindExact(std::string_view text, std::string_view needle, std::size_t from) {
  return {text.find(needle, from), needle.size()};
}

bool StandsAlone(std::string_view text, std::size_t at, std::size_t length) {
  const bool startOk = at == 0 || IsWordBreak(text[at - 1]);
  const bool endOk = at + length >= text.size() || IsWordBreak(text[at + length]);
  return startOk && endOk;
}

}  // namespace

bool CellMatches(std::string_view text, std::string_view needle, bool matchCase, bool wholeWord) {
  auto find = matchCase ? FindExact : FindFolded;
  TextHit hit = find(text, needle, 0);
  if (!wholeWord) return hit.at != std::string_view::npos;
  while (hit.at != std::string_view::npos) {
    if (StandsAlone(text, hit.at, hit.length)) return true;
    // Occurrences overlapping the rejected one are not tried; an empty
    // needle still moves on, so the search ends.
    hit = find(text, needle, hit.at + (hit.length == 0 ? 1 : hit.length));
  }
  return false;
}

CListFinder::Result CListFinder::FindNext(IFindGrid& grid, const ListFindSettings& settings) {
  const std::string needle = settings.matchCase ? settings.needle : FoldCase(settings.needle);
  m_bNumbersMayMatch = needle.find_first_not_of("0123456789.-") == std::string::npos;
  for (;;) {
    const bool mayWrap = m_nNextRow > 0;
    if (ScanToEnd(grid, settings, needle)) return Result::Found;
    grid.ClearFocus();
    if (!mayWrap) return Result::NotFound;
    m_nNextRow = 0;
  }
}

bool CListFinder::ScanToEnd(IFindGrid& grid, const ListFindSettings& settings, std::string_view needle) {
  // The row count is read again for every row: rows may arrive meanwhile.
  for (; m_nNextRow < grid.RowCount(); ++m_nNextRow) {
    if (!RowMatches(grid, settings, needle)) continue;
    grid.FocusRow(m_nNextRow);
    ++m_nNextRow;
    return true;
  }
  return false;
}

bool CListFinder::RowMatches(const IFindGrid& grid, const ListFindSettings& settings, std::string_view needle) {
  for (int column = 0; column < grid.ColumnCount(); ++column) {
    if (settings.where != 0 && settings.where != column + 1) continue;
    if (!m_bNumbersMayMatch && grid.IsNumberColumn(column)) continue;
    if (!grid.CellText(m_nNextRow, column, m_strCell)) continue;
    if (CellMatches(m_strCell, needle, settings.matchCase, settings.wholeWord)) return true;
  }
  return false;
}

}  // namespace wirelens
