// How the traffic grid's columns fit their text on this platform: widths
// given for a small reference UI font are scaled to the font in use, and
// number cells are never cut into a shorter number.
#pragma once

#include <QStyledItemDelegate>

class QFont;

namespace wirelens {

// Average width of a-z and A-Z in the reference font (8-point dialog font at
// 96 dpi), the measure its column widths were chosen with.
inline constexpr double kReferenceAverageCharWidth = 6.0;

// The same measure in font, over the reference's.
double FontScaleToReference(const QFont& font);
int ScaledColumnWidth(int referenceWidth, double scale);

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
