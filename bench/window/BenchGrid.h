// The traffic grid over a table of many rows, shown offscreen, as the
// window's benchmarks use it, and their application. Make the CBenchApp first.
#pragma once

#include <QApplication>

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "capture/CHTTPItem.h"
#include "capture/CTrafficTable.h"
#include "views/CHTTPGrid.h"
#include "views/CTrafficModel.h"

namespace wirelens {

// A window benchmark's QApplication, offscreen unless QT_QPA_PLATFORM says
// otherwise, and its first argument as a count (byDefault without one).
struct CBenchApp {
  CBenchApp(int& argc, char** argv, std::size_t byDefault)
      : offscreen(PreferOffscreen()), app(argc, argv), count(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : byDefault) {}

  static bool PreferOffscreen() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
  }

  bool offscreen;  // first: the platform is chosen before the application starts
  QApplication app;
  std::size_t count;
};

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
