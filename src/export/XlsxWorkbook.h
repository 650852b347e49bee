// The spreadsheet target as an .xlsx file, written by libxlsxwriter in its
// constant-memory mode: each row goes to a temporary file as soon as the next
// one starts, so memory does not grow with the rows.
//
// The workbook is built in a hidden 0600 file beside the target (traffic
// holds URLs with tokens) and renamed over it only once it is complete and on
// the disk: a failed or abandoned export leaves no half workbook behind.
#pragma once

#include <string>

#include "export/ISpreadsheetTarget.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace wirelens {

class CXlsxWorkbook final : public ISpreadsheetTarget {
 public:
  CXlsxWorkbook() = default;
  CXlsxWorkbook(const CXlsxWorkbook&) = delete;
  CXlsxWorkbook& operator=(const CXlsxWorkbook&) = delete;
  // Abandons a workbook that was not committed.
  ~CXlsxWorkbook() override;

  // Starts the workbook that Commit stores at path. zip64: the sheets may
  // grow past 4 GiB (older readers do not take the larger form, so only then).
  bool Open(const std::string& path, bool zip64 = false);
  // Closes the workbook, checks it is whole, stores it and renames it over path.
  bool Commit();
  // Why the last call failed, e.g. "No such file or directory".
  const std::string& Error() const { return m_strError; }

  bool AddSheet(std::string_view name) override;
  bool WriteHeading(int column, std::string_view text) override;
  bool WriteText(uint32_t row, int column, std::string_view text) override;
  bool WriteInteger(uint32_t row, int column, int64_t value) override;
  bool WriteSeconds(uint32_t row, int column, double seconds) override;
  bool FinishSheet(uint32_t lastRow, const std::vector<double>& widths) override;

 private:
  bool Fail(std::string reason);
  bool FailErrno();
  bool Check(int error);
  bool CanWrite() const { return m_pSheet && m_strError.empty(); }
  const char* Terminated(std::string_view text);
  int CloseBook();
  void Discard();

  lxw_workbook* m_pBook = nullptr;
  lxw_worksheet* m_pSheet = nullptr;
  lxw_format* m_pBold = nullptr;
  lxw_format* m_pSeconds = nullptr;
  std::string m_strPath;
  std::string m_strTemp;  // empty once renamed or removed
  std::string m_strFolder;
  std::string m_strError;
  std::string m_strCell;  // the current text with its NUL
};

}  // namespace wirelens
