// The sorted and grouped order kept while rows arrive, change and go: after
// every step it is the order a stable sort of the display order gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "capture/CTrafficTable.h"
#include "capture/RowOrder.h"

using namespace wirelens;

namespace {

// Chunks split and merge as rows come and go; every position and handle
// must still agree with a plain vector.
TEST(RowOrder, AgreesWithAVectorThroughInsertsErasesAndMoves) {
  // A fixed seed makes every run take the same steps, so a failing step repeats.
  std::mt19937 random(7);
  CRowOrder order;
  std::vector<HROW> expected;
  std::vector<HROW> spare;
  // 6000 rows spread the order over several chunks before any step runs.
  for (HROW row = 0; row < 6000; ++row) {
    order.PushBack(row);
    expected.push_back(row);
  }
  const auto any = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Draws 0-2 insert a spare handle, 3-6 erase a row while more than one is left, and the rest
  // move a row. With no spares, a draw of 0-2 falls through to erase or move.
  for (int step = 0; step < 20000; ++step) {
    const unsigned op = random() % 10;
    if (op < 3 && !spare.empty()) {
      // size()+1 choices let a row be inserted at the very end.
      const std::size_t at = any(expected.size() + 1);
      order.Insert(at, spare.back());
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), spare.back());
      spare.pop_back();
    } else if (op < 7 && expected.size() > 1) {
      // In the second half erases hit only the first 300 positions, so removals pile up where the
      // leading chunks run low.
      const std::size_t at = step < 10000 ? any(expected.size()) : any(std::min<std::size_t>(expected.size(), 300));
      order.Erase(at);
      // Erased handles go to the spare pool, so inserts reuse them and no handle is ever in the
      // order twice.
      spare.push_back(expected[at]);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      const std::size_t from = any(expected.size()), to = any(expected.size());
      order.Move(from, to);
      const HROW row = expected[from];
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(from));
      // to is the position after the row has left its old place, which is how Move is modelled
      // here.
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(to), row);
    }
    // The full check runs on every 500th step, step 0 included.
    if (step % 500 != 0) continue;
    ASSERT_EQ(order.size(), expected.size()) << step;
    ASSERT_EQ(order.Rows(), expected) << step;
    for (std::size_t p = 0; p < expected.size(); ++p) {
      ASSERT_EQ(order.At(p), expected[p]) << step;
      // PositionOf must undo At for every row.
      ASSERT_EQ(order.PositionOf(expected[p]), p) << step;
    }
  }
  order.Assign(expected);
  EXPECT_EQ(order.Rows(), expected);
  order.Clear();
  EXPECT_EQ(order.size(), 0u);
}

// A view that either takes moves at once or lets them wait for placing.
struct CMoveTaker : ITableObserver {
  bool defers = false;
  void RowsAppended(std::size_t, std::size_t) override {}
  void CellChanged(std::size_t, int) override {}
  void RowRemoved(std::size_t) override {}
  void RowsCleared() override {}
  bool DefersMoves() const override { return defers; }
};

struct OrderCase {
  const char* name;
  int sortColumn;  // COL_RESPONSE_CONTENT_SIZE, COL_USER or -1
  bool ascending;
  int groupColumn;  // COL_PROGRAM or -1
  bool defers;
  unsigned placeOneIn;  // steps per PlaceAllRows, on average
  int rows;             // at the start
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class TrafficTableOrder : public ::testing::TestWithParam<OrderCase> {
 protected:
  static constexpr const char* kUsers[] = {"", "ann", "bob", "cy", "\xE9va"};
  static constexpr const char* kPrograms[] = {"curl", "git", "wget"};

  HROW AddRow() {
    // A deque keeps each item at a fixed address as more are added, since the table holds a
    // pointer to it.
    CHTTPItem& item = items.emplace_back();
    item.m_hRow = table.AddRow(&item);
    // Numbers run 1, 2, 3 in arrival order; with no sort column they order the rows within a
    // group.
    table.WriteInteger(COL_NUMBER, item.m_hRow, static_cast<int32_t>(items.size()), true);
    for (int column : {COL_USER, COL_PROGRAM, COL_RESPONSE_CONTENT_SIZE}) Write(item, column);
    return item.m_hRow;
  }
  // Few distinct values, so many rows tie.
  void Write(CHTTPItem& item, int column) {
    if (column == COL_USER) {
      item.m_strUser = kUsers[random() % std::size(kUsers)];
      table.WriteText(COL_USER, item.m_hRow, item.m_strUser);
    } else if (column == COL_PROGRAM) {
      item.m_strProgram = kPrograms[random() % std::size(kPrograms)];
      table.WriteText(COL_PROGRAM, item.m_hRow, item.m_strProgram);
    } else {
      item.m_nResponseContentSize = static_cast<int32_t>(random() % 12);  // 0: empty
      table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, item.m_hRow, item.m_nResponseContentSize, false);
    }
  }
  std::vector<HROW> Order() const {
    std::vector<HROW> rows;
    for (std::size_t p = 0; p < table.RowCount(); ++p) rows.push_back(table.RowAt(p));
    return rows;
  }
  // The full sort's order of rows, from the items' own fields.
  void StableSort(std::vector<HROW>::iterator first, std::vector<HROW>::iterator last) const {
    const OrderCase& c = GetParam();
    std::stable_sort(first, last, [&](HROW a, HROW b) {
      const CHTTPItem& x = *table.ItemOf(a);
      const CHTTPItem& y = *table.ItemOf(b);
      // Groups come first and always ascend by program name, whatever the sort direction.
      if (c.groupColumn >= 0 && x.m_strProgram.view() != y.m_strProgram.view()) {
        return x.m_strProgram.view() < y.m_strProgram.view();
      }
      if (c.sortColumn < 0) return table.ReadNumberCell(a) < table.ReadNumberCell(b);
      // The result is three-way, -1, 0 or 1, so descending only flips the test and ties stay in
      // their current order.
      const int order = c.sortColumn == COL_USER ? x.m_strUser.view().compare(y.m_strUser.view())
                                                 : (x.m_nResponseContentSize > y.m_nResponseContentSize) -
                                                       (x.m_nResponseContentSize < y.m_nResponseContentSize);
      return c.ascending ? order < 0 : order > 0;
    });
  }

  std::mt19937 random{20261214};
  std::deque<CHTTPItem> items;
  CTrafficTable table;
  CMoveTaker observer;
};

TEST_P(TrafficTableOrder, EqualsAFullStableSortAfterEveryStep) {
  const OrderCase& c = GetParam();
  for (int i = 0; i < c.rows; ++i) AddRow();
  table.SetObserver(&observer);
  observer.defers = c.defers;
  if (c.groupColumn >= 0) table.GroupBy(c.groupColumn, false);
  if (c.sortColumn >= 0) table.SortBy(c.sortColumn, c.ascending);
  // The expected order starts as the shown order stably sorted, the same rule every later check
  // uses.
  std::vector<HROW> expected = Order();
  StableSort(expected.begin(), expected.end());
  ASSERT_EQ(Order(), expected);
  // placed counts the leading rows that sit in sorted order; rows past it wait at the end for
  // PlaceAllRows.
  std::size_t placed = expected.size();

  for (int step = 0; step < 800; ++step) {
    const unsigned op = random() % 20;
    // About one step in placeOneIn places every waiting row instead of carrying out op.
    if (random() % c.placeOneIn == 0) {
      table.PlaceAllRows();
      // Sorting the shown order stably puts a waiting row after the placed rows it ties with.
      StableSort(expected.begin(), expected.end());
      placed = expected.size();
    } else if (op < 8) {
      // A new row is never placed on arrival, so placed stays as it was.
      expected.push_back(AddRow());  // waits at the end
    } else if (op < 18) {
      // Any row may change, placed or waiting.
      const HROW row = table.RowAt(random() % table.RowCount());
      const int columns[] = {COL_USER, COL_PROGRAM, COL_RESPONSE_CONTENT_SIZE};
      Write(*table.ItemOf(row), columns[random() % 3]);
      // at is found before any re-sort, since only which side of placed it lies on decides what
      // happens.
      const auto at = static_cast<std::size_t>(std::find(expected.begin(), expected.end(), row) - expected.begin());
      // Moved at once when placed and moves are taken; else it waits.
      if (!c.defers && at < placed) StableSort(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(placed));
    } else {
      const std::size_t at = random() % table.RowCount();
      // The position drawn here is the same one erased from expected, since the two orders agree
      // before each step.
      table.RemoveRow(table.RowAt(at));
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
      // Removing a placed row shrinks the placed part; removing a waiting one leaves it as it is.
      if (at < placed) --placed;
    }
    ASSERT_EQ(table.PlacedCount(), placed) << "step " << step;
    ASSERT_EQ(Order(), expected) << "step " << step;
  }
  table.PlaceAllRows();
  StableSort(expected.begin(), expected.end());
  EXPECT_EQ(Order(), expected);
  EXPECT_FALSE(table.HasDisplacedRows());
  // Each handle must map back to the position the order shows for it.
  for (std::size_t p = 0; p < expected.size(); ++p) ASSERT_EQ(table.PositionOf(expected[p]), p);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficTableOrder,
    // 2500 rows: more than one chunk of the order holds. 30 rows: displaced rows lie side by side.
    ::testing::Values(OrderCase{"SizeUpMovesAtOnce", COL_RESPONSE_CONTENT_SIZE, true, -1, false, 6, 2500},
                      OrderCase{"SizeDownMovesWait", COL_RESPONSE_CONTENT_SIZE, false, -1, true, 6, 2500},
                      OrderCase{"SizeDownLongWaits", COL_RESPONSE_CONTENT_SIZE, false, -1, true, 60, 2500},
                      OrderCase{"FewRowsLongWaits", COL_RESPONSE_CONTENT_SIZE, true, -1, true, 40, 30},
                      OrderCase{"UserDownMovesAtOnce", COL_USER, false, -1, false, 40, 2500},
                      OrderCase{"GroupedByProgramUserUp", COL_USER, true, COL_PROGRAM, true, 6, 2500},
                      OrderCase{"GroupedFewRowsLongWaits", COL_USER, false, COL_PROGRAM, true, 40, 30},
                      OrderCase{"GroupedBySizeMovesAtOnce", COL_RESPONSE_CONTENT_SIZE, true, COL_PROGRAM, false, 30, 2500},
                      OrderCase{"GroupedAlone", -1, true, COL_PROGRAM, true, 20, 2500}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A row judged against a neighbour that waits itself would stay out of order
// among the placed rows, and every binary search over them would go wrong.
TEST(TrafficTableOrderWaiting, ARowIsJudgedAgainstTheNearestRowsThatDoNotWait) {
  std::deque<CHTTPItem> items;
  CTrafficTable table;
  CMoveTaker observer;
  observer.defers = true;
  table.SetObserver(&observer);
  std::vector<HROW> rows;
  for (int32_t size : {1, 5, 9}) {
    CHTTPItem& item = items.emplace_back();
    // Sizes 1, 5 and 9 arrive in order, so after sorting each row sits where it was added.
    rows.push_back(item.m_hRow = table.AddRow(&item));
    table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, item.m_hRow, size, false);
  }
  table.SortBy(COL_RESPONSE_CONTENT_SIZE, true);
  table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, rows[1], 11, false);  // waits: past 9
  table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, rows[0], 10, false);  // below 11, past 9: waits too
  // Moves wait, so the row stays at position 0. Its nearest row that doesn't wait is rows[2] at 9.
  // Had rows[1] at 11 been used instead, 10 would pass as placed ahead of 9.
  EXPECT_EQ(table.PositionOf(rows[0]), 0u);
  table.PlaceAllRows();
  // Placing sorts the sizes 9, 10, 11, which are rows[2], rows[0], rows[1].
  EXPECT_EQ((std::vector<HROW>{table.RowAt(0), table.RowAt(1), table.RowAt(2)}), (std::vector<HROW>{rows[2], rows[0], rows[1]}));
}

}  // namespace
