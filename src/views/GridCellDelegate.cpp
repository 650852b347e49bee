/*
 * Paints the traffic grid's cells. initStyleOption turns off elision for number cells and shows
 * kTooNarrow when the value does not fit, so a number is never cut short. paint draws plain cells
 * directly: the style's panel, then DrawCellText with one QTextLayout. Selected, focused, editing,
 * decorated and wrapping cells go through QStyledItemDelegate::paint instead. DrawCellText copies
 * the style's colour group, margin and alignment, so both paths look alike.
 */
#include "views/GridCellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>
#include <QStyle>

#include "capture/CTrafficTable.h"
#include "views/CTrafficModel.h"

namespace wirelens {

void CGridCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const int column = index.column();
  if (column < 0 || column >= GRID_COLUMN_COUNT || ColumnInfo(column).kind == CellKind::Text) return;
  const auto* traffic = qobject_cast<const CTrafficModel*>(index.model());
  // Empty cells and group header rows keep the usual elision.
  if (option->text.isEmpty() || (traffic && traffic->IsGroupRow(index.row()))) return;
  option->textElideMode = Qt::ElideNone;
  const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
  const int room = option->rect.width() - 2 * margin;
  // With a margin of 3 in a 60 px cell, room is 54; a value 58 px wide becomes "###".
  if (option->fontMetrics.horizontalAdvance(option->text) > room) option->text = QString::fromLatin1(kTooNarrow);
}

bool CGridCellDelegate::IsPlainCell(const QStyleOptionViewItem& option) {
  constexpr auto kStyled = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing;
  constexpr auto kExtras = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator |
                           QStyleOptionViewItem::WrapText;
  // A cell is plain only when none of these state bits or features is set.
  return !(option.state & kStyled) && !(option.features & kExtras);
}

namespace {

// One line laid out at the width the style gives it (its own layout, so the
// style's alignment and clipping apply); returns the natural width.
qreal LayOutLine(QTextLayout& layout, int width) {
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
  }
  layout.endLayout();
  return line.isValid() ? line.naturalTextWidth() : 0;
}

// The cell's text with the colour group, margins, alignment and elision of
// the style's own path, shaped once (twice when it must be elided).
void DrawCellText(QPainter* painter, const QStyleOptionViewItem& cell, const QStyle* style) {
  const QWidget* widget = cell.widget;
  QPalette::ColorGroup group = (cell.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  // An enabled cell in a window that is not active uses the Inactive group, as the style does.
  if (group == QPalette::Normal && !(cell.state & QStyle::State_Active)) group = QPalette::Inactive;
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QRect room = cell.rect.adjusted(margin, 0, -margin, 0);
  QTextOption textOption;
  textOption.setWrapMode(QTextOption::ManualWrap);
  textOption.setTextDirection(cell.direction);
  textOption.setAlignment(QStyle::visualAlignment(cell.direction, cell.displayAlignment));
  QTextLayout layout(cell.text, cell.font);
  layout.setTextOption(textOption);
  qreal width = LayOutLine(layout, room.width());
  // The size is taken from the full text and is used only for vertical placement through
  // box.top().
  const QSize size = layout.boundingRect().size().toSize();
  // Number cells arrive with ElideNone, so they are never shortened here, only clipped below.
  if (width > room.width() && cell.textElideMode != Qt::ElideNone) {
    layout.setText(cell.fontMetrics.elidedText(cell.text, cell.textElideMode, room.width()));
    width = LayOutLine(layout, room.width());
  }
  const QRect box = QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment, size, room);
  const bool overflows = width > room.width();  // a number too wide is cut at the cell, as the style does
  if (overflows) {
    painter->save();
    painter->setClipRect(cell.rect);
  }
  painter->setPen(cell.palette.color(group, QPalette::Text));
  // Horizontal alignment comes from the text option within the line width, so the layout starts at
  // the room's left edge.
  layout.draw(painter, QPointF(room.x(), box.top()));
  if (overflows) painter->restore();
}

}  // namespace

void CGridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  if (!IsPlainCell(cell)) {
    // Gets the untouched option, because the base paint runs initStyleOption itself.
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
  // Background first, then the text over it.
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, cell.widget);
  if (!cell.text.isEmpty()) DrawCellText(painter, cell, style);
}

}  // namespace wirelens
