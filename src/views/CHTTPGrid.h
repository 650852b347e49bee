// The report grid: a table view that reports every move of its focused cell,
// shows nothing when it has no rows, and can show a print preview of itself.
// The traffic grid runs it over a CTrafficModel; dialogs use it over their own models.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <vector>

#include "capture/CHTTPItem.h"

class QMenu;
class QPrintPreviewDialog;

namespace wirelens {

class CTrafficModel;

class CHTTPGrid : public QTableView {
  Q_OBJECT

 public:
  explicit CHTTPGrid(QWidget* parent = nullptr);
  ~CHTTPGrid() override;

  // focusChanged is called after every change of the current cell (mouse,
  // keyboard or FocusRow). readOnly off turns in-place editing on; fitColumns
  // on sizes the columns to the grid's width instead of scrolling sideways.
  void SetUpGrid(std::function<void()> focusChanged, bool readOnly, bool fitColumns);

  void setModel(QAbstractItemModel* model) override;

  int FocusedPosition() const;  // -1 when no row has the focus
  // Focus on column 0 of that row, only that row selected, scrolled into view;
  // the callback runs even when the focus was already there.
  void FocusRow(int position);
  void ClearFocus();
  // Scrolls vertically so that the row shows; a row still queued in the model
  // is scrolled to once it is delivered. Outside the rows: nothing.
  void BringRowIntoView(int position);
  // The user's column widths, order, sort and shown columns, for the
  // window's saved state (Full URL's width as the user left it, without the
  // spare width it takes). savedColumns: how many columns the grid had when
  // the state was saved; the traffic grid's columns added since then take
  // their defaults (shown or hidden) instead of being shown.
  QByteArray SaveColumns();
  bool RestoreColumns(const QByteArray& state, int savedColumns);
  // The header's context menu: group by the column (or by the URL's host),
  // ungroup, and which columns show (every one but Full URL can be hidden).
  QMenu* MakeHeaderMenu(int column);
  // Opens a print preview of the grid, or closes it when it is open.
  void TogglePrintPreview();
  bool IsPrintPreviewOpen() const;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CTrafficModel* TrafficModel() const;
  void ApplyColumnWidths();
  void ShowColumn(int column, bool shown);
  void FitColumns();
  void StretchColumn();
  void OnSectionResized(int column, int oldSize, int newSize);
  void FitHeaderHeight();
  void ScrollToPendingRow();
  void ScrollVertically(int position);
  void ShowHeaderMenu(const QPoint& at);
  void RememberFocusedRow();
  void AfterReset();
  void SpanGroupRows();

  std::function<void()> m_fnFocusChanged;
  bool m_bFitColumns = false;
  std::vector<int> m_arrBaseWidths;  // widths that fitted columns keep in proportion
  // The traffic grid's Full URL takes the width the other columns leave, but
  // never less than its own (the default or the user's).
  int m_nStretchColumn = -1;
  int m_nStretchBase = 0;
  bool m_bStretching = false;
  int m_nScrollTarget = -1;
  HROW m_hFocusBeforeReset = kNoRow;  // the focused row's handle across a model reset
  QTimer m_scrollTimer;
  QPointer<QPrintPreviewDialog> m_pPreview;
};

}  // namespace wirelens
