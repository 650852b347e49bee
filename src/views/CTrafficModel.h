// The Qt model of the traffic grid: a view of the core's row store. Cells are
// formatted from the store when the view asks; nothing is copied. Appended rows
// and changed cells are queued and reach the view in one burst per flush.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QTimer>

#include "capture/CTrafficTable.h"

namespace wirelens {

class CTrafficModel : public QAbstractTableModel, public ITableObserver {
  Q_OBJECT

 public:
  // A short delay lets a burst of capture events land in one insert signal;
  // one frame is not noticeable.
  static constexpr int kFlushDelayMs = 50;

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

  CTrafficTable& Table() const { return m_table; }
  // The row handle and the item shown at a position of the view; kNoRow / null outside.
  HROW RowAt(int position) const;
  CHTTPItem* ItemAt(int position) const;
  // Delivers queued inserts and cell changes now.
  void Flush();
  bool HasPendingChanges() const;

  // ITableObserver
  void RowsAppended(std::size_t firstPosition, std::size_t lastPosition) override;
  void CellChanged(std::size_t position, int column) override;
  void RowRemoved(std::size_t position) override;
  void RowsCleared() override;
  void RowsReordered() override;

 private:
  int StoreRowCount() const;
  void ScheduleFlush();
  void DiscardChanges();

  CTrafficTable& m_table;
  QTimer m_flushTimer;
  QFont m_boldFont;
  int m_nShown = 0;    // rows the view knows
  int m_nGhost = -1;   // a row the store already removed while the view still holds it
  bool m_bSorting = false;
  // Bounding box of changed cells not yet signalled (rows the view knows).
  int m_nDirtyTop = 0, m_nDirtyBottom = -1, m_nDirtyLeft = 0, m_nDirtyRight = -1;
};

}  // namespace wirelens
