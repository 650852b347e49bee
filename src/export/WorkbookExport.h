// The grid to an .xlsx file, for both front ends: the grid writer over the
// libxlsxwriter target. In steps for a window that keeps painting (rows in
// slices, then the commit, which reads nothing of the table and so may run
// on another thread), or in one call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/CTrafficTable.h"
#include "export/GridSheetWriter.h"
#include "export/XlsxWorkbook.h"

namespace wirelens {

// Whether the table's sheets might pass the 4 GiB a plain zip holds (a
// generous guess from the rows and their URLs).
bool NeedsZip64(const CTrafficTable& table);

class CWorkbookExport {
 public:
  // Creates the workbook that Commit will put at path, for the rows listed
  // (RowsInDisplayOrder: the table may change between slices) or, without a
  // list, for the table's rows as they are read.
  bool Open(const std::string& path, const CTrafficTable& table, std::vector<HROW> rows, std::vector<int> columns,
            uint32_t rowsPerSheet = kMaxSheetDataRows);
  bool Open(const std::string& path, const CTrafficTable& table, std::vector<int> columns,
            uint32_t rowsPerSheet = kMaxSheetDataRows);
  // Up to count more rows; false once writing failed.
  bool WriteRows(std::size_t count) { return (m_writer && m_writer->WriteRows(count)) || Failed(); }
  // The rest of the rows and the last sheet.
  bool FinishSheets() { return (m_writer && m_writer->Finish()) || Failed(); }
  // Stores the file at path; touches no table.
  bool Commit() { return m_book.Commit(); }
  const std::string& Error() const { return m_book.Error(); }

  std::size_t RowCount() const { return m_writer ? m_writer->RowCount() : 0; }
  std::size_t RowsWritten() const { return m_writer ? m_writer->RowsWritten() : 0; }
  std::size_t SheetCount() const { return m_writer ? m_writer->SheetCount() : 0; }

 private:
  bool Failed();

  CXlsxWorkbook m_book;
  std::optional<CGridSheetWriter> m_writer;
};

struct WorkbookSummary {
  std::size_t rows = 0;
  std::size_t sheets = 0;
};

// Every row of the table in display order, the columns in the order given.
// False with the reason in error when the file could not be written; the
// target is then left as it was.
bool ExportGridToXlsx(const std::string& path, const CTrafficTable& table, const std::vector<int>& columns,
                      std::string& error, WorkbookSummary* summary = nullptr,
                      uint32_t rowsPerSheet = kMaxSheetDataRows);

}  // namespace wirelens
