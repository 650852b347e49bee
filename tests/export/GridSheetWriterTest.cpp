// The grid writer against a target that records its calls: which cells are
// written with which kind, in what order, and how sheets start and end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "WorkbookFixture.h"
#include "export/GridSheetWriter.h"
#include "export/WorkbookText.h"

namespace wirelens {
namespace {

using testing::WorkbookGrid;

// A spreadsheet target that keeps each call it accepts as one line of text, such as "int 3 1 2",
// so a test can compare the writer's whole call sequence with a list. It also keeps the widths
// passed to each FinishSheet.
class RecordingTarget : public ISpreadsheetTarget {
 public:
  // The call numbered failAt (from 0) and every later one fail.
  explicit RecordingTarget(int failAt = -1) : m_nFailAt(failAt) {}

  bool AddSheet(std::string_view name) override { return Record("sheet " + std::string(name)); }
  bool WriteHeading(int column, std::string_view text) override {
    return Record("head " + std::to_string(column) + " " + std::string(text));
  }
  bool WriteText(uint32_t row, int column, std::string_view text) override {
    return Record(Cell("text", row, column) + std::string(text));
  }
  bool WriteInteger(uint32_t row, int column, int64_t value) override {
    return Record(Cell("int", row, column) + std::to_string(value));
  }
  bool WriteSeconds(uint32_t row, int column, double seconds) override {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return Record(Cell("sec", row, column) + text);
  }
  // Widths are kept even when Record then refuses the call, so m_arrWidths can hold one more entry
  // than there are "finish" lines.
  bool FinishSheet(uint32_t lastRow, const std::vector<double>& widths) override {
    m_arrWidths.push_back(widths);
    return Record("finish " + std::to_string(lastRow));
  }

  std::vector<std::string> calls;
  std::vector<std::vector<double>> m_arrWidths;

 private:
  static std::string Cell(const char* kind, uint32_t row, int column) {
    return std::string(kind) + " " + std::to_string(row) + " " + std::to_string(column) + " ";
  }
  // A failed call is not stored, so calls.size() stays at m_nFailAt and every call after it fails
  // too. With failAt 0 the first AddSheet already fails and nothing is recorded.
  bool Record(std::string call) {
    if (m_nFailAt >= 0 && static_cast<int>(calls.size()) >= m_nFailAt) return false;
    calls.push_back(std::move(call));
    return true;
  }
  int m_nFailAt;
};

// Keeps the calls that start with prefix: rfind from position 0 only matches at the start.
std::vector<std::string> Only(const std::vector<std::string>& calls, std::string_view prefix) {
  std::vector<std::string> kept;
  for (const std::string& call : calls) {
    if (call.rfind(prefix, 0) == 0) kept.push_back(call);
  }
  return kept;
}

// Sheet row 0 holds the headings, so data starts on row 1. Grouping by user gives the display
// order 1, 3, 2, 4, which the "#" cells show down rows 1 to 4. A missing value writes no call at
// all rather than an empty cell, and 5000000000 checks that sizes past 32 bits are written whole.
TEST(GridSheetWriter, WritesTheGroupedGridInDisplayOrderWithTheColumnsAsShown) {
  WorkbookGrid grid;
  grid.AddFourRows();
  grid.table.GroupBy(COL_USER, false);  // alice (1, 3), bob (2), carol (4)
  RecordingTarget target;
  CGridSheetWriter writer(grid.table, RowsInDisplayOrder(grid.table),
                          {COL_TIME_TAKEN, COL_NUMBER, COL_STATUS, COL_RESPONSE_CONTENT_SIZE, COL_TYPE}, target);
  // No WriteRows call comes first, so Finish has to write every remaining row before it closes the
  // sheet.
  ASSERT_TRUE(writer.Finish());
  const std::vector<std::string> expected = {
      "sheet Traffic",
      "head 0 Time Taken (sec)", "head 1 #", "head 2 Status", "head 3 Response Content Size", "head 4 Type",
      "sec 1 0 0.125", "int 1 1 1", "text 1 2 200 OK", "int 1 3 5120", "text 1 4 text/html",
      "sec 2 0 1.500", "int 2 1 3", "text 2 2 Failed",  // no type, no sizes: nothing written
      "int 3 1 2", "text 3 2 Pending...",                // no time yet
      "sec 4 0 12.250", "int 4 1 4", "text 4 2 200 OK", "int 4 3 5000000000", "text 4 4 application/octet-stream",
      "finish 4"};
  EXPECT_EQ(target.calls, expected);
  EXPECT_EQ(writer.RowsWritten(), 4u);
  EXPECT_EQ(writer.SheetCount(), 1u);
}

// Each case gives a row limit per sheet and the sheets expected for four rows. A later sheet takes
// the name with its number added. When four rows fill exactly two sheets of two, no empty third
// sheet is opened.
TEST(GridSheetWriter, FullSheetsContinueOnNewSheetsEachWithItsHeading) {
  struct Case {
    uint32_t perSheet;
    std::vector<std::string> sheets;
  };
  const Case cases[] = {
      {3, {"sheet Traffic", "finish 3", "sheet Traffic 2", "finish 1"}},
      {2, {"sheet Traffic", "finish 2", "sheet Traffic 2", "finish 2"}},  // no empty third sheet
      {1, {"sheet Traffic", "finish 1", "sheet Traffic 2", "finish 1", "sheet Traffic 3", "finish 1",
           "sheet Traffic 4", "finish 1"}},
  };
  for (const Case& c : cases) {
    WorkbookGrid grid;
    grid.AddFourRows();
    RecordingTarget target;
    CGridSheetWriter writer(grid.table, RowsInDisplayOrder(grid.table), DefaultGridColumns(), target, c.perSheet);
    // In slices of one row, as the window writes them.
    for (int slice = 0; slice < 10; ++slice) ASSERT_TRUE(writer.WriteRows(1));
    ASSERT_TRUE(writer.Finish());
    std::vector<std::string> sheets;
    for (const std::string& call : target.calls) {
      if (call.rfind("sheet", 0) == 0 || call.rfind("finish", 0) == 0) sheets.push_back(call);
    }
    EXPECT_EQ(sheets, c.sheets) << c.perSheet;
    // The default columns start with "#" at column 0, so counting "head 0 #" lines counts the
    // sheets that got a heading, one for each "sheet"/"finish" pair.
    EXPECT_EQ(Only(target.calls, "head 0 #").size(), c.sheets.size() / 2) << c.perSheet;
    // Every row, once, numbered from 1 on each sheet.
    std::vector<long long> numbers;
    unsigned row = 0;
    int column = 0;
    long long value = 0;
    // Column 0 holds "#". Sheet rows staying within 1..perSheet show that each new sheet restarts
    // its rows below its heading. The numbers 1 to 4 in order show that each row was written once
    // and none was lost between sheets.
    for (const std::string& call : Only(target.calls, "int ")) {
      ASSERT_EQ(std::sscanf(call.c_str(), "int %u %d %lld", &row, &column, &value), 3);
      EXPECT_GE(row, 1u);
      EXPECT_LE(row, c.perSheet);
      if (column == 0) numbers.push_back(value);
    }
    EXPECT_EQ(numbers, (std::vector<long long>{1, 2, 3, 4})) << c.perSheet;
  }
}

TEST(GridSheetWriter, AnEmptyGridIsOneSheetWithItsHeading) {
  CTrafficTable table;
  RecordingTarget target;
  CGridSheetWriter writer(table, {}, DefaultGridColumns(), target);
  ASSERT_TRUE(writer.Finish());
  // One AddSheet, one heading for each default column, and one FinishSheet with last row 0.
  ASSERT_EQ(target.calls.size(), 1u + DefaultGridColumns().size() + 1u);
  EXPECT_EQ(target.calls.front(), "sheet Traffic");
  EXPECT_EQ(target.calls[1], "head 0 #");
  EXPECT_EQ(target.calls.back(), "finish 0");
}

TEST(GridSheetWriter, StopsAtTheTargetsFirstFailure) {
  for (int failAt : {0, 1, 12, 20, 30}) {
    WorkbookGrid grid;
    grid.AddFourRows();
    RecordingTarget target(failAt);
    CGridSheetWriter writer(grid.table, RowsInDisplayOrder(grid.table), DefaultGridColumns(), target);
    EXPECT_FALSE(writer.WriteRows(4) && writer.Finish()) << failAt;
    EXPECT_FALSE(writer.WriteRows(4)) << failAt;
    EXPECT_FALSE(writer.Finish()) << failAt;
    EXPECT_EQ(target.calls.size(), static_cast<std::size_t>(failAt)) << failAt;
  }
}

TEST(GridSheetWriter, WidthsFitTheLongestCellCappedAndCountCharactersNotBytes) {
  WorkbookGrid grid;
  grid.AddFourRows();
  RecordingTarget target;
  CGridSheetWriter writer(grid.table, RowsInDisplayOrder(grid.table), {COL_NUMBER, COL_URL, COL_RESPONSE_CONTENT_SIZE, COL_TIME_TAKEN}, target);
  ASSERT_TRUE(writer.Finish());
  ASSERT_EQ(target.m_arrWidths.size(), 1u);
  // "#" + filter button; the long URL capped; "Response Content Size" + button; "12.250" under a wider caption.
  EXPECT_EQ(target.m_arrWidths[0], (std::vector<double>{1 + 3 + 1, 80 + 1, 21 + 3 + 1, 16 + 3 + 1}));

  WorkbookGrid wide;
  wide.Add(1, "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", "p", "u", "", "", {}, 0);  // 8 characters, 16 bytes
  wide.Add(123456789, "u", "p", "u", "", "", {}, 0);
  RecordingTarget wideTarget;
  CGridSheetWriter wideWriter(wide.table, RowsInDisplayOrder(wide.table), {COL_NUMBER, COL_USER}, wideTarget);
  ASSERT_TRUE(wideWriter.Finish());
  // 123456789 has 9 digits, so 9 + 1. The user cell counts 8 characters even though it takes 16
  // bytes, so 8 + 1.
  EXPECT_EQ(wideTarget.m_arrWidths[0], (std::vector<double>{9 + 1, 8 + 1}));
}

TEST(WorkbookText, CellsGetValidUtf8WithinACellsLimit) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain/ascii?q=1", "plain/ascii?q=1"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},  // valid UTF-8 as it is
      {"caf\xE9", "caf\xC3\xA9"},                                         // a Latin-1 byte, as the grid shows it
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                                   // overlong form
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},                       // a surrogate
      {"\xEF\xBF\xBE", "\xC3\xAF\xC2\xBF\xC2\xBE"},                       // U+FFFE, no XML character
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},           // past U+10FFFF
      {"\xC3", "\xC3\x83"},                                               // cut sequence
      {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},                      // NUL
  };
  for (const Case& c : cases) {
    std::string scratch;
    // Valid UTF-8 goes through unchanged. Bytes that fail the check are each read as one Latin-1
    // code point and re-encoded, and the NUL is replaced. The scratch string holds any text that
    // had to be rebuilt, so it must outlive the returned view.
    EXPECT_EQ(std::string(CellTextFor(c.in, scratch)), c.out) << c.in;
  }

  std::string scratch;
  // Plain ASCII is cut to exactly the limit in bytes. Two-byte characters are cut after whole
  // characters, so the size is twice the limit. Latin-1 input grows to two bytes per character
  // when converted, and is still cut at the limit in characters.
  const std::string longAscii(kMaxCellCharacters + 5, 'a');
  EXPECT_EQ(CellTextFor(longAscii, scratch).size(), kMaxCellCharacters);
  std::string longUtf8;
  for (std::size_t i = 0; i < kMaxCellCharacters + 5; ++i) longUtf8 += "\xC3\xA9";
  const std::string_view cut = CellTextFor(longUtf8, scratch);
  EXPECT_EQ(cut.size(), 2 * kMaxCellCharacters);  // whole characters
  EXPECT_TRUE(IsCellUtf8(cut));
  const std::string longLatin1(kMaxCellCharacters + 5, '\xE9');
  const std::string_view converted = CellTextFor(longLatin1, scratch);
  EXPECT_EQ(CountCharacters(converted), kMaxCellCharacters);
  EXPECT_TRUE(IsCellUtf8(converted));
}

// Spreadsheet programs count a cell's length in UTF-16 code units: a
// character beyond U+FFFF counts two, and is not cut in half.
TEST(WorkbookText, TheCellLimitCountsUtf16Units) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    std::string in;
    std::size_t keptBytes;
  };
  std::string emojis;
  for (std::size_t i = 0; i < kMaxCellCharacters / 2 + 5; ++i) emojis += emoji;
  const Case cases[] = {
      {emojis, 4 * (kMaxCellCharacters / 2)},                                          // 16383 of them: 32766 units
      {std::string(kMaxCellCharacters - 1, 'a') + emoji, kMaxCellCharacters - 1},      // 32768 units: the last one goes
      {std::string(kMaxCellCharacters - 2, 'a') + emoji, kMaxCellCharacters - 2 + 4},  // exactly 32767 units
      {std::string(kMaxCellCharacters - 1, 'a') + "\xC3\xA9", kMaxCellCharacters + 1},  // one unit each
  };
  // With the limit of 32767 units: limit-1 letters plus a four-byte emoji make 32768 units, so the
  // emoji is dropped whole. Limit-2 letters plus the emoji fit exactly and keep all 4 bytes. A
  // two-byte character counts one unit, so limit-1 letters plus it keep limit+1 bytes.
  for (const Case& c : cases) {
    std::string scratch;
    const std::string_view cell = CellTextFor(c.in, scratch);
    EXPECT_EQ(cell.size(), c.keptBytes);
    EXPECT_TRUE(IsCellUtf8(cell));
  }
}

}  // namespace
}  // namespace wirelens
