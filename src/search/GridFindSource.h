// The traffic grid as the list search sees it: cells read from the row store
// in the view's order, hits shown by moving the grid's focus.
#pragma once

#include <QStringList>

#include <cstdint>

#include "capture/CHTTPItem.h"
#include "search/ListSearch.h"

namespace wirelens {

class CHTTPGrid;
class CTrafficModel;

class CGridFindSource : public IFindGrid {
 public:
  // The grid's model must be a CTrafficModel.
  explicit CGridFindSource(CHTTPGrid& grid);

  // The column captions, left to right, as the grid has them now.
  QStringList Captions() const;
  // Rows the store holds but the view has not been told of yet join the search.
  void Sync();

  int ColumnCount() const override;
  std::size_t RowCount() const override;
  bool CellText(std::size_t position, int column, std::string& text) const override;
  bool IsNumberColumn(int column) const override;
  void FocusRow(std::size_t position) override;
  void ClearFocus() override;

 private:
  CHTTPGrid& m_grid;
  CTrafficModel& m_model;
  // The row of the last position asked for: a row's cells are read together.
  mutable std::size_t m_nLastPosition = SIZE_MAX;
  mutable HROW m_hLastRow = kNoRow;
};

}  // namespace wirelens
