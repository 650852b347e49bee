#include "views/GridColumns.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QStyle>

#include <cmath>

#include "capture/CTrafficTable.h"
#include "views/CTrafficModel.h"

namespace wirelens {

double FontScaleToReference(const QFont& font) {
  static const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const double average = QFontMetricsF(font).horizontalAdvance(kLetters) / kLetters.size();
  return average > 0 ? average / kReferenceAverageCharWidth : 1.0;
}

int ScaledColumnWidth(int referenceWidth, double scale) {
  return static_cast<int>(std::lround(referenceWidth * std::max(scale, 1.0)));
}

void CGridCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const int column = index.column();
  if (column < 0 || column >= GRID_COLUMN_COUNT || ColumnInfo(column).kind == CellKind::Text) return;
  const auto* traffic = qobject_cast<const CTrafficModel*>(index.model());
  if (option->text.isEmpty() || (traffic && traffic->IsGroupRow(index.row()))) return;
  option->textElideMode = Qt::ElideNone;
  const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
  const int room = option->rect.width() - 2 * margin;
  if (option->fontMetrics.horizontalAdvance(option->text) > room) option->text = QString::fromLatin1(kTooNarrow);
}

}  // namespace wirelens
