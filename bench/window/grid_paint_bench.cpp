// Painting the traffic grid's visible cells, as a live capture makes it do 20
// times a second: a 1600x1000 grid of full rows, repainted whole, with the
// grid's cell painting and with every cell drawn through the style.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Usage: grid_paint_bench [paints]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchGrid.h"
#include "views/GridCellDelegate.h"

using namespace wirelens;

namespace {

struct StylePathDelegate : CGridCellDelegate {
  using CGridCellDelegate::CGridCellDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
  }
};

void Fill(CBenchGrid& b) {
  for (std::size_t i = 0; i < b.items.size(); ++i) {
    CHTTPItem& item = b.items[i];
    item.m_strUser = "user";
    item.m_strProgram = "curl";
    item.m_strUrl = "127.0.0.1:8080/1k.bin?n=" + std::to_string(i);
    item.m_strStatus = "200 OK";
    item.m_strContentType = "application/octet-stream";
    item.m_hRow = b.table.AddRow(&item);
    const HROW row = item.m_hRow;
    b.table.WriteInteger(COL_NUMBER, row, static_cast<int64_t>(i + 1), true);
    b.table.WriteText(COL_USER, row, item.m_strUser);
    b.table.WriteText(COL_PROGRAM, row, item.m_strProgram);
    b.table.WriteText(COL_URL, row, item.m_strUrl);
    b.table.WriteText(COL_TYPE, row, item.m_strContentType);
    b.table.WriteStatus(row, StatusCell::Response);
    b.table.WriteInteger(COL_REQUEST_HEADER_SIZE, row, 98, false);
    b.table.WriteInteger(COL_REQUEST_CONTENT_SIZE, row, 0, false);
    b.table.WriteInteger(COL_RESPONSE_HEADER_SIZE, row, 240, false);
    b.table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, row, 1024, false);
    b.table.WriteReal(COL_TIME_TAKEN, row, 0.001 * static_cast<double>(i % 50));
  }
  b.model.Flush();
}

double MsPerPaint(CHTTPGrid& grid, int paints) {
  QImage target(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  grid.viewport()->render(&target);  // warm the glyph caches
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < paints; ++i) grid.viewport()->render(&target);
  return static_cast<double>(timer.nsecsElapsed()) / 1e6 / paints;
}

}  // namespace

int main(int argc, char** argv) {
  CBenchApp benchApp(argc, argv, 200);
  const int paints = static_cast<int>(benchApp.count);
  CBenchGrid b(200);
  b.grid.resize(1600, 1000);
  Fill(b);
  QCoreApplication::processEvents();
  // The two alternate, best of five rounds each: the machine may be shared.
  QAbstractItemDelegate* own = b.grid.itemDelegate();
  auto* style = new StylePathDelegate(&b.grid);
  double direct = 1e9, styled = 1e9;
  for (int round = 0; round < 5; ++round) {
    b.grid.setItemDelegate(own);
    direct = std::min(direct, MsPerPaint(b.grid, paints));
    b.grid.setItemDelegate(style);
    styled = std::min(styled, MsPerPaint(b.grid, paints));
  }
  std::printf("grid 1600x1000, best of 5 x %d paints: %.2f ms per paint (through the style: %.2f ms)\n", paints, direct,
              styled);
  return 0;
}
