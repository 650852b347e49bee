// One million rows in the traffic grid: how long one press of "Find" takes
// when it has to walk the whole list (the text is nowhere, the worst case),
// with each option, and when the hit is the last row of a sorted grid.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Usage: grid_find_bench [rows]
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "capture/CTrafficTable.h"
#include "search/GridFindSource.h"
#include "search/ListSearch.h"
#include "views/CHTTPGrid.h"
#include "views/CTrafficModel.h"
#include "BenchGrid.h"

using namespace wirelens;

namespace {

void Fill(CTrafficTable& table, std::vector<CHTTPItem>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    CHTTPItem& item = items[i];
    item.m_strUser = "user";
    item.m_strProgram = (i % 3 == 0) ? "chrome" : "curl";
    item.m_strUrl = "assets-cdn.example.test/images/modules/" + std::to_string(i) + ".png";
    item.m_strContentType = "image/png";
    item.m_strStatus = (i % 50 == 0) ? "404 Not Found" : "200 OK";
    item.m_hRow = table.AddRow(&item);
    table.WriteInteger(COL_NUMBER, item.m_hRow, static_cast<int32_t>(i + 1), true);
    table.WriteText(COL_USER, item.m_hRow, item.m_strUser);
    table.WriteText(COL_PROGRAM, item.m_hRow, item.m_strProgram);
    table.WriteText(COL_URL, item.m_hRow, item.m_strUrl);
    table.WriteText(COL_TYPE, item.m_hRow, item.m_strContentType);
    table.WriteStatus(item.m_hRow, StatusCell::Response);
    table.WriteInteger(COL_REQUEST_HEADER_SIZE, item.m_hRow, 300 + static_cast<int32_t>(i % 500), false);
    table.WriteInteger(COL_RESPONSE_HEADER_SIZE, item.m_hRow, 600 + static_cast<int32_t>(i % 300), false);
    table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, item.m_hRow, static_cast<int32_t>((i * 2654435761u) % 5'000'000u), false);
    table.WriteReal(COL_TIME_TAKEN, item.m_hRow, 0.001 * static_cast<double>(i % 4000));
  }
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Timing {
  double wall;
  double cpu;  // this thread's: the machine may be busy with other work
};

// One press on a fresh finder (the search starts at the top, as a new dialog does).
Timing Press(CGridFindSource& source, const ListFindSettings& settings, bool& found) {
  CListFinder finder;
  source.Sync();  // as the dialog does before each press
  QElapsedTimer timer;
  timer.start();
  const double cpu = CpuSeconds();
  found = finder.FindNext(source, settings) == CListFinder::Result::Found;
  return {static_cast<double>(timer.nsecsElapsed()) / 1e9, CpuSeconds() - cpu};
}

}  // namespace

int main(int argc, char** argv) {
  CBenchApp benchApp(argc, argv, 1'000'000);
  const std::size_t rows = benchApp.count;
  CBenchGrid bench(rows);
  auto& [items, table, model, grid] = bench;
  Fill(table, items);
  model.Flush();
  QCoreApplication::processEvents();

  CGridFindSource source(grid);
  struct Case {
    const char* name;
    ListFindSettings settings;
    bool expectFound;
  };
  const Case cases[] = {
      {"absent, everywhere, any case", {0, false, false, "no-such-text"}, false},
      {"absent, everywhere, match case", {0, true, false, "no-such-text"}, false},
      {"absent number, every column", {0, false, false, "98765.4321"}, false},
      {"in every URL, never a whole word", {0, false, true, "modul"}, false},
      {"absent, Full URL only", {COL_URL + 1, false, false, "no-such-text"}, false},
      {"hit in the last row, sorted grid", {COL_URL + 1, false, false, "/0.png"}, true},
  };
  bool ok = true;
  std::printf("rows                              %zu\n", rows);
  for (const Case& c : cases) {
    if (c.expectFound) grid.sortByColumn(COL_NUMBER, Qt::DescendingOrder);  // row 1 goes to the bottom
    bool found = false;
    const Timing t = Press(source, c.settings, found);
    std::printf("%-33s %.3f s (cpu %.3f s)%s\n", c.name, t.wall, t.cpu, found == c.expectFound ? "" : "  UNEXPECTED RESULT");
    ok = ok && found == c.expectFound;
  }
  return ok ? 0 : 1;
}
