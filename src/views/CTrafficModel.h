// The Qt model of the traffic grid: a view of the core's row store. Cells are
// formatted from the store when the view asks; nothing is copied. Appended rows
// and changed cells are queued and reach the view in one burst per flush.
//
// Sorted, new rows are placed at their sorted positions when they are
// delivered, and a row whose key changes moves alone; past a few moves between
// flushes, rows whose key changed wait for the flush and reach the view with
// the new rows as one layout change (each move costs the view a pass over
// all its rows, as a layout change does). Grouped, each group has a header row
// ("curl (12)") above its rows; view rows then count the headers, store
// positions do not (PositionAtViewRow / ViewRowAtPosition convert), and a
// change of the groups reaches the view as a reset at the next flush.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QFont>
#include <QTimer>

#include <vector>

#include "capture/CTrafficTable.h"

namespace wirelens {

class CTrafficModel : public QAbstractTableModel, public ITableObserver {
  Q_OBJECT

 public:
  // A short delay lets a burst of capture events land in one insert signal;
  // one frame is not noticeable.
  static constexpr int kFlushDelayMs = 50;
  // While changes keep coming, flushes are further apart: each one repaints
  // the visible rows, and a live capture would otherwise spend the UI
  // thread's time painting rows that scroll away at once.
  static constexpr int kStreamFlushDelayMs = 100;
  // Moves told to the view one by one between two flushes.
  static constexpr int kMovesTold = 4;

  explicit CTrafficModel(CTrafficTable& table, QObject* parent = nullptr);
  ~CTrafficModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Sorts the store's display order; rows stay bound to their items and the
  // view's current and selected rows follow their items.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  // Groups by a groupable text column (byHost: the host of the Full URL);
  // -1 ungroups. Returns false when the column refuses grouping.
  bool GroupBy(int column, bool byHost = false);
  bool IsGrouped() const { return m_bGrouped; }

  CTrafficTable& Table() const { return m_table; }
  // The row handle and the item shown at a view row; kNoRow / null outside
  // the rows and on a group header.
  HROW RowAt(int position) const;
  CHTTPItem* ItemAt(int position) const;
  bool IsGroupRow(int viewRow) const;
  int GroupHeaderCount() const { return GroupCount(); }
  int GroupHeaderRow(int group) const { return static_cast<int>(m_arrGroupStarts[static_cast<std::size_t>(group)]) + group; }
  // Store position (display order without group headers) <-> view row; -1 when none.
  int PositionAtViewRow(int viewRow) const;
  int ViewRowAtPosition(std::size_t position) const;
  int ViewRowOf(HROW row) const;
  // Delivers queued inserts and cell changes now.
  void Flush();
  bool HasPendingChanges() const;

 signals:
  // Flush has delivered what was queued to the view (not sent from inside
  // the store's notices, where the view must not be moved).
  void flushed();

 public:
  // ITableObserver
  void RowsAppended(std::size_t firstPosition, std::size_t lastPosition) override;
  void CellChanged(std::size_t position, int column) override;
  void RowAboutToBeRemoved(std::size_t position) override;
  void RowRemoved(std::size_t position) override;
  void RowsCleared() override;
  void RowsReordered() override;
  void RowAboutToMove(std::size_t from, std::size_t to) override;
  void RowMoved(std::size_t from, std::size_t to) override;
  void RowsAboutToBePlaced(std::size_t first, std::size_t last) override;
  void RowsPlaced(std::size_t first, std::size_t last) override;
  bool DefersMoves() const override;

 private:
  int GroupCount() const { return static_cast<int>(m_arrGroupStarts.size()); }
  int GroupOfViewRow(int viewRow) const;
  QVariant GroupData(int viewRow, int column, int role) const;
  void ScheduleFlush();
  void DeliverChanges();
  void DiscardChanges();
  void EmitChangedCells();
  void PlaceWaitingRows();
  void Regroup();
  void TakeSnapshot();
  template <typename Change>
  void ReorderKeepingRows(Change change);


  CTrafficTable& m_table;
  QTimer m_flushTimer;
  QElapsedTimer m_sinceDelivery;  // since the last flush that delivered changes
  QFont m_boldFont;
  int m_nShown = 0;  // store rows the view knows
  bool m_bSorting = false;  // our own reorder: the store's notices are expected
  bool m_bGrouped = false;
  bool m_bGroupsStale = false;  // grouped rows moved, came or went since the last reset
  bool m_bRemoveSignalled = false;
  bool m_bMoveSignalled = false;
  int m_nMovesTold = 0;  // since the last delivery
  std::vector<uint32_t> m_arrGroupStarts;  // store positions, as of the last reset
  // Bounding box of changed cells not yet signalled (view rows).
  int m_nDirtyTop = 0, m_nDirtyBottom = -1, m_nDirtyLeft = 0, m_nDirtyRight = -1;
};

}  // namespace wirelens
