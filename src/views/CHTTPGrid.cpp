/*
 * A QTableView for captured traffic. SetUpGrid sets selection, fixed row height and header
 * behaviour, and setModel hooks a CTrafficModel's reset signals so focus stays on the same item
 * across regrouping. Column widths come from the column table scaled to the font. Then either all
 * shown columns share the viewport in proportion (fit mode), or Full URL takes whatever width the
 * others leave, never less than m_nStretchBase. Calls that look up rows first flush the traffic
 * model so held-back rows are counted.
 */
#include "views/CHTTPGrid.h"

#include <QHeaderView>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

#include "views/CTrafficModel.h"
#include "views/GridCellDelegate.h"
#include "views/GridColumns.h"
#include "views/GridPrint.h"

namespace wirelens {

CHTTPGrid::CHTTPGrid(QWidget* parent) : QTableView(parent) {
  // A zero-interval single-shot timer runs ScrollToPendingRow on the next event-loop pass;
  // repeated requests before then coalesce into one scroll to the latest target.
  m_scrollTimer.setSingleShot(true);
  m_scrollTimer.setInterval(0);
  connect(&m_scrollTimer, &QTimer::timeout, this, &CHTTPGrid::ScrollToPendingRow);
}

CHTTPGrid::~CHTTPGrid() {
  if (m_pPreview) delete m_pPreview.data();
}

// May be called more than once: UniqueConnection keeps the header connections from doubling.
void CHTTPGrid::SetUpGrid(std::function<void()> focusChanged, bool readOnly, bool fitColumns) {
  m_fnFocusChanged = std::move(focusChanged);
  m_bFitColumns = fitColumns;
  setHorizontalScrollBarPolicy(fitColumns ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  setEditTriggers(readOnly ? NoEditTriggers : (DoubleClicked | EditKeyPressed | SelectedClicked));

  setSelectionBehavior(SelectRows);
  setSelectionMode(SingleSelection);
  setTextElideMode(Qt::ElideRight);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  // Fixed, uniform rows keep a million rows cheap to lay out and scroll.
  QHeaderView* rows = verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // Font height plus 6 pixels, so rows fit the font.
  rows->setDefaultSectionSize(fontMetrics().height() + 6);
  rows->hide();
  QHeaderView* columns = horizontalHeader();
  columns->setHighlightSections(false);
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setStretchLastSection(false);
  columns->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(columns, &QHeaderView::customContextMenuRequested, this, &CHTTPGrid::ShowHeaderMenu, Qt::UniqueConnection);
  connect(columns, &QHeaderView::sectionResized, this, &CHTTPGrid::FitHeaderHeight, Qt::UniqueConnection);
  connect(columns, &QHeaderView::sectionResized, this, &CHTTPGrid::OnSectionResized, Qt::UniqueConnection);
  // No sort until the user asks: rows stay in arrival order.
  columns->setSortIndicator(-1, Qt::AscendingOrder);
  setSortingEnabled(true);
  // Widths need a model; setModel applies them too, so either call order works.
  ApplyColumnWidths();
}

CTrafficModel* CHTTPGrid::TrafficModel() const { return qobject_cast<CTrafficModel*>(model()); }

void CHTTPGrid::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  if (CTrafficModel* traffic = TrafficModel()) {
    // The cell delegate and reset handling apply only to a CTrafficModel.
    setItemDelegate(new CGridCellDelegate(this));
    connect(traffic, &QAbstractItemModel::modelAboutToBeReset, this, &CHTTPGrid::RememberFocusedRow, Qt::UniqueConnection);
    connect(traffic, &QAbstractItemModel::modelReset, this, &CHTTPGrid::AfterReset, Qt::UniqueConnection);
  }
  ApplyColumnWidths();
}

void CHTTPGrid::ApplyColumnWidths() {
  m_nStretchColumn = -1;
  if (!model()) return;
  const int count = model()->columnCount();
  // Every column starts at the header default; the branches below overwrite it.
  m_arrBaseWidths.assign(static_cast<std::size_t>(count), horizontalHeader()->defaultSectionSize());
  if (TrafficModel() && count == GRID_COLUMN_COUNT) {
    // The widths were chosen for a smaller font: scaled, the same characters fit.
    const double scale = FontScaleToReference(font());
    for (int c = 0; c < count; ++c) m_arrBaseWidths[static_cast<std::size_t>(c)] = ScaledColumnWidth(ColumnInfo(c).width, scale);
  } else {
    // Other models keep their current widths as bases.
    for (int c = 0; c < count; ++c) m_arrBaseWidths[static_cast<std::size_t>(c)] = columnWidth(c);
  }
  for (int c = 0; c < count; ++c) setColumnWidth(c, m_arrBaseWidths[static_cast<std::size_t>(c)]);
  if (TrafficModel() && count == GRID_COLUMN_COUNT) {
    for (int c = 0; c < count; ++c) setColumnHidden(c, ColumnInfo(c).hiddenByDefault);
  }
  if (m_bFitColumns) {
    FitColumns();
  } else if (TrafficModel() && count == GRID_COLUMN_COUNT) {
    // Without fit mode, Full URL absorbs the spare width, starting from its current width as least
    // width.
    m_nStretchColumn = COL_URL;
    m_nStretchBase = columnWidth(COL_URL);
    StretchColumn();
  }
  FitHeaderHeight();
}

void CHTTPGrid::StretchColumn() {
  if (m_nStretchColumn < 0) return;
  QHeaderView* header = horizontalHeader();
  // others is the header length less the stretch column; with a 900 px header, URL at 300 and a
  // 1000 px viewport, others is 600 and URL becomes max(base, 400).
  const int others = header->length() - header->sectionSize(m_nStretchColumn);
  // Never narrower than its base; a narrow viewport scrolls horizontally instead.
  const int width = std::max(m_nStretchBase, viewport()->width() - others);
  if (width == header->sectionSize(m_nStretchColumn)) return;
  // The flag makes OnSectionResized ignore this resize, so it is not taken as the user's new least
  // width.
  m_bStretching = true;
  header->resizeSection(m_nStretchColumn, width);
  m_bStretching = false;
}

// A width the user gives Full URL is its new least width; one given to
// another column is taken from Full URL's spare width.
void CHTTPGrid::OnSectionResized(int column, int, int newSize) {
  if (m_bStretching || m_nStretchColumn < 0) return;
  // Dragging Full URL to 250 makes 250 its base; StretchColumn then widens it again if spare width
  // remains.
  if (column == m_nStretchColumn) m_nStretchBase = newSize;
  StretchColumn();
}

// Captions wrap in narrow columns; the header grows to the tallest one.
void CHTTPGrid::FitHeaderHeight() {
  QHeaderView* header = horizontalHeader();
  if (!model() || !TrafficModel()) return;
  const QFontMetrics metrics(header->font());
  int height = metrics.height();
  for (int c = 0; c < model()->columnCount(); ++c) {
    if (header->isSectionHidden(c)) continue;
    const QString caption = model()->headerData(c, Qt::Horizontal).toString();
    // Each caption gets its column width less 8 px of margin, at least 1, and up to ten lines of
    // height.
    const QRect room(0, 0, std::max(1, header->sectionSize(c) - 8), 10 * metrics.height());
    height = std::max(height, metrics.boundingRect(room, Qt::TextWordWrap, caption).height());
  }
  // 8 px of padding around the tallest caption.
  header->setFixedHeight(height + 8);
}

// Shares the viewport's width out in proportion to the base widths.
// Hidden columns take no share.
void CHTTPGrid::FitColumns() {
  int total = 0, last = -1;
  for (int c = 0; c < static_cast<int>(m_arrBaseWidths.size()); ++c) {
    if (isColumnHidden(c)) continue;
    total += m_arrBaseWidths[static_cast<std::size_t>(c)];
    last = c;
  }
  // No shown columns or only zero widths: nothing to share.
  if (total <= 0) return;
  const int available = viewport()->width();
  int used = 0;
  for (int c = 0; c <= last; ++c) {
    if (isColumnHidden(c)) continue;
    // The last shown column takes the remainder so rounding leaves no gap; with 1000 px and bases
    // 100 and 200, the widths are 333 and 667.
    const int width = c == last ? available - used
                                : static_cast<int>(static_cast<long long>(available) * m_arrBaseWidths[static_cast<std::size_t>(c)] / total);
    // At least 10 px; used still adds the computed width, so the last column's share is unaffected
    // by the clamp.
    setColumnWidth(c, std::max(width, 10));
    used += width;
  }
}

void CHTTPGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);  // also the viewport's, when a scroll bar comes or goes
  // The viewport's new width is shared again in the mode set up.
  if (m_bFitColumns)
    FitColumns();
  else
    StretchColumn();
}

void CHTTPGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // Listeners hear of every change of the current row, including to none.
  if (m_fnFocusChanged) m_fnFocusChanged();
}

int CHTTPGrid::FocusedPosition() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

void CHTTPGrid::FocusRow(int position) {
  // Flushing first lets rowCount include rows the model was still holding back.
  if (CTrafficModel* traffic = TrafficModel()) traffic->Flush();
  if (!model() || position < 0 || position >= model()->rowCount()) return;
  const QModelIndex target = model()->index(position, 0);
  const bool moves = currentIndex() != target;
  selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(target);
  viewport()->update();
  // An unchanged current index sends no currentChanged, so listeners are told here instead.
  if (!moves && m_fnFocusChanged) m_fnFocusChanged();
}

void CHTTPGrid::ClearFocus() {
  if (!selectionModel()) return;
  selectionModel()->clearSelection();
  selectionModel()->clearCurrentIndex();
}

void CHTTPGrid::BringRowIntoView(int position) {
  if (!model() || position < 0) return;
  if (position < model()->rowCount()) {
    ScrollVertically(position);
    return;
  }
  // The model may still be holding the row back; scroll once it is delivered.
  CTrafficModel* traffic = TrafficModel();
  // A position past the model but within the table is waited for; one past the table is ignored.
  if (!traffic || position >= static_cast<int>(traffic->Table().RowCount())) return;
  m_nScrollTarget = position;
  if (!m_scrollTimer.isActive()) m_scrollTimer.start();
}

void CHTTPGrid::ScrollToPendingRow() {
  const int position = m_nScrollTarget;
  // Cleared first, so a request made during the scroll starts a fresh timer.
  m_nScrollTarget = -1;
  if (CTrafficModel* traffic = TrafficModel()) traffic->Flush();
  if (model() && position >= 0 && position < model()->rowCount()) ScrollVertically(position);
}

// Like scrollTo, but leaves the horizontal position where the user put it.
void CHTTPGrid::ScrollVertically(int position) {
  executeDelayedItemsLayout();  // rows just inserted must be in the scroll range
  const int horizontal = horizontalScrollBar()->value();
  scrollTo(model()->index(position, 0), EnsureVisible);
  // scrollTo may move sideways; the user's horizontal position is put back.
  horizontalScrollBar()->setValue(horizontal);
}

QByteArray CHTTPGrid::SaveColumns() {
  QHeaderView* header = horizontalHeader();
  // Without a stretch column, the state is saved exactly as shown.
  if (m_nStretchColumn < 0) return header->saveState();
  // Saved at the user's width: the spare width belongs to this window's size.
  const int shown = header->sectionSize(m_nStretchColumn);
  // Signals are blocked so these temporary resizes do not reach OnSectionResized or
  // FitHeaderHeight.
  const QSignalBlocker quiet(header);
  header->resizeSection(m_nStretchColumn, m_nStretchBase);
  QByteArray state = header->saveState();
  header->resizeSection(m_nStretchColumn, shown);
  return state;
}

bool CHTTPGrid::RestoreColumns(const QByteArray& state, int savedColumns) {
  if (state.isEmpty()) return false;
  CTrafficModel* traffic = TrafficModel();
  if (traffic) traffic->Flush();
  // On a failed restore, the current widths and visibility stay as they are.
  if (!horizontalHeader()->restoreState(state)) return false;
  // The restored Full URL width becomes its least width.
  if (m_nStretchColumn >= 0) m_nStretchBase = columnWidth(m_nStretchColumn);
  // A state from before a column existed shows it; it takes its default.
  for (int c = std::max(savedColumns, 0); traffic && c < GRID_COLUMN_COUNT; ++c) {
    setColumnHidden(c, ColumnInfo(c).hiddenByDefault);
    setColumnWidth(c, m_arrBaseWidths[static_cast<std::size_t>(c)]);
  }
  StretchColumn();
  return true;
}

QMenu* CHTTPGrid::MakeHeaderMenu(int column) {
  CTrafficModel* traffic = TrafficModel();
  // No menu outside the traffic columns, including -1 for a click past the last section.
  if (!traffic || column < 0 || column >= GRID_COLUMN_COUNT) return nullptr;
  auto* menu = new QMenu(this);
  QAction* byColumn = menu->addAction(QStringLiteral("Group by this column"), this, [traffic, column] { traffic->GroupBy(column); });
  byColumn->setEnabled(ColumnInfo(column).groupable);
  // Full URL alone offers grouping by host as well.
  if (column == COL_URL) menu->addAction(QStringLiteral("Group by host"), this, [traffic] { traffic->GroupBy(COL_URL, true); });
  QAction* ungroup = menu->addAction(QStringLiteral("Ungroup"), this, [traffic] { traffic->GroupBy(-1); });
  ungroup->setEnabled(traffic->IsGrouped());
  QMenu* columns = menu->addMenu(QStringLiteral("Columns"));
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c) {
    // Full URL is absent from this list, so it cannot be hidden here.
    if (c == COL_URL) continue;  // takes the width the others leave: always shown
    QAction* shown = columns->addAction(QString::fromLatin1(ColumnInfo(c).caption), this,
                                        [this, c](bool on) { ShowColumn(c, on); });
    shown->setCheckable(true);
    shown->setChecked(!isColumnHidden(c));
  }
  return menu;
}

void CHTTPGrid::ShowColumn(int column, bool shown) {
  setColumnHidden(column, !shown);
  // A column that comes back at zero width gets its base width again.
  if (shown && columnWidth(column) == 0) setColumnWidth(column, m_arrBaseWidths[static_cast<std::size_t>(column)]);
  if (m_bFitColumns) FitColumns();
  else StretchColumn();
  FitHeaderHeight();
}

void CHTTPGrid::ShowHeaderMenu(const QPoint& at) {
  QMenu* menu = MakeHeaderMenu(horizontalHeader()->logicalIndexAt(at));
  if (!menu) return;
  // The menu is deleted once it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(horizontalHeader()->mapToGlobal(at));
}

void CHTTPGrid::RememberFocusedRow() {
  // The item is remembered rather than the position, because the reset can move it to another row.
  m_hFocusBeforeReset = TrafficModel()->RowAt(FocusedPosition());
}

// A reset (grouping changed, groups grew) keeps the focus on the same item.
void CHTTPGrid::AfterReset() {
  SpanGroupRows();
  CTrafficModel* traffic = TrafficModel();
  // std::exchange clears the remembered item, so a later reset starts fresh.
  const int row = traffic->ViewRowOf(std::exchange(m_hFocusBeforeReset, kNoRow));
  // An item no longer shown leaves the focus unset.
  if (row < 0) return;
  selectionModel()->setCurrentIndex(traffic->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// A group's header reads across the row. Spans cost the view per span, so a
// grid of very many groups leaves the rest in the first column.
void CHTTPGrid::SpanGroupRows() {
  constexpr int kMaxSpans = 2000;
  clearSpans();
  CTrafficModel* traffic = TrafficModel();
  if (!traffic->IsGrouped()) return;
  // Only the first 2000 group headers get spans.
  const int groups = std::min(traffic->GroupHeaderCount(), kMaxSpans);
  for (int group = 0; group < groups; ++group) setSpan(traffic->GroupHeaderRow(group), 0, 1, GRID_COLUMN_COUNT);
}

bool CHTTPGrid::IsPrintPreviewOpen() const { return m_pPreview && m_pPreview->isVisible(); }

void CHTTPGrid::TogglePrintPreview() {
  if (IsPrintPreviewOpen()) {
    m_pPreview->close();  // deletes itself
    m_pPreview = nullptr;
    return;
  }
  // Flushing first makes the preview include every delivered row.
  if (CTrafficModel* traffic = TrafficModel()) traffic->Flush();
  auto* preview = new QPrintPreviewDialog(window());
  preview->setAttribute(Qt::WA_DeleteOnClose);
  preview->setWindowModality(Qt::NonModal);
  // Pages are painted each time the preview asks, for instance after its page setup changes.
  connect(preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { PaintGridPages(*printer, *this); });
  m_pPreview = preview;
  preview->show();
}

}  // namespace wirelens
