// The traffic grid over a table of many rows, shown offscreen, as the
// window's benchmarks use it. Make the QApplication first.
#pragma once

#include <cstddef>
#include <vector>

#include "capture/CHTTPItem.h"
#include "capture/CTrafficTable.h"
#include "views/CHTTPGrid.h"
#include "views/CTrafficModel.h"

namespace wirelens {

struct CBenchGrid {
  explicit CBenchGrid(std::size_t rows) : items(rows) {
    grid.SetUpGrid([] {}, true, false);
    grid.setModel(&model);
    grid.resize(1200, 800);
    grid.show();
  }

  std::vector<CHTTPItem> items;  // the rows' items, filled by the benchmark
  CTrafficTable table;
  CTrafficModel model{table};
  CHTTPGrid grid;
};

}  // namespace wirelens
