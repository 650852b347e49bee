/*
 * Tests of CHTTPGrid, a table view over a CTrafficModel on a fixture table, checked through its
 * widget state, its signals and real mouse and keyboard input. They cover the column set-up, focus
 * reports through the callback given to SetUpGrid, sorting by a header click, focusing or
 * scrolling to rows still queued in the model, grouping from the header menu, saving and restoring
 * the column layout, the Full URL column taking spare width, blank painting of an empty grid, and
 * printing. Tests that click, type or measure geometry first show the grid and wait until it is
 * exposed. The model is always attached after SetUpGrid.
 */
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QStyleOptionViewItem>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "views/CHTTPGrid.h"
#include "views/CTrafficModel.h"
#include "views/GridCellDelegate.h"
#include "views/GridColumns.h"
#include "views/GridPrint.h"

namespace wirelens {
namespace {

using gridtest::CTableFixture;

// Members are destroyed in reverse order, so the grid goes before the model it shows, and the
// model before the table it reads.
class GridView : public ::testing::Test {
 protected:
  GridView() : model(f.table) {
    // The callback counts every focus report for the focus tests. GridFit passes the flags the
    // other way round and gets editable cells with columns fitted to the width.
    grid.SetUpGrid([this] { ++focusChanges; }, true, false);
    grid.setModel(&model);
    grid.resize(800, 400);
  }
  // Sizes scattered by the multiplier let a sort by size reorder the rows. The Flush makes them
  // visible at once.
  void Fill(int rows) {
    for (int i = 1; i <= rows; ++i) f.AddExchange(i, "u", (i * 7919) % 1000);
    model.Flush();
  }

  CTableFixture f;
  CTrafficModel model;
  CHTTPGrid grid;
  int focusChanges = 0;
};

// Every shown column gets its reference width scaled by the font factor, never less than the
// reference. Hidden columns are skipped because Protocol starts hidden.
TEST_F(GridView, ColumnsTakeTheirScaledWidthsAndNothingIsEditable) {
  const double scale = FontScaleToReference(grid.font());
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c) {
    if (grid.isColumnHidden(c)) continue;
    EXPECT_EQ(grid.columnWidth(c), ScaledColumnWidth(ColumnInfo(c).width, scale)) << c;
    EXPECT_GE(grid.columnWidth(c), ColumnInfo(c).width) << c;
  }
  EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(grid.isSortingEnabled());
  EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grid.textElideMode(), Qt::ElideRight);
  EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

TEST_F(GridView, FocusChangesAreReportedFromFocusRowAndKeyboard) {
  Fill(10);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  grid.setFocus();
  // Showing and focusing the grid may report focus, so the counter is reset to count only the
  // calls below.
  focusChanges = 0;

  grid.FocusRow(3);
  EXPECT_EQ(focusChanges, 1);
  EXPECT_EQ(grid.FocusedPosition(), 3);
  EXPECT_EQ(grid.currentIndex().column(), 0);
  EXPECT_EQ(grid.selectionModel()->selectedRows(), QModelIndexList{model.index(3, 0)});
  grid.FocusRow(3);  // unchanged focus still notifies
  EXPECT_EQ(focusChanges, 2);

  // Keyboard moves report focus as well, one call per key.
  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_EQ(grid.FocusedPosition(), 4);
  EXPECT_EQ(focusChanges, 3);
  // Ctrl+End moves to the last of the 10 rows, position 9.
  QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid.FocusedPosition(), 9);
  EXPECT_EQ(focusChanges, 4);

  grid.FocusRow(42);  // outside the rows
  EXPECT_EQ(grid.FocusedPosition(), 9);
  grid.ClearFocus();
  EXPECT_EQ(grid.FocusedPosition(), -1);
  EXPECT_TRUE(grid.selectionModel()->selectedRows().isEmpty());
}

// Row 4 is added after the Flush and is still queued. Position 3 can only hold the "late" item if
// FocusRow brings the queued row into the view.
TEST_F(GridView, FocusRowReachesARowStillQueuedInTheModel) {
  Fill(3);
  f.AddExchange(4, "late", 1);
  grid.FocusRow(3);
  EXPECT_EQ(grid.FocusedPosition(), 3);
  EXPECT_EQ(model.ItemAt(grid.FocusedPosition())->m_strUser.str(), "late");
}

TEST_F(GridView, HeaderClickSortsAndTheFocusedItemStaysFocused) {
  Fill(50);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  grid.FocusRow(17);
  const CHTTPItem* focused = model.ItemAt(17);
  focusChanges = 0;

  QHeaderView* header = grid.horizontalHeader();
  const int column = COL_RESPONSE_CONTENT_SIZE;
  // The centre of the section in header-viewport coordinates, away from the dividers, so the click
  // sorts rather than resizes.
  const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
  ASSERT_EQ(header->sortIndicatorSection(), column);

  int previous = -1;
  for (int p = 0; p < model.rowCount(); ++p) {
    const CHTTPItem* item = model.ItemAt(p);
    const int size = item->m_nResponseContentSize;
    // Whichever order the first click picks is accepted. In descending order the first row has no
    // previous value to compare with.
    EXPECT_TRUE(header->sortIndicatorOrder() == Qt::AscendingOrder ? size >= previous : previous < 0 || size <= previous);
    previous = size;
    // The cell text must match the item at the same view row, so the model maps sorted rows to the
    // right items.
    EXPECT_EQ(model.index(p, COL_URL).data().toString().toStdString(), item->m_strUrl.str());
  }
  ASSERT_GE(grid.FocusedPosition(), 0);
  EXPECT_EQ(model.ItemAt(grid.FocusedPosition()), focused);
  EXPECT_EQ(grid.selectionModel()->selectedRows(), QModelIndexList{model.index(grid.FocusedPosition(), 0)});
}

// BringRowIntoView on a row that is still queued must not force a Flush. It waits for the model's
// own insertion and then scrolls to the row.
TEST_F(GridView, BringRowIntoViewWaitsForAQueuedRow) {
  Fill(10);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  for (int i = 11; i <= 300; ++i) f.AddExchange(i, "u", i);
  grid.BringRowIntoView(299);
  EXPECT_EQ(model.rowCount(), 10);  // not forced out early
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  // Waiting on rowsInserted runs the event loop until the model delivers the queued rows.
  // processEvents then lets the grid carry out the pending scroll.
  ASSERT_TRUE(inserted.wait());
  QCoreApplication::processEvents();
  EXPECT_EQ(model.rowCount(), 300);
  EXPECT_TRUE(grid.viewport()->rect().contains(grid.visualRect(model.index(299, 0)).center()));
  // Scrolling to a row leaves the horizontal position at the left edge.
  EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
  // 1000 is past the 300 rows, so the call is ignored.
  grid.BringRowIntoView(1000);  // outside: nothing
  grid.BringRowIntoView(0);
  EXPECT_TRUE(grid.viewport()->rect().contains(grid.visualRect(model.index(0, 0)).center()));
}

// Numbers are shown whole or not at all: a column too narrow for 110500 shows kTooNarrow instead
// of cut digits. Text keeps its full string and only elides when drawn.
TEST_F(GridView, NumbersShowWholeAndCaptionsHaveTooltips) {
  f.AddExchange(1, "u", 110500);
  model.Flush();
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // The subclass exposes the protected initStyleOption to read the text the delegate would draw at
  // a given width.
  struct Probe : CGridCellDelegate {
    using CGridCellDelegate::CGridCellDelegate;
    QString Shown(const QModelIndex& index, int width, const QWidget* widget) const {
      QStyleOptionViewItem option;
      option.initFrom(widget);
      option.rect = QRect(0, 0, width, 20);
      initStyleOption(&option, index);
      return option.text;
    }
  } probe;
  const QModelIndex size = model.index(0, COL_RESPONSE_CONTENT_SIZE);
  EXPECT_EQ(probe.Shown(size, grid.columnWidth(COL_RESPONSE_CONTENT_SIZE), &grid), "110500");
  EXPECT_EQ(probe.Shown(size, 12, &grid), CGridCellDelegate::kTooNarrow);  // never "11"
  EXPECT_EQ(probe.Shown(model.index(0, COL_URL), 12, &grid), "example.test/1");  // text elides when drawn
  EXPECT_TRUE(size.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c) {
    // Every header's tooltip is the column's caption.
    EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(), ColumnInfo(c).caption);
  }
}

TEST_F(GridView, HeaderMenuGroupsByTextColumnsOnlyAndKeepsTheFocus) {
  const char* urls[] = {"h0.test/", "h1.test/", "h2.test/"};
  // Odd numbers are curl and even are wget, giving three each. The host is picked by i % 3, so h0
  // gets #3 and #6, and its group shows "h0.test (2)" first.
  for (int i = 1; i <= 6; ++i) f.AddFrom(i, i % 2 ? "curl" : "wget", urls[i % 3], i);
  model.Flush();
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  grid.FocusRow(3);
  const CHTTPItem* focused = model.ItemAt(3);

  auto action = [this](int column, const QString& text) -> QAction* {
    QMenu* menu = grid.MakeHeaderMenu(column);
    for (QAction* a : menu->actions()) {
      if (a->text() == text) return a;
    }
    return nullptr;
  };
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c) {
    QAction* group = action(c, "Group by this column");
    ASSERT_NE(group, nullptr);
    // Grouping is enabled only for the text columns from COL_USER to COL_STATUS and for Protocol.
    // This relies on the order of the column constants. Only Full URL offers "Group by host".
    EXPECT_EQ(group->isEnabled(), (c >= COL_USER && c <= COL_STATUS) || c == COL_PROTOCOL) << c;
    EXPECT_EQ(action(c, "Group by host") != nullptr, c == COL_URL) << c;
  }
  EXPECT_FALSE(action(COL_USER, "Ungroup")->isEnabled());

  action(COL_PROGRAM, "Group by this column")->trigger();
  ASSERT_TRUE(model.IsGrouped());
  EXPECT_EQ(model.index(0, 0).data().toString(), "curl (3)");
  // A group header row spans every column.
  EXPECT_EQ(grid.columnSpan(0, 0), GRID_COLUMN_COUNT);
  EXPECT_EQ(model.ItemAt(grid.FocusedPosition()), focused);

  action(COL_URL, "Group by host")->trigger();
  EXPECT_EQ(model.index(0, 0).data().toString(), "h0.test (2)");
  EXPECT_EQ(model.ItemAt(grid.FocusedPosition()), focused);
  action(COL_URL, "Ungroup")->trigger();
  EXPECT_FALSE(model.IsGrouped());
  EXPECT_EQ(grid.columnSpan(0, 0), 1);
  EXPECT_EQ(model.ItemAt(grid.FocusedPosition()), focused);
}

TEST_F(GridView, ColumnWidthsAndOrderComeBackFromTheSavedState) {
  Fill(3);
  grid.setColumnWidth(COL_URL, 333);
  grid.horizontalHeader()->moveSection(COL_STATUS, 1);
  const QByteArray state = grid.SaveColumns();

  // A fresh model and grid show that the saved state carries to a grid that never had these
  // settings.
  CTrafficModel other(f.table);
  CHTTPGrid restored;
  restored.SetUpGrid({}, true, false);
  restored.setModel(&other);
  ASSERT_TRUE(restored.RestoreColumns(state, GRID_COLUMN_COUNT));
  EXPECT_EQ(restored.columnWidth(COL_URL), 333);
  EXPECT_EQ(restored.horizontalHeader()->visualIndex(COL_STATUS), 1);
  // An empty state is refused.
  EXPECT_FALSE(restored.RestoreColumns({}, GRID_COLUMN_COUNT));
}

// Protocol is hidden until the user shows it from the header's menu; a
// layout saved before the column existed restores with it hidden, one
// saved with it shown brings it back shown.
TEST_F(GridView, ProtocolColumnIsHiddenUntilShownAndOldLayoutsKeepItHidden) {
  Fill(2);
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c) EXPECT_EQ(grid.isColumnHidden(c), c == COL_PROTOCOL) << c;
  auto columnAction = [this](const QString& caption) -> QAction* {
    QMenu* menu = grid.MakeHeaderMenu(COL_TYPE);
    for (QAction* a : menu->actions()) {
      if (!a->menu() || a->text() != "Columns") continue;
      for (QAction* shown : a->menu()->actions())
        if (shown->text() == caption) return shown;
    }
    return nullptr;
  };
  // Full URL is not listed in the Columns submenu, so it cannot be hidden from there.
  EXPECT_EQ(columnAction("Full URL"), nullptr);
  QAction* protocol = columnAction("Protocol");
  ASSERT_NE(protocol, nullptr);
  EXPECT_FALSE(protocol->isChecked());
  protocol->trigger();
  EXPECT_FALSE(grid.isColumnHidden(COL_PROTOCOL));
  // A column shown from the menu gets its scaled default width.
  EXPECT_EQ(grid.columnWidth(COL_PROTOCOL), ScaledColumnWidth(ColumnInfo(COL_PROTOCOL).width, FontScaleToReference(grid.font())));
  EXPECT_TRUE(columnAction("Protocol")->isChecked());
  const QByteArray shown = grid.SaveColumns();

  // The header of a grid of the columns before Protocol, as a layout saved then holds it.
  QStandardItemModel oldColumns(0, COL_PROTOCOL);
  // A plain table view with COL_PROTOCOL columns, the ones before Protocol, produces a header
  // state of that count.
  QTableView oldGrid;
  oldGrid.setModel(&oldColumns);
  oldGrid.setColumnWidth(COL_URL, 333);
  const QByteArray old = oldGrid.horizontalHeader()->saveState();

  CTrafficModel other(f.table);
  for (const bool current : {false, true}) {
    CHTTPGrid restored;
    restored.SetUpGrid({}, true, false);
    restored.setModel(&other);
    // The old state is restored with its own column count, and the current state with the full
    // count.
    ASSERT_TRUE(current ? restored.RestoreColumns(shown, GRID_COLUMN_COUNT) : restored.RestoreColumns(old, COL_PROTOCOL));
    EXPECT_EQ(restored.isColumnHidden(COL_PROTOCOL), !current);
    // Widths from the old layout still apply to the columns it knew.
    if (!current) EXPECT_EQ(restored.columnWidth(COL_URL), 333);
  }
}

TEST_F(GridView, DoubleClickOnADividerFitsTheColumn) {
  f.AddFrom(1, "a-rather-long-program-name.exe", "example.test/", 1);
  model.Flush();
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  QHeaderView* header = grid.horizontalHeader();
  const int before = grid.columnWidth(COL_PROGRAM);
  // The last pixel of the section, right at the divider, so the double click autosizes instead of
  // sorting.
  const QPoint divider(header->sectionViewportPosition(COL_PROGRAM) + header->sectionSize(COL_PROGRAM) - 1, header->height() / 2);
  QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, divider);
  EXPECT_GT(grid.columnWidth(COL_PROGRAM), before);
  EXPECT_GE(grid.columnWidth(COL_PROGRAM), grid.fontMetrics().horizontalAdvance("a-rather-long-program-name.exe"));
}

// Drags the divider at the column's right edge by dx, as the user does.
void DragDivider(QHeaderView* header, int column, int dx) {
  const QPoint edge(header->sectionViewportPosition(column) + header->sectionSize(column) - 1, header->height() / 2);
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, edge);
  QTest::mouseMove(header->viewport(), edge + QPoint(dx, 0));
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, edge + QPoint(dx, 0));
}

// The sum of every column width except Full URL's, as columnWidth returns it, hidden columns
// included.
int WidthBesideFullUrl(const CHTTPGrid& grid) {
  int width = 0;
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c) width += c == COL_URL ? 0 : grid.columnWidth(c);
  return width;
}

// Full URL takes max(own, viewport width − the other columns). For example, with the others
// summing to 1000 and a 1700-pixel viewport it gets 700, unless its own width is larger. A
// horizontal scroll bar appears only when the spare width is below its own. The widths grow,
// shrink and grow again.
TEST_F(GridView, FullUrlTakesTheSpareWidthAndGivesItBackWhenTheGridShrinks) {
  Fill(3);
  const double scale = FontScaleToReference(grid.font());
  const int own = ScaledColumnWidth(ColumnInfo(COL_URL).width, scale);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  for (int width : {1720, 600, 1200, 1720}) {
    grid.resize(width, 400);
    QApplication::processEvents();
    for (int c = 0; c < GRID_COLUMN_COUNT; ++c) {
      if (c != COL_URL && !grid.isColumnHidden(c)) {
        EXPECT_EQ(grid.columnWidth(c), ScaledColumnWidth(ColumnInfo(c).width, scale)) << c;
      }
    }
    const int spare = grid.viewport()->width() - WidthBesideFullUrl(grid);
    EXPECT_EQ(grid.columnWidth(COL_URL), std::max(own, spare)) << width;
    EXPECT_EQ(grid.horizontalScrollBar()->maximum() > 0, spare < own) << width;
  }
  // At the final width the columns fill the viewport exactly, with no gap and no overflow.
  EXPECT_EQ(grid.horizontalHeader()->length(), grid.viewport()->width());
  // Grouping resets the rows, but the column widths must stay filled out.
  model.GroupBy(COL_USER);  // a reset of the rows keeps the columns
  QApplication::processEvents();
  EXPECT_EQ(grid.horizontalHeader()->length(), grid.viewport()->width());
}

// A column the user widens takes its room from Full URL's spare width; Full
// URL itself keeps a width the user gives it beyond the grid's edge, and
// fills the grid again when narrowed.
TEST_F(GridView, ColumnsTheUserDragsKeepTheirWidthsAndFullUrlFillsAroundThem) {
  Fill(3);
  grid.resize(1400, 400);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  QHeaderView* header = grid.horizontalHeader();
  const int type = grid.columnWidth(COL_TYPE);
  const int url = grid.columnWidth(COL_URL);
  DragDivider(header, COL_TYPE, 100);
  EXPECT_EQ(grid.columnWidth(COL_TYPE), type + 100);
  // The 100 pixels the drag adds to Type come out of Full URL's spare width.
  EXPECT_EQ(grid.columnWidth(COL_URL), url - 100);
  EXPECT_EQ(header->length(), grid.viewport()->width());

  DragDivider(header, COL_URL, 150);
  const int widened = url - 100 + 150;
  // Full URL dragged past the grid's edge keeps its width when the grid narrows.
  EXPECT_EQ(grid.columnWidth(COL_URL), widened);
  grid.resize(1200, 400);
  QApplication::processEvents();
  EXPECT_EQ(grid.columnWidth(COL_URL), widened);

  grid.resize(1400, 400);
  QApplication::processEvents();
  // Narrowed below the spare width, Full URL fills the grid again at 1400. At 900 it shrinks only
  // to the width the drag gave it, widened − 300.
  DragDivider(header, COL_URL, -300);
  EXPECT_EQ(grid.columnWidth(COL_URL), url - 100);  // fills the grid
  grid.resize(900, 400);
  QApplication::processEvents();
  EXPECT_EQ(grid.columnWidth(COL_URL), widened - 300);  // down to the width it was given
  EXPECT_EQ(grid.columnWidth(COL_TYPE), type + 100);
}

// The spare width depends on the window: the layout keeps Full URL's own.
TEST_F(GridView, SavedColumnsHoldFullUrlsOwnWidthNotItsSpareWidth) {
  Fill(3);
  const int own = ScaledColumnWidth(ColumnInfo(COL_URL).width, FontScaleToReference(grid.font()));
  grid.resize(1720, 400);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // At 1720 pixels Full URL stretches beyond its own width.
  const int stretched = grid.columnWidth(COL_URL);
  ASSERT_GT(stretched, own);
  const QByteArray state = grid.SaveColumns();
  // Saving leaves the live width alone.
  EXPECT_EQ(grid.columnWidth(COL_URL), stretched);

  CTrafficModel other(f.table);
  CHTTPGrid restored;
  restored.SetUpGrid({}, true, false);
  restored.setModel(&other);
  restored.resize(700, 400);
  restored.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&restored));
  ASSERT_TRUE(restored.RestoreColumns(state, GRID_COLUMN_COUNT));
  // The state holds the own width, so a 700-pixel grid shows that. At 1720 it stretches to the
  // same width as the first grid, since both have the same other columns.
  EXPECT_EQ(restored.columnWidth(COL_URL), own);
  restored.resize(1720, 400);
  QApplication::processEvents();
  EXPECT_EQ(restored.columnWidth(COL_URL), stretched);
}

// True when every pixel equals the top-left one, meaning nothing but background was painted.
bool IsUniform(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != first) return false;
    }
  }
  return true;
}

// An empty grid paints only background. After five rows the same check sees them, and once every
// row is removed from the table the model is empty and the grid is blank again.
TEST_F(GridView, EmptyGridShowsNothing) {
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  EXPECT_TRUE(IsUniform(grid.viewport()->grab().toImage()));

  Fill(5);
  EXPECT_FALSE(IsUniform(grid.viewport()->grab().toImage()));  // the check can see rows
  f.table.RemoveAllRows();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_TRUE(IsUniform(grid.viewport()->grab().toImage()));
}

TEST_F(GridView, PrintPaintsEveryRowOverPagesUpToTheCap) {
  Fill(300);
  QTemporaryDir dir;
  // Printing to PDF files in a temporary directory at screen resolution needs no printer.
  QPrinter printer(QPrinter::ScreenResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath("all.pdf"));
  // PaintGridPages returns the number of pages painted; 300 rows need more than three.
  const int pages = PaintGridPages(printer, grid);
  EXPECT_GT(pages, 3);

  QPrinter capped(QPrinter::ScreenResolution);
  capped.setOutputFormat(QPrinter::PdfFormat);
  capped.setOutputFileName(dir.filePath("capped.pdf"));
  // With the third argument set to 10, the output fits on a single page.
  EXPECT_EQ(PaintGridPages(capped, grid, 10), 1);
}

// TogglePrintPreview opens and closes a non-modal preview found under the grid's window, and opens
// it again after closing.
TEST_F(GridView, PrintCommandOpensThePreviewAndClosesIt) {
  Fill(20);
  grid.show();
  grid.TogglePrintPreview();
  ASSERT_TRUE(grid.IsPrintPreviewOpen());
  auto* preview = grid.window()->findChild<QPrintPreviewDialog*>();
  ASSERT_NE(preview, nullptr);
  EXPECT_FALSE(preview->isModal());
  grid.TogglePrintPreview();
  EXPECT_FALSE(grid.IsPrintPreviewOpen());
  grid.TogglePrintPreview();  // and again
  EXPECT_TRUE(grid.IsPrintPreviewOpen());
}

// Set up with the flags reversed, the grid fits its columns to the viewport width exactly. Full
// URL ends up wider than User, and editing stays on.
TEST(GridFit, FittedColumnsFillTheWidth) {
  CTableFixture f;
  CTrafficModel model(f.table);
  CHTTPGrid grid;
  grid.SetUpGrid({}, false, true);
  grid.setModel(&model);
  grid.resize(900, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  int total = 0;
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c) total += grid.columnWidth(c);
  EXPECT_EQ(total, grid.viewport()->width());
  EXPECT_GT(grid.columnWidth(COL_URL), grid.columnWidth(COL_USER));
  EXPECT_NE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
}

}  // namespace
}  // namespace wirelens
