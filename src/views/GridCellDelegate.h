// How the traffic grid's cells fit their text: number cells are never cut
// into a shorter number.
#pragma once

#include <QStyledItemDelegate>

namespace wirelens {

// Number columns draw their value whole, or "###" when the column is too
// narrow for it; text columns elide as usual.
//
// A live capture repaints every visible cell many times a second, so a plain
// cell (text only, not selected, no focus frame, no icon) is drawn directly:
// the style's background, then its text, shaped once or twice. The style's
// own path lays the text out four or five times per cell. The rest goes
// through the style.
class CGridCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr const char* kTooNarrow = "###";

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Whether the cell takes the direct path (option already initialised).
  static bool IsPlainCell(const QStyleOptionViewItem& option);

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace wirelens
