// One million rows in the traffic grid: how long the model takes to deliver
// them to the view in one burst, to sort them by a size column, to keep the
// sort while rows arrive and change, and to group them.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Usage: grid_sort_bench [rows]
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/CTrafficTable.h"
#include "views/CHTTPGrid.h"
#include "views/CTrafficModel.h"
#include "BenchGrid.h"

using namespace wirelens;

namespace {

// Returns the seconds since the last start or restart and restarts the timer, so consecutive calls
// time consecutive phases with no gap; anything run between two calls counts toward the later one.
double Seconds(QElapsedTimer& timer) {
  double s = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  timer.restart();
  return s;
}

// Runs pending events, then repaints the viewport synchronously, so the cost of painting after a
// change lands in the next Seconds call.
void Settle(CHTTPGrid& grid) {
  QCoreApplication::processEvents();
  grid.viewport()->repaint();
}

// Sizes spread like real traffic: many small, some large, some empty.
int32_t SizeOf(std::size_t i) {
  // Multiplying by 2654435761 modulo 2^32 scatters the indices. About one value in seven gives 0;
  // the rest fall below 5,000,000. For example, i = 1 gives h = 2654435761, and h % 7 = 5, so the
  // size is h % 5,000,000 = 4435761.
  uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
  return (h % 7 == 0) ? 0 : static_cast<int32_t>(h % 5'000'000u);
}

// Cycled by i % 5, so the grouping phase meets five distinct program values.
const char* const kPrograms[] = {"curl", "firefox", "wget", "python3", "git"};

}  // namespace

int main(int argc, char** argv) {
  CBenchApp benchApp(argc, argv, 1'000'000);
  const std::size_t rows = benchApp.count;
  CBenchGrid bench(rows);
  auto& [items, table, model, grid] = bench;
  Settle(grid);

  QElapsedTimer timer;
  timer.start();
  // The table is filled while the model is attached, so this phase also covers whatever the model
  // does per write before any Flush.
  for (std::size_t i = 0; i < rows; ++i) {
    CHTTPItem& item = items[i];
    item.m_strUser = "user";
    item.m_strProgram = kPrograms[i % 5];
    item.m_strUrl = "example.test/" + std::to_string(i);
    item.m_nRequestHeaderSize = 300 + static_cast<int32_t>(i % 500);
    item.m_nResponseContentSize = SizeOf(i);
    item.m_hRow = table.AddRow(&item);
    table.WriteInteger(COL_NUMBER, item.m_hRow, static_cast<int32_t>(i + 1), true);
    table.WriteText(COL_USER, item.m_hRow, item.m_strUser);
    table.WriteText(COL_PROGRAM, item.m_hRow, item.m_strProgram);
    table.WriteText(COL_URL, item.m_hRow, item.m_strUrl);
    table.WriteInteger(COL_REQUEST_HEADER_SIZE, item.m_hRow, item.m_nRequestHeaderSize, false);
    table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, item.m_hRow, item.m_nResponseContentSize, false);
  }
  const double fill = Seconds(timer);

  model.Flush();
  const double flush = Seconds(timer);
  Settle(grid);
  const double flushPaint = Seconds(timer);

  // Focuses the middle row and remembers its item. After three sorts, focusKept checks that the
  // focus followed the item rather than staying at the position.
  grid.FocusRow(static_cast<int>(rows / 2));
  const CHTTPItem* focused = model.ItemAt(grid.FocusedPosition());
  Settle(grid);
  timer.restart();

  grid.sortByColumn(COL_RESPONSE_CONTENT_SIZE, Qt::DescendingOrder);
  const double sortDown = Seconds(timer);
  Settle(grid);
  const double sortDownPaint = Seconds(timer);
  grid.sortByColumn(COL_RESPONSE_CONTENT_SIZE, Qt::AscendingOrder);
  const double sortUp = Seconds(timer);
  Settle(grid);
  const double sortUpPaint = Seconds(timer);
  grid.sortByColumn(COL_URL, Qt::AscendingOrder);
  const double sortText = Seconds(timer);
  Settle(grid);
  const bool focusKept = model.ItemAt(grid.FocusedPosition()) == focused;
  timer.restart();
  table.SortBy(COL_REQUEST_HEADER_SIZE, false);  // the store alone; the view gets a reset
  const double storeSort = Seconds(timer);
  Settle(grid);

  // Live traffic into the sorted view: bursts of new rows, then writes that
  // move rows already shown.
  grid.sortByColumn(COL_RESPONSE_CONTENT_SIZE, Qt::DescendingOrder);
  Settle(grid);
  // The table keeps &item, so late is sized once up front and never reallocated while rows point
  // into it.
  constexpr int kBursts = 20, kPerBurst = 100, kMoves = 1000;
  std::vector<CHTTPItem> late(kBursts * kPerBurst);
  timer.restart();
  for (int b = 0; b < kBursts; ++b) {
    for (int k = 0; k < kPerBurst; ++k) {
      // Continues numbering after the initial rows, so row numbers and SizeOf values extend the
      // same sequence.
      const std::size_t i = rows + static_cast<std::size_t>(b * kPerBurst + k);
      CHTTPItem& item = late[i - rows];
      item.m_hRow = table.AddRow(&item);
      table.WriteInteger(COL_NUMBER, item.m_hRow, static_cast<int32_t>(i + 1), true);
      table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, item.m_hRow, SizeOf(i), false);
    }
    // Flushing after each burst makes the sorted view take twenty separate insertions of 100 rows
    // instead of one.
    model.Flush();
  }
  const double liveInsert = Seconds(timer);
  for (int m = 0; m < kMoves; ++m) {
    // Spreads the rewrites over the table. With one million rows the stride is 1000, giving
    // positions 0, 1000, … 999000; fewer than 1000 rows gives a stride of 0.
    const HROW row = table.RowAt(static_cast<std::size_t>(m) * (rows / kMoves));
    table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, row, SizeOf(static_cast<std::size_t>(m) * 7 + 3), false);
  }
  model.Flush();
  const double liveMoves = Seconds(timer);
  bool liveSorted = true;
  // Walks adjacent positions, expecting sizes in descending order, with a cell that has no number
  // counting as -1. The walk stops at the first pair out of order.
  for (std::size_t p = 1; p < table.RowCount() && liveSorted; ++p) {
    liveSorted = table.CellNumber(table.RowAt(p - 1), COL_RESPONSE_CONTENT_SIZE).value_or(-1) >=
                 table.CellNumber(table.RowAt(p), COL_RESPONSE_CONTENT_SIZE).value_or(-1);
  }
  // The restart keeps the sortedness walk out of the grouping time.
  timer.restart();
  model.GroupBy(COL_PROGRAM);
  const double group = Seconds(timer);
  Settle(grid);
  const double groupPaint = Seconds(timer);
  model.GroupBy(-1);
  const double ungroup = Seconds(timer);

  std::printf("rows                          %zu\n", rows);
  std::printf("fill table (model attached)   %.3f s\n", fill);
  std::printf("flush appended rows           %.3f s (+ %.3f s first paint)\n", flush, flushPaint);
  std::printf("sort by size, descending      %.3f s (+ %.3f s paint)\n", sortDown, sortDownPaint);
  std::printf("sort by size, ascending       %.3f s (+ %.3f s paint)\n", sortUp, sortUpPaint);
  std::printf("sort by Full URL              %.3f s\n", sortText);
  std::printf("store alone, by size           %.3f s\n", storeSort);
  std::printf("focused item kept             %s\n", focusKept ? "yes" : "NO");
  std::printf("sorted view, %d bursts of %d new rows   %.3f s (%.2f ms a burst)\n", kBursts, kPerBurst, liveInsert,
              liveInsert * 1000 / kBursts);
  std::printf("sorted view, %d key changes  %.3f s (%.3f ms each)\n", kMoves, liveMoves, liveMoves * 1000 / kMoves);
  std::printf("still sorted                  %s\n", liveSorted ? "yes" : "NO");
  std::printf("group by Program              %.3f s (+ %.3f s paint)\n", group, groupPaint);
  std::printf("ungroup                       %.3f s\n", ungroup);
  // A nonzero exit when focus was lost or order broke lets a script treat either as failure.
  return focusKept && liveSorted ? 0 : 1;
}
