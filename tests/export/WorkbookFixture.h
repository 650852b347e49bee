// A small traffic grid for the workbook tests, written the way the dispatcher
// writes rows: texts, sizes (0 shows empty), the time, a pending row, a
// failed row with a Latin-1 URL, a UTF-8 URL, a 64-bit size, a long URL.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/CTrafficTable.h"

namespace wirelens::testing {

inline const std::string kLongUrl = "example.test/big?" + std::string(90, 'x');

class WorkbookGrid {
 public:
  HROW Add(int32_t number, std::string_view user, std::string_view program, std::string_view url,
           std::string_view type, std::string_view status, std::array<int64_t, 4> sizes, double seconds) {
    m_items.push_back(std::make_unique<CHTTPItem>());
    CHTTPItem& item = *m_items.back();
    item.m_strUser = user;
    item.m_strProgram = program;
    item.m_strUrl = url;
    item.m_strContentType = type;
    if (status != kPendingText && status != kFailedText) item.m_strStatus = status;
    const HROW row = table.AddRow(&item);
    item.m_hRow = row;
    table.WriteInteger(COL_NUMBER, row, number, true);
    table.WriteText(COL_USER, row, user);
    table.WriteText(COL_PROGRAM, row, program);
    table.WriteText(COL_URL, row, url);
    table.WriteText(COL_TYPE, row, type);
    table.WriteText(COL_STATUS, row, status);
    for (int i = 0; i < 4; ++i) table.WriteInteger(COL_REQUEST_HEADER_SIZE + i, row, sizes[static_cast<std::size_t>(i)], false);
    table.WriteReal(COL_TIME_TAKEN, row, seconds);
    return row;
  }

  // Four rows in arrival order 1..4.
  void AddFourRows() {
    Add(1, "alice", "curl", "example.test/a?q=1", "text/html", "200 OK", {120, 0, 250, 5120}, 0.125);
    Add(2, "bob", "wget", "example.test/\xC3\xBC" "ber/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB", "", "Pending...", {80, 10, 0, 0}, 0.0);
    Add(3, "alice", "curl", "example.test/caf\xE9", "", "Failed", {95, 0, 0, 0}, 1.5);
    Add(4, "carol", "python3", kLongUrl, "application/octet-stream", "200 OK", {130, 0, 300, 5000000000}, 12.25);
  }

  CTrafficTable table;

 private:
  std::vector<std::unique_ptr<CHTTPItem>> m_items;
};

}  // namespace wirelens::testing
