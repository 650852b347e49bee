/*
 * Walks rows either from a given list or from the table's order, filling sheets one after another.
 * StartSheet adds a sheet named from the sheet count and writes the heading row, WriteRow writes
 * each cell by its column kind, and EndSheet hands the target the row count and the fitted widths.
 * m_nSheetRow counts the open sheet's data rows; once it reaches m_nRowsPerSheet, the next row
 * first closes that sheet and opens another. A target failure sets m_bFailed, after which
 * WriteRows and Finish make no more calls to the target.
 */
#include "export/GridSheetWriter.h"

#include <algorithm>
#include <optional>

#include "export/WorkbookText.h"

namespace wirelens {

// The number shown is one past the index: index 1 gives "Traffic 2".
std::string SheetName(std::size_t index) {
  std::string name = "Traffic";
  if (index > 0) {
    name += ' ';
    name += std::to_string(index + 1);
  }
  return name;
}

std::vector<int> DefaultGridColumns() {
  std::vector<int> columns;
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c)
    if (!ColumnInfo(c).hiddenByDefault) columns.push_back(c);
  return columns;
}

std::vector<HROW> RowsInDisplayOrder(const CTrafficTable& table) {
  std::vector<HROW> rows;
  rows.reserve(table.RowCount());
  for (std::size_t p = 0; p < table.RowCount(); ++p) rows.push_back(table.RowAt(p));
  return rows;
}

// rowsPerSheet is clamped to 1..kMaxSheetDataRows, so 0 becomes 1 and no sheet can be asked to
// hold more than fits.
CGridSheetWriter::CGridSheetWriter(const CTrafficTable& table, std::vector<HROW> rows, std::vector<int> columns,
                                   ISpreadsheetTarget& target, uint32_t rowsPerSheet)
    : m_table(table),
      m_arrRows(std::move(rows)),
      m_bListed(true),
      m_nRowCount(m_arrRows.size()),
      m_arrColumns(std::move(columns)),
      m_target(target),
      m_nRowsPerSheet(std::clamp<uint32_t>(rowsPerSheet, 1, kMaxSheetDataRows)),
      m_widths(m_arrColumns.size()) {}

CGridSheetWriter::CGridSheetWriter(const CTrafficTable& table, std::vector<int> columns, ISpreadsheetTarget& target,
                                   uint32_t rowsPerSheet)
    : CGridSheetWriter(table, {}, std::move(columns), target, rowsPerSheet) {
  // The row count is read once here, so rows the table gains later are not written.
  m_bListed = false;
  m_nRowCount = table.RowCount();
}

bool CGridSheetWriter::StartSheet() {
  // Widths restart with each sheet, so each sheet fits only its own rows; m_nSheets grows even
  // when AddSheet fails.
  m_widths = CColumnWidths(m_arrColumns.size());
  m_nSheetRow = 0;
  m_bSheetOpen = true;
  if (!m_target.AddSheet(SheetName(m_nSheets++))) return false;
  for (std::size_t at = 0; at < m_arrColumns.size(); ++at) {
    const char* caption = ColumnInfo(m_arrColumns[at]).caption;
    if (!m_target.WriteHeading(static_cast<int>(at), caption)) return false;
    m_widths.AddHeading(at, caption);
  }
  return true;
}

bool CGridSheetWriter::EndSheet() {
  m_bSheetOpen = false;
  // m_nSheetRow is this sheet's data row count, the heading row not included.
  return m_target.FinishSheet(m_nSheetRow, m_widths.Widths());
}

bool CGridSheetWriter::WriteCell(HROW row, uint32_t sheetRow, int at) {
  const int column = m_arrColumns[static_cast<std::size_t>(at)];
  const auto index = static_cast<std::size_t>(at);
  if (ColumnInfo(column).kind == CellKind::Text) {
    // A text cell that cannot be read or is empty is left blank without failing; m_strCell is
    // reused across cells.
    if (!m_table.CellTextInto(row, column, m_strCell) || m_strCell.empty()) return true;
    const std::string_view text = CellTextFor(m_strCell, m_strScratch);
    m_widths.AddText(index, text);
    return m_target.WriteText(sheetRow, at, text);
  }
  const std::optional<double> number = m_table.CellNumber(row, column);
  // A cell with no number is left blank; a Real column is written as seconds, and any other
  // numeric column is truncated toward zero to an integer.
  if (!number) return true;
  if (ColumnInfo(column).kind == CellKind::Real) {
    m_widths.AddSeconds(index, *number);
    return m_target.WriteSeconds(sheetRow, at, *number);
  }
  const auto value = static_cast<int64_t>(*number);
  m_widths.AddInteger(index, value);
  return m_target.WriteInteger(sheetRow, at, value);
}

bool CGridSheetWriter::WriteRow(HROW row, uint32_t sheetRow) {
  for (std::size_t at = 0; at < m_arrColumns.size(); ++at) {
    if (!WriteCell(row, sheetRow, static_cast<int>(at))) return false;
  }
  return true;
}

bool CGridSheetWriter::WriteRows(std::size_t count) {
  // count is capped at the row count first so the sum cannot overflow: 10 rows, m_nNext 4, count
  // 100 gives end 10.
  const std::size_t end = std::min(m_nRowCount, m_nNext + std::min(count, m_nRowCount));
  while (!m_bFailed && m_nNext < end) {
    // A full sheet closes only when another row is due, so rows that fill the last sheet exactly
    // leave no empty extra sheet; Finish closes it.
    if (m_bSheetOpen && m_nSheetRow == m_nRowsPerSheet) m_bFailed = !EndSheet();
    if (!m_bFailed && !m_bSheetOpen) m_bFailed = !StartSheet();
    if (m_bFailed) break;
    // Data rows start at 1, sheet row 0 being the heading.
    ++m_nSheetRow;
    m_bFailed = !WriteRow(Row(m_nNext++), m_nSheetRow);
  }
  return !m_bFailed;
}

bool CGridSheetWriter::Finish() {
  if (!WriteRows(m_nRowCount)) return false;
  // Only an empty grid reaches here with no sheet: it gets one holding just the heading row.
  if (m_nSheets == 0) m_bFailed = !StartSheet();
  if (!m_bFailed && m_bSheetOpen) m_bFailed = !EndSheet();
  return !m_bFailed;
}

}  // namespace wirelens
