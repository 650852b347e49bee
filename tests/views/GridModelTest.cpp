/*
 * Checks that `CTrafficModel` follows the table in `CTableFixture`. Appended rows are queued and
 * reach views as one insert, either on `Flush` or from the model's own timer. Cell edits are
 * merged into one `dataChanged` range that carries their roles. Removals, sorts and clears keep
 * each row on its item. Cells give text, alignment, colour, font and a lock decoration in the form
 * the grid writes them. The first test runs `QAbstractItemModelTester` through a long sequence of
 * edits, and `CTesterWarnings` collects anything it reports.
 */
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QFont>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "ModelTesterWarnings.h"
#include "views/CTrafficModel.h"

namespace wirelens {
namespace {

using gridtest::CTableFixture;
using gridtest::CTesterWarnings;

TEST(GridModel, StaysConsistentThroughAppendChangeSortRemoveAndClear) {
  CTesterWarnings warnings;
  CTableFixture f;
  CTrafficModel model(f.table);
  // In Warning mode the tester logs problems instead of aborting. The test ends by expecting
  // `CTesterWarnings` to have caught no message.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);

  // Sizes `(i * 37) % 11` give many equal values, so the later sorts must order ties.
  for (int i = 1; i <= 40; ++i) f.AddExchange(i, "user", (i * 37) % 11, i * 0.25);
  model.Flush();
  f.table.WriteText(COL_TYPE, f.table.RowAt(5), "text/html");
  f.table.SetCellTextColour(f.table.RowAt(9), COL_RESPONSE_CONTENT_SIZE, 0x0000FF);
  model.Flush();
  model.sort(COL_RESPONSE_CONTENT_SIZE, Qt::DescendingOrder);
  model.sort(COL_USER, Qt::AscendingOrder);
  // Rows queued in the model while rows are removed from the middle, the end and the start.
  for (int i = 41; i <= 45; ++i) f.AddExchange(i, "late", i);
  f.table.RemoveRow(f.table.RowAt(20));
  f.table.RemoveRow(f.table.RowAt(f.table.RowCount() - 1));
  f.table.RemoveRow(f.table.RowAt(0));
  // The five late rows were never flushed. The model's count must still match the table's, queued
  // rows included, after removals at the middle, the end and the start.
  EXPECT_EQ(model.rowCount(), static_cast<int>(f.table.RowCount()));
  while (f.table.RowCount() > 30) f.table.RemoveRow(f.table.RowAt(7));
  // The table is reordered directly, not through `model.sort`. A row then queued and a full clear
  // must leave the model empty, and it must accept a new row after that.
  f.table.SortBy(COL_NUMBER, true);  // a reorder the model did not start
  f.AddExchange(99, "queued", 1);
  f.table.RemoveAllRows();
  EXPECT_EQ(model.rowCount(), 0);
  f.AddExchange(100, "after clear", 5);
  model.Flush();
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_TRUE(warnings.Messages().isEmpty()) << warnings.Messages().join('\n').toStdString();
}

// `rowsRemoved` carries the parent, first and last row. Removing table row 1 must report 1 to 1 in
// a single signal.
TEST(GridModel, RemovedRowLeavesTheOthersOnTheirItems) {
  CTableFixture f;
  CTrafficModel model(f.table);
  for (int i = 1; i <= 5; ++i) f.AddExchange(i, "u", i);
  model.Flush();
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  f.table.RemoveRow(f.table.RowAt(1));
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 1);
  EXPECT_EQ(removed[0][2].toInt(), 1);
  // `AddExchange(i, "u", i)` gives each item the same number and size. A row whose number cell
  // shows a different value than its item's size points to a row left on the wrong item.
  for (int p = 0; p < model.rowCount(); ++p) {
    EXPECT_EQ(model.index(p, COL_NUMBER).data().toString(), QString::number(model.ItemAt(p)->m_nResponseContentSize));
  }
}

// Appends before a `Flush` add no rows. The flush then delivers all 1000 as a single insert of
// rows 0 to 999. Their cells come with that insert, so no `dataChanged` is sent.
TEST(GridModel, BurstOfAppendedRowsIsOneInsert) {
  CTableFixture f;
  CTrafficModel model(f.table);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  for (int i = 1; i <= 1000; ++i) f.AddExchange(i, "u", i);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(inserted.count(), 0);
  model.Flush();
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 999);
  EXPECT_EQ(changed.count(), 0);  // cells of queued rows come with the insert

  // The next burst is delivered by the model's own timer.
  for (int i = 1001; i <= 1500; ++i) f.AddExchange(i, "u", i);
  // Nothing calls `Flush` here. The second insert, rows 1000 to 1499, has to come from the model's
  // timer.
  ASSERT_TRUE(inserted.wait());
  ASSERT_EQ(inserted.count(), 2);
  EXPECT_EQ(inserted[1][1].toInt(), 1000);
  EXPECT_EQ(inserted[1][2].toInt(), 1499);
  EXPECT_EQ(model.rowCount(), 1500);
}

TEST(GridModel, ChangedCellsAreOneRangeWithTheirRoles) {
  CTableFixture f;
  CTrafficModel model(f.table);
  for (int i = 1; i <= 10; ++i) f.AddExchange(i, "u", i);
  model.Flush();
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  // The two edits at (3, user) and (7, type) are reported as one range. Its corners are those two
  // cells, and it carries only the display role.
  f.table.WriteText(COL_TYPE, f.table.RowAt(7), "image/png");
  f.table.WriteText(COL_USER, f.table.RowAt(3), "other");
  model.Flush();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(3, COL_USER));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(7, COL_TYPE));
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{Qt::DisplayRole});

  // A font change is reported with both the font role and the foreground role.
  f.table.SetCellFontIndex(f.table.RowAt(2), COL_TIME_TAKEN, 0);
  model.Flush();
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[1][1].toModelIndex(), model.index(2, COL_TIME_TAKEN));
  EXPECT_TRUE(changed[1][2].value<QList<int>>().contains(Qt::FontRole));
  EXPECT_TRUE(changed[1][2].value<QList<int>>().contains(Qt::ForegroundRole));
}

TEST(GridModel, CellsShowAsTheGridWritesThem) {
  CTableFixture f;
  CTrafficModel model(f.table);
  CHTTPItem* item = f.AddExchange(7, "Jos\xC3\xA9", 0, 1.5);
  f.AddExchange(8, "Jos\xE9", 2048);
  // Colours are stored as `0x00BBGGRR`, so `0x0000FF` reads back as red (255, 0, 0) and `0xFF0000`
  // as blue (0, 0, 255).
  f.table.SetCellTextColour(item->m_hRow, COL_TIME_TAKEN, 0x0000FF);      // red as 0x00BBGGRR
  f.table.SetCellTextColour(item->m_hRow, COL_RESPONSE_CONTENT_SIZE, 0xFF0000);  // blue
  f.table.SetCellFontIndex(item->m_hRow, COL_TIME_TAKEN, 0);
  model.Flush();

  struct Case {
    int row, column;
    QVariant text;
  };
  // A UTF-8 name shows decoded, and a name that is not valid UTF-8 keeps every byte as Latin-1. A
  // size of 0 shows an empty cell, a time of 1.5 shows as "1.500", and a cell never written gives
  // an invalid `QVariant`.
  const Case cases[] = {
      {0, COL_NUMBER, QString("7")},
      {0, COL_USER, QString::fromUtf8("Jos\xC3\xA9")},
      {1, COL_USER, QString::fromLatin1("Jos\xE9")},  // not UTF-8: every byte kept
      {0, COL_URL, QString("example.test/7")},
      {0, COL_STATUS, QString("Pending...")},
      {0, COL_RESPONSE_CONTENT_SIZE, QString("")},  // a zero size shows empty
      {1, COL_RESPONSE_CONTENT_SIZE, QString("2048")},
      {0, COL_TIME_TAKEN, QString("1.500")},
      {1, COL_TIME_TAKEN, QString("")},
      {0, COL_TYPE, QVariant()},  // never written
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model.index(c.row, c.column).data(), c.text) << "row " << c.row << " column " << c.column;
  }

  // The number column is centred in both the header and the cells; the user column is not centred.
  // Only cells given a colour or font return one for those roles, and no cell can be edited.
  EXPECT_EQ(model.headerData(COL_TIME_TAKEN, Qt::Horizontal).toString(), "Time Taken (sec)");
  EXPECT_EQ(model.headerData(COL_NUMBER, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
  EXPECT_EQ(model.index(0, COL_NUMBER).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
  EXPECT_FALSE(model.index(0, COL_USER).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHCenter);

  EXPECT_EQ(model.index(0, COL_TIME_TAKEN).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
  EXPECT_EQ(model.index(0, COL_RESPONSE_CONTENT_SIZE).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 255));
  EXPECT_FALSE(model.index(1, COL_TIME_TAKEN).data(Qt::ForegroundRole).isValid());
  EXPECT_TRUE(model.index(0, COL_TIME_TAKEN).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(model.index(0, COL_RESPONSE_CONTENT_SIZE).data(Qt::FontRole).isValid());
  EXPECT_FALSE(model.index(0, COL_USER).flags() & Qt::ItemIsEditable);
}

// Intercepted exchanges keep "https://" in their URL: the URL cell shows it
// with a lock, and grouping by host puts them with the host's plain rows.
TEST(GridModel, HttpsRowsWearALockAndGroupWithTheirHost) {
  // The second URL has a port and the third a different host.
  CTableFixture f;
  CTrafficModel model(f.table);
  f.AddFrom(1, "curl", "a.test/x", 1);
  f.AddFrom(2, "curl", "https://a.test:8443/y", 2);
  f.AddFrom(3, "curl", "https://b.test/z", 3);
  model.Flush();
  for (int row = 0; row < 3; ++row) {
    const bool https = row > 0;
    EXPECT_EQ(model.index(row, COL_URL).data(Qt::DecorationRole).isValid(), https) << row;
    EXPECT_EQ(model.index(row, COL_URL).data().toString().startsWith("https://"), https) << row;
    EXPECT_FALSE(model.index(row, COL_PROGRAM).data(Qt::DecorationRole).isValid()) << row;
  }
  // `GroupBy` on the URL column groups by host, ignoring scheme and port. Group rows head each
  // host: "a.test (2)" at 0, its two rows at 1 and 2, then "b.test (1)" at 3.
  ASSERT_TRUE(model.GroupBy(COL_URL, true));
  EXPECT_EQ(model.index(0, 0).data().toString(), "a.test (2)");
  EXPECT_EQ(model.index(3, 0).data().toString(), "b.test (1)");
}

TEST(GridModel, SortKeepsRowsOnTheirItems) {
  CTableFixture f;
  CTrafficModel model(f.table);
  // Sorted descending, the sizes give items 3 (1200), 1 (300), 5 (300), 6 (77), 4 (5) and 2 (0).
  // Items 1 and 5 tie and keep their order, and the zero size, shown empty, comes last.
  const int sizes[] = {300, 0, 1200, 5, 300, 77};
  for (int i = 0; i < 6; ++i) f.AddExchange(i + 1, "u", sizes[i]);
  model.Flush();
  // The persistent index on the 1200-byte item must follow it to row 0 after the sort.
  QPersistentModelIndex third(model.index(2, COL_URL));  // the 1200-byte item

  model.sort(COL_RESPONSE_CONTENT_SIZE, Qt::DescendingOrder);
  EXPECT_EQ(third.row(), 0);
  EXPECT_EQ(third.data().toString(), "example.test/3");
  int previous = INT32_MAX;
  for (int p = 0; p < model.rowCount(); ++p) {
    const CHTTPItem* item = model.ItemAt(p);
    EXPECT_LE(item->m_nResponseContentSize, previous);
    previous = item->m_nResponseContentSize;
    EXPECT_EQ(model.index(p, COL_URL).data().toString().toStdString(), item->m_strUrl.str());
  }
  // Ties keep their order, the empty cell goes last.
  QStringList numbers;
  for (int p = 0; p < model.rowCount(); ++p) numbers << model.index(p, COL_NUMBER).data().toString();
  EXPECT_EQ(numbers.join(','), "3,1,5,6,4,2");
  // `ItemAt` returns null for a position outside 0 to `rowCount() - 1`.
  EXPECT_EQ(model.ItemAt(6), nullptr);
  EXPECT_EQ(model.ItemAt(-1), nullptr);
}

}  // namespace
}  // namespace wirelens
