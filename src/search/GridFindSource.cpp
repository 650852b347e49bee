/*
 * Adapts the traffic grid and its CTrafficModel to IFindGrid: positions go through the model's
 * RowAt to row handles, cells come from the model's table, and hits move the grid's focus.
 */
#include "search/GridFindSource.h"

#include "views/CHTTPGrid.h"
#include "views/CTrafficModel.h"

namespace wirelens {

CGridFindSource::CGridFindSource(CHTTPGrid& grid)
    : m_grid(grid), m_model(*qobject_cast<CTrafficModel*>(grid.model())) {}

QStringList CGridFindSource::Captions() const {
  QStringList captions;
  for (int column = 0; column < m_model.columnCount(); ++column)
    captions << m_model.headerData(column, Qt::Horizontal).toString();
  return captions;
}

void CGridFindSource::Sync() {
  m_model.Flush();
  m_nLastPosition = SIZE_MAX;  // the order may have changed since
}

int CGridFindSource::ColumnCount() const { return m_model.columnCount(); }

std::size_t CGridFindSource::RowCount() const { return static_cast<std::size_t>(m_model.rowCount()); }

bool CGridFindSource::CellText(std::size_t position, int column, std::string& text) const {
  // RowMatches asks for each column of one position in turn, so RowAt runs once per row.
  if (position != m_nLastPosition) {
    m_hLastRow = m_model.RowAt(static_cast<int>(position));
    m_nLastPosition = position;
  }
  const HROW row = m_hLastRow;
  if (row == kNoRow) return false;
  return m_model.Table().CellTextInto(row, column, text);
}

bool CGridFindSource::IsNumberColumn(int column) const {
  // Columns outside the grid's column table count as text, so every needle is tried there.
  return column >= 0 && column < GRID_COLUMN_COUNT && ColumnInfo(column).kind != CellKind::Text;
}

void CGridFindSource::FocusRow(std::size_t position) { m_grid.FocusRow(static_cast<int>(position)); }

void CGridFindSource::ClearFocus() {
  m_grid.ClearFocus();
  m_grid.viewport()->update();
}

}  // namespace wirelens
