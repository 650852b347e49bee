// The grid exported to a real .xlsx file, read back by openpyxl
// (check_workbook.py): every cell's value and kind, the heading row, the
// frozen pane, the filter, the fitted widths, sheets past a sheet's capacity,
// and failures that leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/TempFolder.h"
#include "WorkbookCheck.h"
#include "WorkbookFixture.h"
#include "export/WorkbookExport.h"

namespace wirelens {
namespace {

namespace fs = std::filesystem;
using testing::WorkbookGrid;

// The heading row the checker expects, as a JSON array.
constexpr const char* kHeading =
    R"J(["#", "User", "Program", "Full URL", "Type", "Status", "Request Header Size", "Request Content Size", )J"
    R"J("Response Header Size", "Response Content Size", "Time Taken (sec)"])J";
// A size of 0 is expected back as null, an empty cell; other numbers keep their numeric kind.
constexpr const char* kRow1 = R"J([1, "alice", "curl", "example.test/a?q=1", "text/html", "200 OK", 120, null, 250, 5120, 0.125])J";
// The empty type and the pending row's zero sizes and zero time read back as null.
constexpr const char* kRow2 = R"J([2, "bob", "wget", "example.test/über/файл", null, "Pending...", 80, 10, null, null, null])J";
// The URL's lone byte \xE9 is not UTF-8 and is expected back as "é".
constexpr const char* kRow3 = R"J([3, "alice", "curl", "example.test/café", null, "Failed", 95, null, null, null, 1.5])J";
// 5000000000 does not fit in 32 bits and must survive exactly.
const std::string kRow4 = R"J([4, "carol", "python3", ")J" + testing::kLongUrl +
                          R"J(", "application/octet-stream", "200 OK", 130, null, 300, 5000000000, 12.25])J";

std::string Sheet(const std::string& name, const std::vector<std::string>& rows) {
  return testing::SheetJson(name, kHeading, rows);
}

class XlsxWorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_folder.Make("wl-workbook-")); }

  // Every file of a test goes in that test's temporary folder.
  std::string Path(const char* name) const { return (fs::path(m_folder.Path()) / name).string(); }

  // An empty report means the workbook matched.
  std::string Check(const std::string& workbook, const std::vector<std::string>& sheets) {
    return testing::CheckWorkbook(workbook, Path("expected.json"), sheets);
  }

  // Names in the folder other than those given: what a failed export left.
  std::vector<std::string> Leftovers(std::initializer_list<std::string> known) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder.Path())) {
      const std::string name = entry.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
    }
    return names;
  }

  testing::TempFolder m_folder;
};

TEST_F(XlsxWorkbookTest, EveryCellKeepsItsValueAndKindInTheSortedOrder) {
  WorkbookGrid grid;
  grid.AddFourRows();
  grid.table.SortBy(COL_URL, false);  // über, café, big, a: by bytes, descending
  const std::string path = Path("traffic.xlsx");
  std::string error;
  WorkbookSummary summary;
  ASSERT_TRUE(ExportGridToXlsx(path, grid.table, DefaultGridColumns(), error, &summary)) << error;
  EXPECT_EQ(summary.rows, 4u);
  EXPECT_EQ(summary.sheets, 1u);
  // The sheet follows the sorted grid, not arrival order, so the expected rows run 2, 3, 4, 1.
  EXPECT_EQ(Check(path, {Sheet("Traffic", {kRow2, kRow3, kRow4, kRow1})}), "");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // URLs carry tokens
  // Only the export and the expectation remain; no temporary file is left from the write.
  EXPECT_EQ(Leftovers({"traffic.xlsx", "expected.json"}), std::vector<std::string>{});
}

TEST_F(XlsxWorkbookTest, RowsPastASheetsCapacityContinueOnTheNextSheet) {
  WorkbookGrid grid;
  grid.AddFourRows();
  const std::string path = Path("split.xlsx");
  std::string error;
  WorkbookSummary summary;
  // The last argument caps the data rows per sheet at 3, so the fourth row starts "Traffic 2",
  // which repeats the heading.
  ASSERT_TRUE(ExportGridToXlsx(path, grid.table, DefaultGridColumns(), error, &summary, 3)) << error;
  EXPECT_EQ(summary.sheets, 2u);
  EXPECT_EQ(Check(path, {Sheet("Traffic", {kRow1, kRow2, kRow3}), Sheet("Traffic 2", {kRow4})}), "");
}

TEST_F(XlsxWorkbookTest, AnEmptyGridGivesTheHeadingRowAlone) {
  CTrafficTable table;
  const std::string path = Path("empty.xlsx");
  std::string error;
  ASSERT_TRUE(ExportGridToXlsx(path, table, DefaultGridColumns(), error)) << error;
  // With no rows the sheet holds only the heading.
  EXPECT_EQ(Check(path, {Sheet("Traffic", {})}), "");
}

TEST_F(XlsxWorkbookTest, ALinkAtThePathIsReplacedNotFollowed) {
  const std::string victim = Path("victim.txt");
  std::ofstream(victim) << "keep";
  const std::string path = Path("linked.xlsx");
  // The export path is a link to a file that must not be touched.
  fs::create_symlink(victim, path);
  WorkbookGrid grid;
  grid.AddFourRows();
  std::string error;
  ASSERT_TRUE(ExportGridToXlsx(path, grid.table, DefaultGridColumns(), error)) << error;
  // The link is replaced by the workbook, and its target still holds "keep".
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(testing::ReadFile(victim), "keep");
  EXPECT_EQ(Check(path, {Sheet("Traffic", {kRow1, kRow2, kRow3, kRow4})}), "");
}

TEST_F(XlsxWorkbookTest, AFailedExportIsReportedAndLeavesNothingBehind) {
  std::ofstream(Path("a-file")) << "x";
  fs::create_directory(Path("a-folder"));
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {Path("missing/traffic.xlsx"), ENOENT},
      {Path("a-file/traffic.xlsx"), ENOTDIR},
      {Path("a-folder"), EISDIR},  // fails only at the rename, after all was written
  };
  WorkbookGrid grid;
  grid.AddFourRows();
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ExportGridToXlsx(c.path, grid.table, DefaultGridColumns(), error)) << c.path;
    // The message is the system's text for the errno each case raises.
    EXPECT_EQ(error, std::strerror(c.error)) << c.path;
    // Nothing new beside the two planted entries and nothing inside a-folder: even the failure at
    // the rename removes what was written.
    EXPECT_EQ(Leftovers({"a-file", "a-folder"}), std::vector<std::string>{}) << c.path;
    EXPECT_TRUE(fs::is_empty(Path("a-folder"))) << c.path;
  }
  EXPECT_EQ(testing::ReadFile(Path("a-file")), "x");
}

}  // namespace
}  // namespace wirelens
