#include "export/WorkbookExport.h"

#include <cstdint>

namespace wirelens {
namespace {

// Markup and numbers of one row, well above what eleven cells take.
constexpr uint64_t kRowMarkup = 1024;
// Below the 4 GiB of a plain zip entry with room for a poor guess.
constexpr uint64_t kPlainZipLimit = 3ull << 30;

}  // namespace

bool NeedsZip64(const CTrafficTable& table) {
  uint64_t bytes = 0;
  for (std::size_t p = 0; p < table.RowCount(); ++p) {
    const CHTTPItem* item = table.ItemOf(table.RowAt(p));
    bytes += kRowMarkup + (item ? item->m_strUrl.size() : 0);
    if (bytes > kPlainZipLimit) return true;
  }
  return false;
}

bool CWorkbookExport::Open(const std::string& path, const CTrafficTable& table, std::vector<HROW> rows,
                           std::vector<int> columns, uint32_t rowsPerSheet) {
  if (!m_book.Open(path, NeedsZip64(table))) return false;
  m_writer.emplace(table, std::move(rows), std::move(columns), m_book, rowsPerSheet);
  return true;
}

bool CWorkbookExport::Open(const std::string& path, const CTrafficTable& table, std::vector<int> columns,
                           uint32_t rowsPerSheet) {
  if (!m_book.Open(path, NeedsZip64(table))) return false;
  m_writer.emplace(table, std::move(columns), m_book, rowsPerSheet);
  return true;
}

bool CWorkbookExport::Failed() {
  // The target keeps the first reason; leave no half workbook behind.
  m_book.Commit();
  return false;
}

bool ExportGridToXlsx(const std::string& path, const CTrafficTable& table, const std::vector<int>& columns,
                      std::string& error, WorkbookSummary* summary, uint32_t rowsPerSheet) {
  CWorkbookExport book;
  const bool written = book.Open(path, table, columns, rowsPerSheet) &&
                       book.FinishSheets() && book.Commit();
  if (!written) error = book.Error().empty() ? "unknown error" : book.Error();
  if (summary) *summary = {book.RowsWritten(), book.SheetCount()};
  return written;
}

}  // namespace wirelens
