#include "views/CTrafficModel.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

#include "views/TextCodec.h"

namespace wirelens {
namespace {

// Colours come as 0x00BBGGRR.
QColor ColourFromRgbWord(int32_t colour) {
  const auto c = static_cast<uint32_t>(colour);
  return QColor(static_cast<int>(c & 0xFFu), static_cast<int>((c >> 8) & 0xFFu), static_cast<int>((c >> 16) & 0xFFu));
}

QVariant Alignment(bool centred) {
  return QVariant::fromValue(centred ? Qt::Alignment(Qt::AlignCenter) : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
}

}  // namespace

CTrafficModel::CTrafficModel(CTrafficTable& table, QObject* parent) : QAbstractTableModel(parent), m_table(table) {
  m_boldFont.setBold(true);
  m_nShown = static_cast<int>(table.RowCount());
  m_flushTimer.setSingleShot(true);
  m_flushTimer.setInterval(kFlushDelayMs);
  connect(&m_flushTimer, &QTimer::timeout, this, &CTrafficModel::Flush);
  m_table.SetObserver(this);
}

CTrafficModel::~CTrafficModel() { m_table.SetObserver(nullptr); }

int CTrafficModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_nShown; }

int CTrafficModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : GRID_COLUMN_COUNT; }

// While a removal is being signalled the view still counts the removed row.
HROW CTrafficModel::RowAt(int position) const {
  if (position < 0 || position >= m_nShown) return kNoRow;
  if (m_nGhost < 0 || position < m_nGhost) return m_table.RowAt(static_cast<std::size_t>(position));
  if (position == m_nGhost) return kNoRow;
  return m_table.RowAt(static_cast<std::size_t>(position - 1));
}

CHTTPItem* CTrafficModel::ItemAt(int position) const {
  HROW row = RowAt(position);
  return row == kNoRow ? nullptr : m_table.ItemOf(row);
}

QVariant CTrafficModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const HROW row = RowAt(index.row());
  const int column = index.column();
  if (row == kNoRow) return {};
  switch (role) {
    case Qt::DisplayRole: {
      std::optional<std::string> text = m_table.CellText(row, column);
      return text ? QVariant(BytesToQString(*text)) : QVariant();
    }
    case Qt::TextAlignmentRole:
      return Alignment(ColumnInfo(column).centred || m_table.IsCentred(row, column));
    case Qt::ForegroundRole: {
      const int32_t colour = m_table.CellTextColour(row, column);
      return colour == -1 ? QVariant() : QVariant(QBrush(ColourFromRgbWord(colour)));
    }
    case Qt::FontRole:
      // The frame adds one bold font; any font index means that font.
      return m_table.CellFontIndex(row, column) >= 0 ? QVariant(m_boldFont) : QVariant();
    default:
      return {};
  }
}

QVariant CTrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= GRID_COLUMN_COUNT) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole) return QString::fromLatin1(ColumnInfo(section).caption);
  if (role == Qt::TextAlignmentRole) return Alignment(ColumnInfo(section).centred);
  return {};
}

Qt::ItemFlags CTrafficModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int CTrafficModel::StoreRowCount() const { return static_cast<int>(m_table.RowCount()) + (m_nGhost >= 0 ? 1 : 0); }

bool CTrafficModel::HasPendingChanges() const { return StoreRowCount() != m_nShown || m_nDirtyBottom >= 0; }

void CTrafficModel::ScheduleFlush() {
  // Never restarted: a steady stream still flushes every few milliseconds.
  if (!m_flushTimer.isActive()) m_flushTimer.start();
}

void CTrafficModel::DiscardChanges() {
  m_flushTimer.stop();
  m_nDirtyTop = 0;
  m_nDirtyBottom = -1;
  m_nDirtyLeft = 0;
  m_nDirtyRight = -1;
}

void CTrafficModel::Flush() {
  m_flushTimer.stop();
  const int total = StoreRowCount();
  if (total > m_nShown) {
    beginInsertRows({}, m_nShown, total - 1);
    m_nShown = total;
    endInsertRows();
  }
  if (m_nDirtyBottom >= 0) {
    const int bottom = std::min(m_nDirtyBottom, m_nShown - 1);
    const int top = m_nDirtyTop, left = m_nDirtyLeft, right = m_nDirtyRight;
    DiscardChanges();
    if (top <= bottom) {
      // Text columns change only their text; the numeric ones may be restyled.
      QList<int> roles{Qt::DisplayRole};
      if (right >= COL_REQUEST_HEADER_SIZE) roles << Qt::ForegroundRole << Qt::FontRole;
      emit dataChanged(index(top, left), index(bottom, right), roles);
    }
  }
}

void CTrafficModel::RowsAppended(std::size_t, std::size_t) { ScheduleFlush(); }

void CTrafficModel::CellChanged(std::size_t position, int column) {
  const int row = static_cast<int>(position);
  if (row >= m_nShown || column < 0 || column >= GRID_COLUMN_COUNT) return;  // a queued row shows whole when inserted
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

// The store tells us after the fact; the removed row is kept as a ghost so the
// view sees consistent rows on both sides of the removal signals.
void CTrafficModel::RowRemoved(std::size_t position) {
  const int row = static_cast<int>(position);
  m_nGhost = row;
  Flush();
  beginRemoveRows({}, row, row);
  m_nGhost = -1;
  --m_nShown;
  endRemoveRows();
}

void CTrafficModel::RowsCleared() {
  beginResetModel();
  DiscardChanges();
  m_nShown = 0;
  endResetModel();
}

// A reorder made by someone else arrives after the fact, so the view gets a
// reset; our own sort() moves the persistent indexes instead.
void CTrafficModel::RowsReordered() {
  if (m_bSorting) return;
  beginResetModel();
  DiscardChanges();
  m_nShown = static_cast<int>(m_table.RowCount());
  endResetModel();
}

void CTrafficModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= GRID_COLUMN_COUNT) return;
  Flush();
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<HROW> rows;
  rows.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& index : before) rows.push_back(RowAt(index.row()));
  m_bSorting = true;
  m_table.SortBy(column, order == Qt::AscendingOrder);
  m_bSorting = false;
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    std::optional<std::size_t> position = m_table.PositionOf(rows[static_cast<std::size_t>(i)]);
    after << (position ? index(static_cast<int>(*position), before[i].column()) : QModelIndex());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace wirelens
