// The grid draws plain cells itself (a live capture repaints them many times a
// second); the picture must be the one the style's own path gives.
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "views/CHTTPGrid.h"
#include "views/CTrafficModel.h"
#include "views/GridCellDelegate.h"

namespace wirelens {
namespace {

// The same cell options (numbers whole or "###", elided text), drawn by the style.
struct StylePathDelegate : CGridCellDelegate {
  using CGridCellDelegate::CGridCellDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
  }
};

int DifferentPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  }
  return count;
}

TEST(GridCellPaint, PlainCellsLookAsTheStyleDrawsThem) {
  gridtest::CTableFixture f;
  const int32_t bold = f.table.AddFont("bold");
  for (int i = 1; i <= 12; ++i) {
    CHTTPItem* item = f.AddFrom(i, i % 2 ? "curl" : "a-program-name-much-too-long-for-its-column",
                                i % 3 ? "example.test/" + std::to_string(i)
                                      : "example.test/a/very/long/path/that/the/column/cannot/hold?q=" + std::to_string(i),
                                i * 104729);
    if (i % 4 == 0) f.table.SetCellTextColour(item->m_hRow, COL_RESPONSE_CONTENT_SIZE, 0x0000FF);  // red
    if (i % 5 == 0) f.table.SetCellFontIndex(item->m_hRow, COL_RESPONSE_CONTENT_SIZE, bold);
  }
  CTrafficModel model(f.table);
  model.Flush();
  CHTTPGrid grid;
  grid.SetUpGrid([] {}, true, false);
  grid.setModel(&model);
  grid.setColumnWidth(COL_RESPONSE_CONTENT_SIZE, 30);  // some numbers become "###"
  grid.resize(900, 400);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  grid.FocusRow(2);  // a selected row goes through the style either way

  const QImage direct = grid.viewport()->grab().toImage();
  auto* delegate = new StylePathDelegate(&grid);
  grid.setItemDelegate(delegate);
  const QImage styled = grid.viewport()->grab().toImage();
  EXPECT_EQ(DifferentPixels(direct, styled), 0);
}

TEST(GridCellPaint, OnlyPlainTextCellsTakeTheDirectPath) {
  QStyleOptionViewItem plain;
  plain.state = QStyle::State_Enabled | QStyle::State_Active;
  plain.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::Alternate;
  EXPECT_TRUE(CGridCellDelegate::IsPlainCell(plain));
  struct Case {
    QStyle::State state;
    QStyleOptionViewItem::ViewItemFeatures features;
  };
  const Case styled[] = {
      {QStyle::State_Selected, {}},
      {QStyle::State_HasFocus, {}},
      {{}, QStyleOptionViewItem::HasDecoration},  // the lock of HTTPS rows
      {{}, QStyleOptionViewItem::HasCheckIndicator},
      {{}, QStyleOptionViewItem::WrapText},
  };
  for (const Case& c : styled) {
    QStyleOptionViewItem option = plain;
    option.state |= c.state;
    option.features |= c.features;
    EXPECT_FALSE(CGridCellDelegate::IsPlainCell(option));
  }
}

}  // namespace
}  // namespace wirelens
