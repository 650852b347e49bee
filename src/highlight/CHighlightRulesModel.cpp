/*
 * Holds the dialog's rule rows in a vector and presents them to a Qt view. data() turns each row
 * into display text, edit values, a colour swatch, a check state and right alignment for the two
 * value columns. setData() sends edits through SetCell, which maps list indices outside their
 * entries to -1, parses value text and refuses invalid colours. AppendRow, RemoveRow and MoveRow
 * wrap each vector change in Qt's begin/end notifications so attached views stay in step. Colours
 * stay packed as 0x00BBGGRR in the rows and are converted only at the model's edges.
 */
#include "highlight/CHighlightRulesModel.h"

namespace wirelens {
namespace {

// Indexed by the Column enum, so it must list ColCount captions in enum order; headerData bounds
// the section by ColCount before indexing.
constexpr const char* kCaptions[] = {"Column", "Expression", "Value #1", "Value #2", "Color", "Bold"};

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Non-integer variants, negatives and indices at or past entries all become -1 (no entry); with
// four expressions, 3 stays 3 and 4 gives -1.
int32_t EntryIndex(const QVariant& value, std::size_t entries) {
  bool ok = false;
  const int index = value.toInt(&ok);
  return ok && index >= 0 && static_cast<std::size_t>(index) < entries ? index : -1;
}

}  // namespace

CHighlightRulesModel::CHighlightRulesModel(QObject* parent) : QAbstractTableModel(parent) {}

int CHighlightRulesModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: any valid parent has no child rows.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CHighlightRulesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColCount; }

QVariant CHighlightRulesModel::data(const QModelIndex& index, int role) const {
  // rowCount() with its default parent is the row total, so any row past the vector is refused
  // before indexing.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const HighlightRuleRow& row = m_rows[static_cast<std::size_t>(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole: return DisplayText(row, column);
    // Combo cells give the entry index the delegate's list selects, the colour cell a QColor, and
    // value cells the same three-decimal text they display, which the delegate compares against to
    // tell whether the user changed it.
    case Qt::EditRole:
      if (column == ColColumn) return row.column;
      if (column == ColExpression) return row.expression;
      if (column == ColColor) return ToQColor(row.color);
      return DisplayText(row, column);
    case Qt::DecorationRole: return column == ColColor ? QVariant(ToQColor(row.color)) : QVariant();
    // Bold has a check state and no text, since DisplayText returns an empty variant for the
    // colour and Bold columns.
    case Qt::CheckStateRole: return column == ColBold ? QVariant(row.bold ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::TextAlignmentRole:
      return column == ColValue1 || column == ColValue2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default: return {};
  }
}

QVariant CHighlightRulesModel::DisplayText(const HighlightRuleRow& row, int column) const {
  switch (column) {
    case ColColumn: return ToQString(EntryCaption(row.column, false));
    case ColExpression: return ToQString(EntryCaption(row.expression, true));
    case ColValue1: return ToQString(FormatThreshold(row.value1));
    case ColValue2: return ToQString(FormatThreshold(row.value2));
    default: return {};
  }
}

bool CHighlightRulesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount()) return false;
  HighlightRuleRow& row = m_rows[static_cast<std::size_t>(index.row())];
  // Only two writes are accepted: a check state on Bold, and EditRole on other columns; EditRole
  // on Bold reaches SetCell's default and fails.
  const bool boldCheck = index.column() == ColBold && role == Qt::CheckStateRole;
  if (!boldCheck && role != Qt::EditRole) return false;
  if (boldCheck) {
    // Any state other than Checked, partial included, clears bold.
    row.bold = value.value<Qt::CheckState>() == Qt::Checked;
  } else if (!SetCell(row, index.column(), value)) {
    return false;
  }
  // Only the one edited cell is reported changed; a failed SetCell returns before this, so no
  // signal is sent.
  emit dataChanged(index, index);
  return true;
}

bool CHighlightRulesModel::SetCell(HighlightRuleRow& row, int column, const QVariant& value) {
  switch (column) {
    case ColColumn: row.column = EntryIndex(value, HIGHLIGHT_COLUMN_CAPTIONS.size()); return true;
    case ColExpression: row.expression = EntryIndex(value, HIGHLIGHT_EXPRESSION_CAPTIONS.size()); return true;
    // Text that does not parse stores an empty value, so "abc" leaves the cell blank while "1,5"
    // stores 1.5.
    case ColValue1: row.value1 = ParseThreshold(value.toString().toStdString()); return true;
    case ColValue2: row.value2 = ParseThreshold(value.toString().toStdString()); return true;
    case ColColor:
      // An invalid colour leaves the row untouched and setData returns false.
      if (!value.value<QColor>().isValid()) return false;
      row.color = FromQColor(value.value<QColor>());
      return true;
    default: return false;
  }
}

QVariant CHighlightRulesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColCount) return {};
  return QString::fromLatin1(kCaptions[section]);
}

Qt::ItemFlags CHighlightRulesModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Bold is checkable but not editable; every other column, the colour cell included, is editable
  // so the delegate is asked for an editor.
  return base | (index.column() == ColBold ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

int CHighlightRulesModel::AppendRow(const HighlightRuleRow& row) {
  // The new row lands at the old count: with 3 rows it goes to position 3.
  const int position = rowCount();
  beginInsertRows({}, position, position);
  m_rows.push_back(row);
  endInsertRows();
  return position;
}

void CHighlightRulesModel::RemoveRow(int position) {
  // Positions outside the rows are ignored without any notification.
  if (position < 0 || position >= rowCount()) return;
  beginRemoveRows({}, position, position);
  m_rows.erase(m_rows.begin() + position);
  endRemoveRows();
}

bool CHighlightRulesModel::MoveRow(int from, int to) {
  // Moving a row onto itself returns false and sends no move notification.
  if (from == to || from < 0 || to < 0 || from >= rowCount() || to >= rowCount()) return false;
  // Qt counts the destination before the move: one further when moving down.
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
  // Erasing at from and inserting at to leaves the row at index to, matching the destination Qt
  // was told; from 1 to 2 passes 3 above, from 2 to 1 passes 1.
  MoveHighlightRuleRow(m_rows, from, to);
  endMoveRows();
  return true;
}

QColor CHighlightRulesModel::ToQColor(uint32_t color) {
  // The low byte is red, the next green, the third blue; 0x00332211 gives red 0x11, green 0x22,
  // blue 0x33, and the top byte is ignored.
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
}

// Alpha is dropped and the top byte is always 0.
uint32_t CHighlightRulesModel::FromQColor(const QColor& color) {
  return static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8 |
         static_cast<uint32_t>(color.blue()) << 16;
}

}  // namespace wirelens
