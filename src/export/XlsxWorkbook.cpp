/*
 * Builds an .xlsx file through libxlsxwriter in a hidden temporary file beside the target, and
 * only moves it onto the target path after it has been closed, checked for a zip end record and
 * flushed to disk. Open creates the temporary file and the two cell formats. AddSheet, the Write
 * calls and FinishSheet then fill one sheet at a time, and Commit or Discard ends the workbook.
 * Every failure goes through Fail, which keeps only the first reason. Once a reason is recorded,
 * AddSheet and the Write calls refuse to work, and Commit removes the temporary file instead of
 * renaming it.
 */
#include "export/XlsxWorkbook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace wirelens {
namespace {

namespace fs = std::filesystem;

// A zip ends with its end-of-central-directory record (no comment here): a
// workbook cut short by a failed write does not.
constexpr std::size_t kEndRecordSize = 22;
constexpr char kEndRecordSignature[] = "PK\x05\x06";

// Gives the folder for the temporary file: "out/report.xlsx" gives "out", and a bare "report.xlsx"
// gives "." so the file still lands beside the target.
std::string FolderOf(const std::string& path) {
  const fs::path target(path);
  return target.has_parent_path() ? target.parent_path().string() : std::string(".");
}

// Checks that the file at path ends like a whole zip and flushes it to the disk.
bool StoreWhole(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat info {};
  char end[kEndRecordSize] = {};
  // The file must be at least 22 bytes long, and its last 22 bytes must begin with the end-record
  // signature; a shorter file or a short read counts as not whole.
  bool whole = ::fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(kEndRecordSize) &&
               ::pread(fd, end, kEndRecordSize, info.st_size - static_cast<off_t>(kEndRecordSize)) ==
                   static_cast<ssize_t>(kEndRecordSize) &&
               std::memcmp(end, kEndRecordSignature, 4) == 0;
  // Sets the reason directly only when no system error explains the failure; the caller's
  // FailErrno then keeps this reason, because Fail never overwrites one.
  if (!whole && errno == 0) error = "the written workbook is incomplete";
  const bool stored = whole && ::fsync(fd) == 0;
  // close may change errno, and Commit reads errno after this returns to describe an open, fstat,
  // pread or fsync failure.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return stored;
}

}  // namespace

CXlsxWorkbook::~CXlsxWorkbook() { Discard(); }

bool CXlsxWorkbook::Fail(std::string reason) {
  if (m_strError.empty()) m_strError = std::move(reason);
  return false;
}

// With errno at 0 the message would say nothing useful, so EIO stands in as a generic input/output
// error.
bool CXlsxWorkbook::FailErrno() { return Fail(std::strerror(errno ? errno : EIO)); }

bool CXlsxWorkbook::Check(int error) {
  return error == LXW_NO_ERROR || Fail(lxw_strerror(static_cast<lxw_error>(error)));
}

// libxlsxwriter takes C strings, so the view is copied into m_strCell; the pointer stays valid
// only until the next Terminated call.
const char* CXlsxWorkbook::Terminated(std::string_view text) {
  m_strCell.assign(text);
  return m_strCell.c_str();
}

bool CXlsxWorkbook::Open(const std::string& path, bool zip64) {
  // A second Open would leak the first temporary file, so it is refused.
  if (m_pBook || !m_strTemp.empty()) return Fail("the workbook is already open");
  m_strPath = path;
  m_strFolder = FolderOf(path);
  std::string name = ".";
  name += fs::path(path).filename().string();
  name += ".XXXXXX";
  // For "out/report.xlsx" this is "out/.report.xlsx.XXXXXX"; mkostemp replaces the Xs and creates
  // the file exclusively.
  std::string temp = (fs::path(m_strFolder) / name).string();
  // Exclusive and 0600; libxlsxwriter then opens it again by name.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return FailErrno();
  ::close(fd);
  m_strTemp = temp;
  // Its row files go beside the target too: the room they need is the
  // target's disk's, and a /tmp in memory would undo the constant memory.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  // The library keeps this pointer; m_strFolder is not changed again, because a second Open is
  // refused.
  options.tmpdir = m_strFolder.data();
  options.use_zip64 = zip64 ? LXW_TRUE : LXW_FALSE;
  m_pBook = workbook_new_opt(m_strTemp.c_str(), &options);
  if (!m_pBook) return Fail("cannot start a workbook");
  m_pBold = workbook_add_format(m_pBook);
  m_pSeconds = workbook_add_format(m_pBook);
  if (!m_pBold || !m_pSeconds) return Fail("cannot start a workbook");
  format_set_bold(m_pBold);
  format_set_num_format(m_pSeconds, "0.000");
  return true;
}

bool CXlsxWorkbook::AddSheet(std::string_view name) {
  // An earlier failure also blocks new sheets; the stored reason stays the first one, because Fail
  // keeps it.
  if (!m_pBook || !m_strError.empty()) return Fail("the workbook is not open");
  const std::string terminated(name);
  // Cleared so that a nonzero errno after a null sheet can only come from this call.
  errno = 0;
  m_pSheet = workbook_add_worksheet(m_pBook, terminated.c_str());
  // The row file is created with the sheet: this is where a full or
  // unwritable folder first shows.
  return m_pSheet || (errno ? FailErrno() : Fail("cannot add the sheet " + terminated));
}

bool CXlsxWorkbook::WriteHeading(int column, std::string_view text) {
  return CanWrite() && Check(worksheet_write_string(m_pSheet, 0, static_cast<lxw_col_t>(column), Terminated(text), m_pBold));
}

bool CXlsxWorkbook::WriteText(uint32_t row, int column, std::string_view text) {
  return CanWrite() && Check(worksheet_write_string(m_pSheet, row, static_cast<lxw_col_t>(column), Terminated(text), nullptr));
}

bool CXlsxWorkbook::WriteInteger(uint32_t row, int column, int64_t value) {
  return CanWrite() &&
         Check(worksheet_write_number(m_pSheet, row, static_cast<lxw_col_t>(column), static_cast<double>(value), nullptr));
}

bool CXlsxWorkbook::WriteSeconds(uint32_t row, int column, double seconds) {
  return CanWrite() && Check(worksheet_write_number(m_pSheet, row, static_cast<lxw_col_t>(column), seconds, m_pSeconds));
}

bool CXlsxWorkbook::FinishSheet(uint32_t lastRow, const std::vector<double>& widths) {
  // Widths are indexed by column from 0. Row 0, the heading, is frozen, and the autofilter covers
  // it down to lastRow. Clearing m_pSheet makes further writes fail until the next AddSheet.
  if (!CanWrite()) return false;
  for (std::size_t c = 0; c < widths.size(); ++c) {
    const auto column = static_cast<lxw_col_t>(c);
    if (!Check(worksheet_set_column(m_pSheet, column, column, widths[c], nullptr))) return false;
  }
  worksheet_freeze_panes(m_pSheet, 1, 0);
  if (!widths.empty()) {
    const auto lastColumn = static_cast<lxw_col_t>(widths.size() - 1);
    if (!Check(worksheet_autofilter(m_pSheet, 0, 0, lastRow, lastColumn))) return false;
  }
  m_pSheet = nullptr;
  return true;
}

int CXlsxWorkbook::CloseBook() {
  lxw_workbook* book = m_pBook;
  // The members are cleared before closing, so a later Discard or the destructor cannot close the
  // same workbook twice.
  m_pBook = nullptr;
  m_pSheet = nullptr;
  return book ? workbook_close(book) : LXW_NO_ERROR;
}

bool CXlsxWorkbook::Commit() {
  if (!m_pBook && m_strError.empty()) return Fail("the workbook is not open");
  if (m_strError.empty()) {
    errno = 0;
    const int closed = CloseBook();
    // Captured at once, so the library's message can carry the system cause, e.g. "(No space left
    // on device)".
    const int error = errno;
    if (closed != LXW_NO_ERROR) {
      std::string reason = lxw_strerror(static_cast<lxw_error>(closed));
      if (error) reason += std::string(" (") + std::strerror(error) + ")";
      Fail(reason);
    } else {
      errno = 0;
      // Order matters: the file is verified and flushed before the rename, so the target is
      // replaced only by a complete file that is on the disk.
      if (!StoreWhole(m_strTemp, m_strError)) FailErrno();
      else if (std::rename(m_strTemp.c_str(), m_strPath.c_str()) != 0) FailErrno();
      else m_strTemp.clear();
    }
  }
  // An empty temporary path means the rename succeeded; any other path is removed by Discard.
  if (m_strTemp.empty()) return true;
  Discard();
  return false;
}

void CXlsxWorkbook::Discard() {
  // Closing is the only way libxlsxwriter lets go of its row files.
  CloseBook();
  // Unlinking after the close removes the partial workbook; after a successful Commit m_strTemp is
  // already empty and nothing is removed.
  if (!m_strTemp.empty()) ::unlink(m_strTemp.c_str());
  m_strTemp.clear();
}

}  // namespace wirelens
