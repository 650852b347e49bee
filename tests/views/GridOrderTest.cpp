// The grid's order while traffic arrives: sorted inserts, rows whose key
// changes, and grouping, through the model the view sees.
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "GridTestSupport.h"
#include "ModelTesterWarnings.h"
#include "views/CTrafficModel.h"

namespace wirelens {
namespace {

using gridtest::CTableFixture;
using gridtest::CTesterWarnings;

// Walks the view rows top to bottom and collects each item's response size. Rows where ItemAt
// returns null, which are the group header rows in the grouping tests, are skipped, so a grouped
// view gives fewer sizes than rowCount.
std::vector<int32_t> SizesShown(const CTrafficModel& model) {
  std::vector<int32_t> sizes;
  for (int p = 0; p < model.rowCount(); ++p) {
    if (const CHTTPItem* item = model.ItemAt(p)) sizes.push_back(item->m_nResponseContentSize);
  }
  return sizes;
}

// Takes the display text of one column for every view row, group header rows included. The
// grouping tests join the result with commas so that a single string pins down the whole view.
QStringList ColumnShown(const CTrafficModel& model, int column) {
  QStringList texts;
  for (int p = 0; p < model.rowCount(); ++p) texts << model.index(p, column).data().toString();
  return texts;
}

// A model over a table, checked by Qt's model tester.
class CModelFixture : public ::testing::Test {
 protected:
  // Members are built in declaration order: warnings first, then the table, then the model over
  // f.table, then the tester. This way the warnings are collected before the tester's first checks
  // run. The tester also goes first on destruction, before the model it watches. Warning mode
  // reports problems as warnings rather than aborting, and each test then expects warnings.Text()
  // to be empty.
  CModelFixture() : model(f.table), tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning) {}
  CTesterWarnings warnings;
  CTableFixture f;
  CTrafficModel model;
  QAbstractItemModelTester tester;
};

class GridOrder : public CModelFixture {};

// Three rows flushed into a view sorted by descending size must each be inserted in place, with no
// reset. The 9000-byte row goes to the top, the 350-byte row between 400 and 300, and the 0-byte
// row to the bottom.
TEST_F(GridOrder, RowsArrivingWhileSortedTakeTheirSortedPlace) {
  for (int i = 1; i <= 6; ++i) f.AddExchange(i, "u", i * 100);
  model.Flush();
  model.sort(COL_RESPONSE_CONTENT_SIZE, Qt::DescendingOrder);
  // With sizes 100 to 600 sorted descending, row 0 holds the 600-byte item.
  QPersistentModelIndex top(model.index(0, 0));  // the 600-byte item
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

  f.AddExchange(7, "u", 350);
  f.AddExchange(8, "u", 9000);
  f.AddExchange(9, "u", 0);
  // The new rows only reach the view on Flush; until then SizesShown still lists the six old
  // sizes.
  model.Flush();
  EXPECT_EQ(SizesShown(model), (std::vector<int32_t>{9000, 600, 500, 400, 350, 300, 200, 100, 0}));
  EXPECT_EQ(inserted.count(), 3);
  EXPECT_EQ(reset.count(), 0);
  // Only the 9000-byte row sorts above 600, so the persistent index moves from row 0 to row 1.
  EXPECT_EQ(top.row(), 1);
  EXPECT_EQ(model.ItemAt(top.row())->m_nResponseContentSize, 600);
  EXPECT_EQ(warnings.Text(), "");
}

// A key change moves only the changed row, with one rowsMoved per real move and no layout change.
// The checks run right after each table write with no Flush.
TEST_F(GridOrder, AKeyChangeMovesThatRowAlone) {
  for (int i = 1; i <= 8; ++i) f.AddExchange(i, "u", i * 10);
  model.Flush();
  model.sort(COL_RESPONSE_CONTENT_SIZE, Qt::AscendingOrder);
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
  QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
  // Sorted ascending, the sizes run 10, 20, …, 80, so view row 1 is the 20-byte item.
  CHTTPItem* item = model.ItemAt(1);  // 20 bytes
  QPersistentModelIndex focus(model.index(1, COL_URL));

  struct Case {
    int32_t size;
    int expectedRow;
    int moves;
  };
  // An equal key does not move the row; a key still between its neighbours neither.
  const Case cases[] = {{75, 6, 1}, {76, 6, 1}, {5, 0, 2}, {10, 0, 2}, {85, 7, 3}};
  for (const Case& c : cases) {
    // Both the item field and the table cell are updated, so the item and its row agree on the
    // key.
    item->m_nResponseContentSize = c.size;
    f.table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, item->m_hRow, c.size, false);
    EXPECT_EQ(model.ViewRowOf(item->m_hRow), c.expectedRow) << c.size;
    EXPECT_EQ(focus.row(), c.expectedRow) << c.size;
    EXPECT_EQ(moved.count(), c.moves) << c.size;
  }
  // A write to a column that is not the sort key must not move the row: the move count stays at 3
  // after the Flush and no layoutChanged is sent.
  f.table.WriteText(COL_TYPE, item->m_hRow, "text/plain");  // not the key: stays
  model.Flush();
  EXPECT_EQ(moved.count(), 3);
  EXPECT_EQ(layout.count(), 0);
  const std::vector<int32_t> sizes = SizesShown(model);
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  EXPECT_EQ(warnings.Text(), "");
}

// More rows than kPlaceOneByOne arriving in one flush are inserted with a single rowsInserted
// rather than placed one by one. The view stays sorted and persistent indexes still point at their
// items.
TEST_F(GridOrder, ABurstOfRowsIntoASortedViewIsOneSort) {
  // The multiplier scatters the sizes: i = 1 gives 919 and i = 2 gives 838, so the unsorted order
  // differs from the sorted one.
  for (int i = 1; i <= 20; ++i) f.AddExchange(i, "u", (i * 7919) % 1000);
  model.Flush();
  model.sort(COL_RESPONSE_CONTENT_SIZE, Qt::AscendingOrder);
  QPersistentModelIndex kept(model.index(10, 0));
  const CHTTPItem* keptItem = model.ItemAt(10);
  // 50 more than the threshold, so the burst is surely past it.
  const int burst = static_cast<int>(CTrafficTable::kPlaceOneByOne) + 50;
  for (int i = 21; i < 21 + burst; ++i) f.AddExchange(i, "u", (i * 7919) % 1000);
  // The spy is made after the rows are added and before the Flush, so it counts only what that
  // Flush sends.
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  model.Flush();
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(model.rowCount(), 20 + burst);
  const std::vector<int32_t> sizes = SizesShown(model);
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  EXPECT_EQ(model.ItemAt(kept.row()), keptItem);
  EXPECT_EQ(warnings.Text(), "");
}

// Bursts of new rows and runs of key changes, few and many between flushes:
// the view stays consistent, shows the rows in order and keeps its focus on
// the same item whichever way the rows reached it.
TEST_F(GridOrder, LiveRowsAndKeyChangesKeepTheViewSortedAndTheFocusOnItsItem) {
  // A fixed seed makes every run the same. Sizes from 0 to 49 give many ties, so the ordering must
  // hold for equal keys too.
  std::mt19937 random(99);
  int number = 0;
  // number counts the rows added so far, and each row's own number is number + 1.
  for (; number < 300; ++number) f.AddExchange(number + 1, "u", static_cast<int32_t>(random() % 50));
  model.Flush();
  model.sort(COL_RESPONSE_CONTENT_SIZE, Qt::DescendingOrder);
  QPersistentModelIndex focus(model.index(150, COL_URL));
  const CHTTPItem* focused = model.ItemAt(150);
  for (int round = 0; round < 40; ++round) {
    // Each round adds up to 29 rows and changes up to 11 keys before a single Flush, which covers
    // both few and many changes per flush.
    const int added = static_cast<int>(random() % 30), changed = static_cast<int>(random() % 12);
    for (int i = 0; i < added; ++i, ++number) f.AddExchange(number + 1, "u", static_cast<int32_t>(random() % 50));
    for (int i = 0; i < changed; ++i) {
      // The rows changed are picked among those already shown; rowCount is at least 300 here, so
      // the modulo never divides by zero.
      CHTTPItem* item = model.ItemAt(static_cast<int>(random() % static_cast<unsigned>(model.rowCount())));
      item->m_nResponseContentSize = static_cast<int32_t>(random() % 50);
      f.table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, item->m_hRow, item->m_nResponseContentSize, false);
    }
    model.Flush();
    ASSERT_EQ(model.rowCount(), number) << round;
    const std::vector<int32_t> sizes = SizesShown(model);
    // Reverse iterators turn the descending check into an ascending is_sorted.
    ASSERT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend())) << round;
    // The ASSERTs stop at the first bad round and report its number.
    ASSERT_EQ(model.ItemAt(focus.row()), focused) << round;
  }
  EXPECT_EQ(warnings.Text(), "");
}

class GridGroups : public CModelFixture {
 protected:
  GridGroups() {
    f.AddFrom(1, "curl", "a.test/x", 30);
    f.AddFrom(2, "wget", "b.test/y", 10);
    f.AddFrom(3, "curl", "b.test/z", 20);
    f.AddFrom(4, "curl", "a.test/w", 40);
    model.Flush();
  }
};

TEST_F(GridGroups, GroupHeadersCountTheirRowsAndRowsKeepTheirItems) {
  struct Case {
    int column;
    bool byHost;
    const char* shown;  // column 0 of every view row
  };
  // Each header shows the group value and its count, followed by that group's rows. byHost groups
  // the URL column by the host part alone. All rows are Pending, so grouping by status gives one
  // group, and -1 removes the grouping.
  const Case cases[] = {
      {COL_PROGRAM, false, "curl (3),1,3,4,wget (1),2"},
      {COL_URL, true, "a.test (2),1,4,b.test (2),2,3"},
      {COL_STATUS, false, "Pending... (4),1,2,3,4"},
      {-1, false, "1,2,3,4"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(model.GroupBy(c.column, c.byHost));
    EXPECT_EQ(ColumnShown(model, COL_NUMBER).join(','), c.shown) << c.column;
    for (int row = 0; row < model.rowCount(); ++row) {
      // A negative position marks a group header row, which must also report IsGroupRow and have
      // no item. Any other row must map back to the same view row and the same table row.
      const int position = model.PositionAtViewRow(row);
      EXPECT_EQ(model.IsGroupRow(row), position < 0);
      EXPECT_EQ(model.ItemAt(row) == nullptr, position < 0);
      if (position < 0) continue;
      EXPECT_EQ(model.ViewRowAtPosition(static_cast<std::size_t>(position)), row);
      EXPECT_EQ(f.table.RowAt(static_cast<std::size_t>(position)), model.RowAt(row));
      EXPECT_EQ(model.index(row, COL_NUMBER).data().toInt(), *f.table.ReadNumberCell(model.RowAt(row)));
    }
  }
  EXPECT_EQ(warnings.Text(), "");
}

// Numeric columns refuse grouping: GroupBy returns false and leaves the model ungrouped.
TEST_F(GridGroups, NumberColumnsRefuseGrouping) {
  for (int column : {COL_NUMBER, COL_REQUEST_HEADER_SIZE, COL_RESPONSE_CONTENT_SIZE, COL_TIME_TAKEN}) {
    EXPECT_FALSE(model.GroupBy(column)) << column;
    EXPECT_FALSE(model.IsGrouped());
  }
}

TEST_F(GridGroups, SortWorksInsideGroupsAndNewRowsJoinTheirGroup) {
  ASSERT_TRUE(model.GroupBy(COL_PROGRAM));
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // Sorting inside the curl group by descending size gives #4 (40), #1 (30), #3 (20).
  model.sort(COL_RESPONSE_CONTENT_SIZE, Qt::DescendingOrder);
  EXPECT_EQ(reset.count(), 0);  // the groups did not change: a layout change
  EXPECT_EQ(ColumnShown(model, COL_NUMBER).join(','), "curl (3),4,1,3,wget (1),2");

  f.AddFrom(5, "wget", "c.test/", 99);
  f.AddFrom(6, "aria", "c.test/", 1);
  model.Flush();
  // aria sorts before curl as a group. The new 99-byte wget row goes above #2 (10) inside the wget
  // group.
  EXPECT_EQ(ColumnShown(model, COL_NUMBER).join(','), "aria (1),6,curl (3),4,1,3,wget (2),5,2");
  // A row whose program changes moves to its new group.
  CHTTPItem* item = model.ItemAt(model.ViewRowAtPosition(1));  // #4
  item->m_strProgram = "wget";
  f.table.WriteText(COL_PROGRAM, item->m_hRow, item->m_strProgram);
  model.Flush();
  // #4 leaves curl for wget and sorts by its 40 bytes between #5 (99) and #2 (10). The group
  // counts change to 2 and 3.
  EXPECT_EQ(ColumnShown(model, COL_NUMBER).join(','), "aria (1),6,curl (2),1,3,wget (3),5,4,2");
  // A row added and removed before a Flush never appears. View row 1 is #6, the only aria row, so
  // removing it takes away the aria header as well.
  f.table.RemoveRow(f.AddFrom(7, "zsh", "d.test/", 3)->m_hRow);
  f.table.RemoveRow(model.RowAt(1));
  model.Flush();
  EXPECT_EQ(ColumnShown(model, COL_NUMBER).join(','), "curl (2),1,3,wget (3),5,4,2");
  EXPECT_EQ(warnings.Text(), "");
}

}  // namespace
}  // namespace wirelens
