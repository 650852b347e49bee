// The traffic grid as it stands, written to a spreadsheet target: a heading
// row of the column captions, then one sheet row per grid row, in the order
// given (the display order: sorted, group after group). Cells keep their
// kinds: texts as text, sizes and the number as integers, the time as seconds;
// empty cells are not written. Column widths are fitted while the rows go by
// and set as each sheet finishes. Rows past a sheet's capacity continue on
// the next sheet ("Traffic 2", ...), each with its heading row: none is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/CTrafficTable.h"
#include "export/ColumnWidths.h"
#include "export/ISpreadsheetTarget.h"

namespace wirelens {

// A sheet's 1,048,576 rows less the heading row.
inline constexpr uint32_t kMaxSheetDataRows = 1048575;

// "Traffic", "Traffic 2", "Traffic 3"... for index 0, 1, 2...
std::string SheetName(std::size_t index);
// The columns the grid shows by default, in their first order: what the
// headless monitor exports, the columns of its summary file.
std::vector<int> DefaultGridColumns();
// The table's rows in display order: what the writer is given to walk, taken
// at once so rows that arrive or move during a long export do not shift it.
std::vector<HROW> RowsInDisplayOrder(const CTrafficTable& table);

class CGridSheetWriter {
 public:
  // columns: grid columns in the order they are shown. The rows must stay in
  // the table (not removed) until the writer is done with them.
  CGridSheetWriter(const CTrafficTable& table, std::vector<HROW> rows, std::vector<int> columns,
                   ISpreadsheetTarget& target, uint32_t rowsPerSheet = kMaxSheetDataRows);
  // The table's rows in display order as they are read, with no list of
  // them: for a table that does not change while the writer runs.
  CGridSheetWriter(const CTrafficTable& table, std::vector<int> columns, ISpreadsheetTarget& target,
                   uint32_t rowsPerSheet = kMaxSheetDataRows);

  // Writes up to count more rows, starting and finishing sheets as they
  // fill; false once the target has failed.
  bool WriteRows(std::size_t count);
  // Writes what is left and finishes the last sheet; an empty grid still
  // gets one sheet with its heading row.
  bool Finish();

  std::size_t RowCount() const { return m_nRowCount; }
  std::size_t RowsWritten() const { return m_nNext; }
  std::size_t SheetCount() const { return m_nSheets; }

 private:
  bool StartSheet();
  bool EndSheet();
  bool WriteRow(HROW row, uint32_t sheetRow);
  bool WriteCell(HROW row, uint32_t sheetRow, int at);
  HROW Row(std::size_t index) const { return m_bListed ? m_arrRows[index] : m_table.RowAt(index); }

  const CTrafficTable& m_table;
  std::vector<HROW> m_arrRows;
  bool m_bListed;  // rows from m_arrRows, else from the table's order
  std::size_t m_nRowCount;
  std::vector<int> m_arrColumns;
  ISpreadsheetTarget& m_target;
  uint32_t m_nRowsPerSheet;
  std::size_t m_nNext = 0;     // index of the next row to write
  std::size_t m_nSheets = 0;   // sheets started
  uint32_t m_nSheetRow = 0;    // last data row written on the current sheet
  bool m_bSheetOpen = false;
  bool m_bFailed = false;
  CColumnWidths m_widths;
  std::string m_strCell;
  std::string m_strScratch;
};

}  // namespace wirelens
