// Where the grid's export goes: a workbook of sheets filled one row at a time,
// top to bottom (a streaming writer keeps only the current row in memory).
// Row 0 of each sheet is its heading row; data rows follow from row 1.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace wirelens {

class ISpreadsheetTarget {
 public:
  virtual ~ISpreadsheetTarget() = default;

  // Starts a new sheet; the previous one must be finished. Each call returns
  // false once the target has failed (the reason is the target's to tell).
  virtual bool AddSheet(std::string_view name) = 0;
  // Row 0, in bold.
  virtual bool WriteHeading(int column, std::string_view text) = 0;
  // Texts are valid UTF-8 within a cell's limit (export/WorkbookText.h).
  virtual bool WriteText(uint32_t row, int column, std::string_view text) = 0;
  virtual bool WriteInteger(uint32_t row, int column, int64_t value) = 0;
  // A number of seconds, shown with three fraction digits.
  virtual bool WriteSeconds(uint32_t row, int column, double seconds) = 0;
  // Column widths in characters; the heading row is frozen and carries a
  // filter over columns 0..widths.size()-1 down to lastRow.
  virtual bool FinishSheet(uint32_t lastRow, const std::vector<double>& widths) = 0;
};

}  // namespace wirelens
