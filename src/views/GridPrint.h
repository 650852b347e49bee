// Paints a table view's visible columns and its rows onto a printer, page by
// page, for the grid's print preview.
#pragma once

class QPrinter;
class QTableView;

namespace wirelens {

// Pages are laid out before anything is drawn, so a huge grid is capped: past
// this many rows only the first ones are printed and the last page says so.
inline constexpr int kMaxPrintedRows = 5000;

// Returns the number of pages painted.
int PaintGridPages(QPrinter& printer, const QTableView& grid, int maxRows = kMaxPrintedRows);

}  // namespace wirelens
