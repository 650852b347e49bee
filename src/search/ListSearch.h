// Finding the next row of the traffic list whose cells hold a text. The list
// is walked in its display order; a hit moves the grid's focus to the row and
// the next search starts below it, wrapping once to the top.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wirelens {

// What the search reads of the grid and does to it. Positions are in the
// grid's current row order, from 0.
class IFindGrid {
 public:
  virtual ~IFindGrid() = default;
  virtual int ColumnCount() const = 0;
  virtual std::size_t RowCount() const = 0;
  // The cell as the grid shows it, into text; false when the row has no cell
  // in that column.
  virtual bool CellText(std::size_t position, int column, std::string& text) const = 0;
  // The column's cells show numbers only (digits, '.', '-'), so a needle with
  // any other character is not looked for there.
  virtual bool IsNumberColumn(int /*column*/) const { return false; }
  // Focus, whole selection, scrolled into view.
  virtual void FocusRow(std::size_t position) = 0;
  virtual void ClearFocus() = 0;
};

struct ListFindSettings {
  int where = 0;  // 0: every column; k: column k-1 only
  bool matchCase = false;
  bool wholeWord = false;
  std::string needle;
};

// Whether text contains needle; without matchCase, needle is already folded
// (FoldCase) and the text's letters compare without regard to case.
// With wholeWord only an occurrence between white space, punctuation or the
// ends of the text counts.
bool CellMatches(std::string_view text, std::string_view needle, bool matchCase, bool wholeWord);

class CListFinder {
 public:
  enum class Result { Found, NotFound };

  // One press of "Find": focuses the next matching row, or clears the focus
  // and reports NotFound (after one silent wrap when the search began below
  // the top).
  Result FindNext(IFindGrid& grid, const ListFindSettings& settings);
  std::size_t NextRow() const { return m_nNextRow; }

 private:
  bool ScanToEnd(IFindGrid& grid, const ListFindSettings& settings, std::string_view needle);
  bool RowMatches(const IFindGrid& grid, const ListFindSettings& settings, std::string_view needle);

  std::size_t m_nNextRow = 0;
  bool m_bNumbersMayMatch = true;  // for the needle of the search under way
  std::string m_strCell;  // reused for every cell
};

}  // namespace wirelens
