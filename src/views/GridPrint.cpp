/*
 * Prints a table view's visible columns and rows onto a printer. PaintGridPages refuses a grid
 * without a model and hands the rest to CGridPainter. The painter is scaled from screen to printer
 * dpi, the columns are fitted to the page width, and a bold header row is painted. Rows follow it,
 * and whenever the next row would pass the page bottom a new page starts with a fresh header. Rows
 * past maxRows are left out and a note gives the printed and total counts. Paint ends the painter
 * and returns the page count.
 */
#include "views/GridPrint.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace wirelens {
namespace {

// A model column as placed on the page: its logical index, its left edge and its width, all in
// screen pixels.
struct PrintColumn {
  int logical;
  int x;
  int width;
};

// Visible columns in their on-screen order, scaled down to the page width when wider.
std::vector<PrintColumn> LayOutColumns(const QHeaderView& header, int pageWidth) {
  std::vector<PrintColumn> columns;
  int total = 0;
  for (int visual = 0; visual < header.count(); ++visual) {
    const int logical = header.logicalIndex(visual);
    if (header.isSectionHidden(logical)) continue;
    columns.push_back({logical, 0, header.sectionSize(logical)});
    total += header.sectionSize(logical);
  }
  // The scale only shrinks. Columns totalling 1200 on a page 800 wide get a scale of 2/3, so a
  // column of 300 becomes 200, while a narrower grid keeps its widths. The check total > 0 keeps
  // the division from using zero.
  const double scale = total > pageWidth && total > 0 ? static_cast<double>(pageWidth) / total : 1.0;
  int x = 0;
  for (PrintColumn& column : columns) {
    // Truncation with a floor of 1 pixel, so the sum can fall a few pixels short of pageWidth.
    column.width = std::max(1, static_cast<int>(column.width * scale));
    column.x = x;
    x += column.width;
  }
  return columns;
}

Qt::Alignment AlignmentOf(const QVariant& value) {
  // The model gives the alignment as an int. With none given, the text is left aligned and
  // vertically centred.
  return value.isValid() ? Qt::Alignment(value.toInt()) : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void PaintCell(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment alignment) {
  // A 2-pixel inset on each side keeps text off the borders, and the text is elided on the right
  // to fit that inner width.
  const QRect inner = rect.adjusted(2, 0, -2, 0);
  painter.drawText(inner, static_cast<int>(alignment), painter.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
}

class CGridPainter {
 public:
  CGridPainter(QPrinter& printer, const QTableView& grid) : m_grid(grid), m_painter(&printer), m_printer(printer) {}

  int Paint(int maxRows) {
    // The painter is inactive when it could not begin on the printer, and then no page is counted.
    if (!m_painter.isActive()) return 0;
    const QAbstractItemModel* model = m_grid.model();
    const QRect page = m_painter.viewport();
    // Screen pixels to device pixels, so the page looks like the grid.
    const double scale = m_printer.logicalDpiX() / std::max(1.0, static_cast<double>(m_grid.logicalDpiX()));
    m_painter.scale(scale, scale);
    // The page in screen pixels. A 600-dpi printer and a 96-dpi screen give a scale of 6.25, so a
    // page 4800 device pixels wide is 768 wide here.
    m_width = static_cast<int>(page.width() / scale);
    m_height = static_cast<int>(page.height() / scale);
    // A pixel size, so the text scales with the painter like the cells do.
    m_font = m_grid.font();
    m_font.setPixelSize(QFontInfo(m_grid.font()).pixelSize());
    m_painter.setFont(m_font);
    // The font height plus 6 pixels of padding.
    m_rowHeight = QFontMetrics(m_font).height() + 6;
    m_columns = LayOutColumns(*m_grid.horizontalHeader(), m_width);

    const int rowCount = model ? model->rowCount() : 0;
    const int printed = std::min(rowCount, maxRows);
    int y = PaintHeader();
    for (int row = 0; row < printed; ++row) {
      // NewPage(true) repaints the header and returns the y just below it.
      if (y + m_rowHeight > m_height) y = NewPage(true);
      PaintRow(*model, row, y);
      y += m_rowHeight;
    }
    if (printed < rowCount) PaintCapNote(printed, rowCount, y);
    m_painter.end();
    return m_nPages;
  }

 private:
  int NewPage(bool withHeader) {
    m_printer.newPage();
    ++m_nPages;
    // The cap note's page has no header, so it starts at the top.
    return withHeader ? PaintHeader() : 0;
  }

  int PaintHeader() {
    QFont bold = m_font;
    bold.setBold(true);
    m_painter.setFont(bold);
    m_painter.setPen(Qt::black);
    const QAbstractItemModel* model = m_grid.model();
    for (const PrintColumn& column : m_columns) {
      const QRect rect(column.x, 0, column.width, m_rowHeight);
      m_painter.fillRect(rect, QColor(230, 230, 230));
      m_painter.drawRect(rect);
      // The model is used here without a check, because PaintGridPages only paints a grid that has
      // one.
      const QString caption = model->headerData(column.logical, Qt::Horizontal).toString();
      PaintCell(m_painter, rect, caption, AlignmentOf(model->headerData(column.logical, Qt::Horizontal, Qt::TextAlignmentRole)));
    }
    m_painter.setFont(m_font);
    return m_rowHeight;
  }

  void PaintRow(const QAbstractItemModel& model, int row, int y) {
    for (const PrintColumn& column : m_columns) {
      const QModelIndex index = model.index(row, column.logical);
      const QRect rect(column.x, y, column.width, m_rowHeight);
      // Light grey cell borders, drawn before the cell's own foreground pen is set.
      m_painter.setPen(QColor(200, 200, 200));
      m_painter.drawRect(rect);
      const QVariant foreground = index.data(Qt::ForegroundRole);
      m_painter.setPen(foreground.isValid() ? foreground.value<QBrush>().color() : QColor(Qt::black));
      const QVariant font = index.data(Qt::FontRole);
      // resolve fills the attributes the role leaves unset from m_font, so a bold-only font keeps
      // the pixel size.
      m_painter.setFont(font.isValid() ? font.value<QFont>().resolve(m_font) : m_font);
      PaintCell(m_painter, rect, index.data().toString(), AlignmentOf(index.data(Qt::TextAlignmentRole)));
    }
    // Restores the base font, so the next row or header starts from it.
    m_painter.setFont(m_font);
  }

  void PaintCapNote(int printed, int rowCount, int y) {
    if (y + m_rowHeight > m_height) y = NewPage(false);
    m_painter.setPen(Qt::black);
    m_painter.drawText(QRect(0, y, m_width, m_rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("%1 of %2 rows").arg(printed).arg(rowCount));
  }

  const QTableView& m_grid;
  QPainter m_painter;
  QPrinter& m_printer;
  QFont m_font;
  int m_width = 0;
  int m_height = 0;
  int m_rowHeight = 0;
  // Starts at 1 because the printer's first page exists once painting begins. NewPage counts each
  // page after it.
  int m_nPages = 1;
  std::vector<PrintColumn> m_columns;
};

}  // namespace

int PaintGridPages(QPrinter& printer, const QTableView& grid, int maxRows) {
  if (!grid.model()) return 0;
  return CGridPainter(printer, grid).Paint(maxRows);
}

}  // namespace wirelens
