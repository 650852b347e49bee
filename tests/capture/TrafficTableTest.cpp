/*
 * Checks the traffic table's columns, cell writes, styles, sorting, removal and observer calls.
 * Each fixture owns its items through unique_ptr, so an item keeps its address as the vector
 * grows, while the table holds a pointer to it and ItemOf hands that pointer back. Rows are named
 * by handles that stay bound to their items while their positions shift with sorting and removal.
 * A removed or unknown handle gives empty lookups. Observer calls carry display positions as they
 * stand after each change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "capture/CTrafficTable.h"
#include "export/LogFiles.h"

using namespace wirelens;

namespace {

class TrafficTableTest : public ::testing::Test {
 protected:
  HROW Add(const char* url) {
    items.push_back(std::make_unique<CHTTPItem>());
    items.back()->m_strUrl = url;
    HROW row = table.AddRow(items.back().get());
    // The item keeps its own row handle, the link back from item to table.
    items.back()->m_hRow = row;
    return row;
  }
  std::vector<std::unique_ptr<CHTTPItem>> items;
  CTrafficTable table;
};

}  // namespace

// An empty subclass only gives the column test a suite of its own.
class TrafficTableColumns : public TrafficTableTest {};

// The table's own column list, checked against what it does: the summary
// file's heading names the same columns in the same order, a caption finds its
// column, a cell takes only a value of its column's kind, and only the text
// columns group.
TEST_F(TrafficTableColumns, CaptionsWidthsAlignmentAndGrouping) {
  HROW r = Add("h/a");
  std::string heading;
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c) {
    const GridColumnInfo& info = ColumnInfo(c);
    // The summary file names the columns the grid shows by default.
    if (!info.hiddenByDefault) heading += (c ? " | " : "") + std::string(info.caption);
    EXPECT_EQ(ColumnByCaption(info.caption), c);
    EXPECT_GT(info.width, 0) << c;
    EXPECT_EQ(info.centred, c == COL_NUMBER) << c;
    // Each column takes exactly one of the three writers, the one matching its kind.
    EXPECT_EQ(table.WriteText(c, r, "x"), info.kind == CellKind::Text) << c;
    EXPECT_EQ(table.WriteInteger(c, r, 1, false), info.kind == CellKind::Integer) << c;
    EXPECT_EQ(table.WriteReal(c, r, 1.5), info.kind == CellKind::Real) << c;
    table.GroupBy(c, false);
    // GroupBy on a column that can't group leaves the group column elsewhere.
    EXPECT_EQ(table.GroupColumn() == c, info.groupable) << c;
    EXPECT_EQ(info.groupable, info.kind == CellKind::Text) << c;
  }
  EXPECT_EQ(heading, kSummaryHeading);
  EXPECT_EQ(ColumnByCaption("Nope"), -1);
}

TEST_F(TrafficTableTest, CellWritingRules) {
  HROW r = Add("h/a");
  // A fresh row has no cells at all.
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c) EXPECT_FALSE(table.CellText(r, c).has_value()) << c;
  // ReadNumberCell is empty too until COL_NUMBER is written.
  EXPECT_FALSE(table.ReadNumberCell(r).has_value());

  struct Case { int column; double value; const char* shown; };
  // Zero integers and 0.0 show as empty text, and a real is shown to three decimals. 4294967.295
  // is 4294967295 over 1000.
  const Case cases[] = {
      {COL_NUMBER, 7, "7"},
      {COL_REQUEST_HEADER_SIZE, 0, ""},
      {COL_REQUEST_CONTENT_SIZE, -5, "-5"},
      {COL_RESPONSE_CONTENT_SIZE, 123456, "123456"},
      {COL_TIME_TAKEN, 0.0, ""},
      {COL_TIME_TAKEN, 0.001, "0.001"},
      {COL_TIME_TAKEN, 0.0004, "0.000"},  // a value, shown to 3 digits
      {COL_TIME_TAKEN, 2.5, "2.500"},
      {COL_TIME_TAKEN, 4294967.295, "4294967.295"},
  };
  for (const Case& c : cases) {
    // Time goes through WriteReal; every other case goes through WriteInteger with the value cut
    // to int32.
    bool ok = c.column == COL_TIME_TAKEN ? table.WriteReal(c.column, r, c.value)
                                         : table.WriteInteger(c.column, r, static_cast<int32_t>(c.value), false);
    EXPECT_TRUE(ok);
    EXPECT_EQ(table.CellText(r, c.column), c.shown) << c.column << " " << c.value;
  }
  // The true flag marks the cell centred.
  EXPECT_TRUE(table.WriteInteger(COL_NUMBER, r, 7, true));
  EXPECT_TRUE(table.IsCentred(r, COL_NUMBER));
  EXPECT_EQ(table.ReadNumberCell(r), 7);

  // Text cells: the item's own field, an empty text, or a text of their own.
  EXPECT_TRUE(table.WriteText(COL_URL, r, items[0]->m_strUrl));
  EXPECT_EQ(table.CellText(r, COL_URL), "h/a");
  EXPECT_TRUE(table.WriteText(COL_URL, r, "other"));
  EXPECT_EQ(table.CellText(r, COL_URL), "other");
  EXPECT_TRUE(table.WriteText(COL_URL, r, ""));
  EXPECT_EQ(table.CellText(r, COL_URL), "");
  EXPECT_TRUE(table.WriteText(COL_STATUS, r, "Pending..."));
  EXPECT_EQ(table.CellText(r, COL_STATUS), "Pending...");
  EXPECT_TRUE(table.WriteText(COL_STATUS, r, "200 OK"));
  EXPECT_EQ(table.CellText(r, COL_STATUS), "200 OK");
  items[0]->m_strStatus = "404 Not Found";
  // WriteStatus with Response copies the item's m_strStatus as it stands at the call.
  EXPECT_TRUE(table.WriteStatus(r, StatusCell::Response));
  EXPECT_EQ(table.CellText(r, COL_STATUS), "404 Not Found");

  // Wrong kinds, bad columns and unknown rows are refused.
  EXPECT_FALSE(table.WriteText(COL_REQUEST_HEADER_SIZE, r, "x"));
  EXPECT_FALSE(table.WriteInteger(COL_USER, r, 1, false));
  EXPECT_FALSE(table.WriteReal(COL_NUMBER, r, 1.0));
  EXPECT_FALSE(table.WriteInteger(GRID_COLUMN_COUNT, r, 1, false));
  // Only one row exists, so r + 1 names no row.
  EXPECT_FALSE(table.WriteInteger(COL_NUMBER, r + 1, 1, false));
  EXPECT_FALSE(table.CellText(r + 1, COL_NUMBER).has_value());
  EXPECT_FALSE(table.CellText(kNoRow, COL_NUMBER).has_value());
}

TEST_F(TrafficTableTest, StylingNumericCellsCreatesThemAndSurvivesRewrites) {
  HROW r = Add("h/a");
  // -1 means no colour or font is set; the cell doesn't exist yet.
  EXPECT_EQ(table.CellTextColour(r, COL_TIME_TAKEN), -1);
  EXPECT_EQ(table.CellFontIndex(r, COL_TIME_TAKEN), -1);
  EXPECT_TRUE(table.SetCellTextColour(r, COL_TIME_TAKEN, 0x0000FF));
  EXPECT_EQ(table.CellText(r, COL_TIME_TAKEN), "");  // created, empty
  int32_t bold = table.AddFont("bold");
  EXPECT_TRUE(table.SetCellFontIndex(r, COL_REQUEST_HEADER_SIZE, bold));
  // Rewriting the value keeps the font set before it.
  EXPECT_TRUE(table.WriteInteger(COL_REQUEST_HEADER_SIZE, r, 300, false));
  EXPECT_EQ(table.CellFontIndex(r, COL_REQUEST_HEADER_SIZE), bold);
  EXPECT_EQ(table.CellTextColour(r, COL_REQUEST_HEADER_SIZE), -1);
  EXPECT_EQ(table.CellTextColour(r, COL_TIME_TAKEN), 0x0000FF);
  // Each cell keeps its own style even where the pairs are shared.
  HROW r2 = Add("h/b");
  EXPECT_TRUE(table.SetCellTextColour(r2, COL_TIME_TAKEN, 0x0000FF));
  EXPECT_TRUE(table.SetCellTextColour(r, COL_TIME_TAKEN, -1));
  EXPECT_EQ(table.CellTextColour(r, COL_TIME_TAKEN), -1);
  EXPECT_EQ(table.CellTextColour(r2, COL_TIME_TAKEN), 0x0000FF);
  // Only the five numeric cells take a style.
  EXPECT_FALSE(table.SetCellTextColour(r, COL_NUMBER, 1));
  EXPECT_FALSE(table.SetCellFontIndex(r, COL_STATUS, bold));
}

TEST_F(TrafficTableTest, SortAndRemovalKeepRowsBoundToItems) {
  const int sizes[] = {30, 10, 0, 20, 10};
  std::vector<HROW> rows;
  for (int i = 0; i < 5; ++i) {
    rows.push_back(Add(("h/" + std::to_string(i)).c_str()));
    table.WriteInteger(COL_NUMBER, rows[i], i + 1, true);
    // Every row gets a number, a size and a URL, so either sort has values to compare.
    table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, rows[i], sizes[i], false);
    table.WriteText(COL_URL, rows[i], items[i]->m_strUrl);
  }
  table.SortBy(COL_RESPONSE_CONTENT_SIZE, true);
  // Empty first; equal values keep their order.
  std::vector<int32_t> numbers;
  for (std::size_t p = 0; p < table.RowCount(); ++p) numbers.push_back(*table.ReadNumberCell(table.RowAt(p)));
  // Sizes 0, 10, 10, 20 and 30 belong to numbers 3, 2, 5, 4 and 1.
  EXPECT_EQ(numbers, (std::vector<int32_t>{3, 2, 5, 4, 1}));
  table.SortBy(COL_URL, false);
  // Descending by URL puts h/4 first, so the top row's item is items[4].
  EXPECT_EQ(table.ItemOf(table.RowAt(0)), items[4].get());

  table.SortBy(COL_RESPONSE_CONTENT_SIZE, true);
  table.RemoveRow(rows[1]);  // at position 1
  table.RemoveRow(rows[1]);  // twice: nothing
  ASSERT_EQ(table.RowCount(), 4u);
  // Every lookup on the removed handle comes back empty.
  EXPECT_FALSE(table.PositionOf(rows[1]).has_value());
  EXPECT_EQ(table.ItemOf(rows[1]), nullptr);
  // Surviving rows still map from handle to position and back, and keep their items and texts.
  for (int i : {0, 2, 3, 4}) {
    std::optional<std::size_t> p = table.PositionOf(rows[i]);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(table.RowAt(*p), rows[i]);
    EXPECT_EQ(table.ItemOf(rows[i]), items[i].get());
    EXPECT_EQ(table.CellText(rows[i], COL_URL), "h/" + std::to_string(i));
  }
  // A new row goes to the end, bound to its own item.
  HROW added = Add("h/new");
  EXPECT_EQ(table.PositionOf(added), 4u);
  EXPECT_EQ(table.ItemOf(added), items.back().get());
  EXPECT_FALSE(table.CellText(added, COL_RESPONSE_CONTENT_SIZE).has_value());

  // Clearing also unbinds the handles from their items.
  table.RemoveAllRows();
  EXPECT_EQ(table.RowCount(), 0u);
  EXPECT_EQ(table.ItemOf(rows[0]), nullptr);
  // Past the end, RowAt gives kNoRow rather than failing.
  EXPECT_EQ(table.RowAt(0), kNoRow);
}

TEST_F(TrafficTableTest, ObserverSeesPositions) {
  struct Recorder : ITableObserver {
    std::vector<std::string> log;
    void RowsAppended(std::size_t a, std::size_t b) override { log.push_back("add " + std::to_string(a) + "-" + std::to_string(b)); }
    void CellChanged(std::size_t p, int c) override { log.push_back("cell " + std::to_string(p) + "," + std::to_string(c)); }
    void RowRemoved(std::size_t p) override { log.push_back("remove " + std::to_string(p)); }
    void RowsCleared() override { log.push_back("clear"); }
    void RowsReordered() override { log.push_back("reorder"); }
  } rec;
  table.SetObserver(&rec);
  HROW a = Add("h/a");
  HROW b = Add("h/b");
  // a gets number 2 and b gets number 1, so sorting ascending swaps them.
  table.WriteInteger(COL_NUMBER, a, 2, true);
  table.WriteInteger(COL_NUMBER, b, 1, true);
  table.SortBy(COL_NUMBER, true);
  table.WriteStatus(a, StatusCell::Failed);
  table.RemoveRow(b);
  table.WriteStatus(a, StatusCell::Pending);
  table.RemoveAllRows();
  // Traced: each add reports its first and last positions, and the number writes report positions
  // 0 and 1. The sort reports one reorder, after which a's status sits at position 1 in column 5.
  // Removing b reports position 0, which moves a to 0.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"add 0-0", "add 1-1", "cell 0,0", "cell 1,0", "reorder", "cell 1,5",
                                               "remove 0", "cell 0,5", "clear"}));
}
