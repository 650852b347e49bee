#include "views/CTrafficModel.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <utility>

#include "views/HttpsLock.h"
#include "views/TextCodec.h"

namespace wirelens {
namespace {

// Colours come as 0x00BBGGRR.
QColor ColourFromRgbWord(int32_t colour) {
  const auto c = static_cast<uint32_t>(colour);
  return QColor(static_cast<int>(c & 0xFFu), static_cast<int>((c >> 8) & 0xFFu), static_cast<int>((c >> 16) & 0xFFu));
}

// Numbers read right-aligned so their digits line up; "#" is centred.
QVariant Alignment(int column, bool centred) {
  if (centred) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
  const bool number = ColumnInfo(column).kind != CellKind::Text;
  return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
}

}  // namespace

CTrafficModel::CTrafficModel(CTrafficTable& table, QObject* parent) : QAbstractTableModel(parent), m_table(table) {
  m_boldFont.setBold(true);
  m_flushTimer.setSingleShot(true);
  connect(&m_flushTimer, &QTimer::timeout, this, &CTrafficModel::Flush);
  m_table.SetObserver(this);
  m_bSorting = true;  // the view is not there yet
  m_table.PlaceAllRows();
  m_bSorting = false;
  TakeSnapshot();
}

CTrafficModel::~CTrafficModel() { m_table.SetObserver(nullptr); }

int CTrafficModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_nShown + GroupCount(); }

int CTrafficModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : GRID_COLUMN_COUNT; }

// The group whose header is at or above the view row: headers sit at
// start + index, which grows with the index.
int CTrafficModel::GroupOfViewRow(int viewRow) const {
  int low = 0, high = GroupCount();
  while (low < high) {
    const int mid = (low + high) / 2;
    if (static_cast<int>(m_arrGroupStarts[static_cast<std::size_t>(mid)]) + mid <= viewRow) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low - 1;
}

int CTrafficModel::PositionAtViewRow(int viewRow) const {
  if (viewRow < 0 || viewRow >= rowCount()) return -1;
  if (!m_bGrouped) return viewRow;
  const int group = GroupOfViewRow(viewRow);
  const int header = static_cast<int>(m_arrGroupStarts[static_cast<std::size_t>(group)]) + group;
  return viewRow == header ? -1 : viewRow - group - 1;
}

int CTrafficModel::ViewRowAtPosition(std::size_t position) const {
  if (position >= static_cast<std::size_t>(m_nShown)) return -1;
  if (!m_bGrouped) return static_cast<int>(position);
  const auto after = std::upper_bound(m_arrGroupStarts.begin(), m_arrGroupStarts.end(), position);
  return static_cast<int>(position) + static_cast<int>(after - m_arrGroupStarts.begin());
}

int CTrafficModel::ViewRowOf(HROW row) const {
  std::optional<std::size_t> position = m_table.PositionOf(row);
  return position ? ViewRowAtPosition(*position) : -1;
}

bool CTrafficModel::IsGroupRow(int viewRow) const {
  return m_bGrouped && viewRow >= 0 && viewRow < rowCount() && PositionAtViewRow(viewRow) < 0;
}

HROW CTrafficModel::RowAt(int position) const {
  const int stored = PositionAtViewRow(position);
  return stored < 0 ? kNoRow : m_table.RowAt(static_cast<std::size_t>(stored));
}

CHTTPItem* CTrafficModel::ItemAt(int position) const {
  HROW row = RowAt(position);
  return row == kNoRow ? nullptr : m_table.ItemOf(row);
}

QVariant CTrafficModel::GroupData(int viewRow, int column, int role) const {
  if (role == Qt::FontRole) return m_boldFont;
  if (role != Qt::DisplayRole || column != 0) return {};
  const int group = GroupOfViewRow(viewRow);
  const auto g = static_cast<std::size_t>(group);
  const uint32_t start = m_arrGroupStarts[g];
  const uint32_t end = g + 1 < m_arrGroupStarts.size() ? m_arrGroupStarts[g + 1] : static_cast<uint32_t>(m_nShown);
  const std::string_view key = m_table.GroupKey(m_table.RowAt(start));
  const QString name = key.empty() ? QStringLiteral("(empty)") : BytesToQString(key);
  return QStringLiteral("%1 (%2)").arg(name).arg(end - start);
}

QVariant CTrafficModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const int column = index.column();
  if (IsGroupRow(index.row())) return GroupData(index.row(), column, role);
  const HROW row = RowAt(index.row());
  if (row == kNoRow) return {};
  switch (role) {
    case Qt::DisplayRole: {
      std::optional<std::string> text = m_table.CellText(row, column);
      return text ? QVariant(BytesToQString(*text)) : QVariant();
    }
    case Qt::TextAlignmentRole:
      return Alignment(column, ColumnInfo(column).centred || m_table.IsCentred(row, column));
    case Qt::ForegroundRole: {
      const int32_t colour = m_table.CellTextColour(row, column);
      return colour == -1 ? QVariant() : QVariant(QBrush(ColourFromRgbWord(colour)));
    }
    case Qt::FontRole:
      // The frame adds one bold font; any font index means that font.
      return m_table.CellFontIndex(row, column) >= 0 ? QVariant(m_boldFont) : QVariant();
    case Qt::DecorationRole: {
      if (column != COL_URL) return {};
      const CHTTPItem* item = m_table.ItemOf(row);
      return item && item->IsHttps() ? QVariant(HttpsLockIcon()) : QVariant();
    }
    default:
      return {};
  }
}

QVariant CTrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= GRID_COLUMN_COUNT) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  // The tooltip gives the caption whole when the column is too narrow for it.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return QString::fromLatin1(ColumnInfo(section).caption);
  // Captions read from the left and wrap: a right-aligned caption too long
  // for its column would lose its first words.
  if (role == Qt::TextAlignmentRole && ColumnInfo(section).centred) return Alignment(section, true);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap));
  return {};
}

Qt::ItemFlags CTrafficModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (IsGroupRow(index.row())) return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool CTrafficModel::HasPendingChanges() const {
  return m_table.PlacedCount() != m_table.RowCount() || m_table.HasDisplacedRows() || m_bGroupsStale || m_nDirtyBottom >= 0;
}

void CTrafficModel::ScheduleFlush() {
  // Never restarted: a steady stream still flushes every few milliseconds.
  if (m_flushTimer.isActive()) return;
  const bool streaming = m_sinceDelivery.isValid() && m_sinceDelivery.elapsed() < 2 * kStreamFlushDelayMs;
  m_flushTimer.start(streaming ? kStreamFlushDelayMs : kFlushDelayMs);
}

void CTrafficModel::DiscardChanges() {
  m_flushTimer.stop();
  m_nDirtyTop = 0;
  m_nDirtyBottom = -1;
  m_nDirtyLeft = 0;
  m_nDirtyRight = -1;
}

void CTrafficModel::EmitChangedCells() {
  if (m_nDirtyBottom < 0) return;
  const int bottom = std::min(m_nDirtyBottom, rowCount() - 1);
  const int top = m_nDirtyTop, left = m_nDirtyLeft, right = m_nDirtyRight;
  m_nDirtyTop = 0;
  m_nDirtyBottom = -1;
  m_nDirtyLeft = 0;
  m_nDirtyRight = -1;
  if (top > bottom) return;
  // Text columns change only their text; the numeric ones may be restyled.
  QList<int> roles{Qt::DisplayRole};
  if (right >= COL_REQUEST_HEADER_SIZE) roles << Qt::ForegroundRole << Qt::FontRole;
  emit dataChanged(index(top, left), index(bottom, right), roles);
}

void CTrafficModel::Flush() {
  DeliverChanges();
  emit flushed();
}

void CTrafficModel::DeliverChanges() {
  m_flushTimer.stop();
  m_nMovesTold = 0;
  if (HasPendingChanges()) m_sinceDelivery.start();
  if (m_bGrouped || m_table.GroupColumn() >= 0) {
    if (m_bGroupsStale || m_table.PlacedCount() != m_table.RowCount() || m_table.HasDisplacedRows() ||
        m_bGrouped != (m_table.GroupColumn() >= 0)) {
      Regroup();
    } else {
      EmitChangedCells();
    }
    return;
  }
  EmitChangedCells();
  PlaceWaitingRows();
}

// Unsorted, the new rows are one insert at the end. Sorted, a few new rows
// are inserted where they go (one insert per place); more, or rows whose key
// changed, are shown at the end and then put in place in one layout change.
void CTrafficModel::PlaceWaitingRows() {
  const std::size_t tail = m_table.RowCount() - m_table.PlacedCount();
  if (m_table.IsOrdered() && !m_table.HasDisplacedRows() && tail <= CTrafficTable::kPlaceOneByOne) {
    m_table.PlaceAllRows();
    return;
  }
  if (tail > 0) {
    beginInsertRows({}, m_nShown, m_nShown + static_cast<int>(tail) - 1);
    m_nShown += static_cast<int>(tail);
    if (!m_table.IsOrdered()) m_table.PlaceAllRows();
    endInsertRows();
  }
  if (m_table.IsOrdered()) ReorderKeepingRows([this] { m_table.PlaceAllRows(); });
}

void CTrafficModel::TakeSnapshot() {
  m_bGrouped = m_table.GroupColumn() >= 0;
  m_arrGroupStarts = m_table.GroupStarts();
  m_nShown = static_cast<int>(m_table.PlacedCount());
  m_bGroupsStale = false;
}

// The groups changed: headers come and go and counts change, so the view
// starts over. The grid puts its focus back on the same item.
void CTrafficModel::Regroup() {
  beginResetModel();
  DiscardChanges();
  m_bSorting = true;
  m_table.PlaceAllRows();
  m_bSorting = false;
  TakeSnapshot();
  endResetModel();
}

void CTrafficModel::RowsAppended(std::size_t, std::size_t) { ScheduleFlush(); }

void CTrafficModel::CellChanged(std::size_t position, int column) {
  const int row = ViewRowAtPosition(position);
  if (row < 0 || m_bGroupsStale || column < 0 || column >= GRID_COLUMN_COUNT) return;  // a queued row shows whole when inserted
  if (m_nDirtyBottom < 0) {
    m_nDirtyTop = m_nDirtyBottom = row;
    m_nDirtyLeft = m_nDirtyRight = column;
  } else {
    m_nDirtyTop = std::min(m_nDirtyTop, row);
    m_nDirtyBottom = std::max(m_nDirtyBottom, row);
    m_nDirtyLeft = std::min(m_nDirtyLeft, column);
    m_nDirtyRight = std::max(m_nDirtyRight, column);
  }
  ScheduleFlush();
}

// The store tells us before and after, so the view sees consistent rows on
// both sides of the removal signals.
void CTrafficModel::RowAboutToBeRemoved(std::size_t position) {
  m_bRemoveSignalled = false;
  if (m_bGrouped) return;
  const HROW removed = m_table.RowAt(position);
  DeliverChanges();  // queued rows first, so the view matches the store on both sides
  const int row = ViewRowOf(removed);
  if (row < 0) return;
  beginRemoveRows({}, row, row);
  m_bRemoveSignalled = true;
}

void CTrafficModel::RowRemoved(std::size_t) {
  if (m_bGrouped) {
    m_bGroupsStale = true;
    ScheduleFlush();
    return;
  }
  if (!m_bRemoveSignalled) return;
  m_bRemoveSignalled = false;
  --m_nShown;
  endRemoveRows();
}

void CTrafficModel::RowsCleared() {
  beginResetModel();
  DiscardChanges();
  TakeSnapshot();
  endResetModel();
}

// A reorder made by someone else arrives after the fact, so the view gets a
// reset; our own sorts move the persistent indexes instead.
void CTrafficModel::RowsReordered() {
  if (m_bSorting) return;
  beginResetModel();
  DiscardChanges();
  TakeSnapshot();
  endResetModel();
}

bool CTrafficModel::DefersMoves() const { return m_bGrouped || m_nMovesTold >= kMovesTold; }

void CTrafficModel::RowAboutToMove(std::size_t from, std::size_t to) {
  m_bMoveSignalled = false;
  if (m_bSorting || m_bGrouped || from == to) return;
  const int first = static_cast<int>(from), target = static_cast<int>(to);
  EmitChangedCells();
  beginMoveRows({}, first, first, {}, target > first ? target + 1 : target);
  m_bMoveSignalled = true;
  ++m_nMovesTold;
}

void CTrafficModel::RowMoved(std::size_t, std::size_t) {
  if (m_bSorting) return;
  if (m_bGrouped) {
    m_bGroupsStale = true;
    ScheduleFlush();
    return;
  }
  if (std::exchange(m_bMoveSignalled, false)) endMoveRows();
}

void CTrafficModel::RowsAboutToBePlaced(std::size_t first, std::size_t last) {
  if (m_bSorting || m_bGrouped) return;
  beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
}

void CTrafficModel::RowsPlaced(std::size_t first, std::size_t last) {
  if (m_bSorting || m_bGrouped) return;
  m_nShown += static_cast<int>(last - first + 1);
  endInsertRows();
}

template <typename Change>
void CTrafficModel::ReorderKeepingRows(Change change) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<HROW> rows;
  rows.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& index : before) rows.push_back(RowAt(index.row()));
  m_bSorting = true;
  change();
  m_bSorting = false;
  TakeSnapshot();
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    const HROW row = rows[static_cast<std::size_t>(i)];
    const int viewRow = row == kNoRow ? -1 : ViewRowOf(row);
    after << (viewRow >= 0 ? index(viewRow, before[i].column()) : QModelIndex());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Sorting inside groups keeps every group's rows and size, so even a grouped
// view keeps its rows through a layout change.
void CTrafficModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= GRID_COLUMN_COUNT) return;
  Flush();
  ReorderKeepingRows([&] { m_table.SortBy(column, order == Qt::AscendingOrder); });
}

bool CTrafficModel::GroupBy(int column, bool byHost) {
  if (column >= 0 && (column >= GRID_COLUMN_COUNT || !ColumnInfo(column).groupable)) return false;
  Flush();
  beginResetModel();
  DiscardChanges();
  m_bSorting = true;
  m_table.GroupBy(column, byHost);
  m_bSorting = false;
  TakeSnapshot();
  endResetModel();
  return true;
}

}  // namespace wirelens
