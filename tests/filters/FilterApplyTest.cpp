/*
 * Checks ApplyFiltersNow against one hide rule for URLs containing the word "ads". It deletes each
 * failing item from the CTrafficLog together with its CTrafficTable row, hands each deleted item
 * to an optional callback in log order, and returns how many it deleted. The kept items and rows
 * stay in step. SetUp installs the rule and presets m_nFilteredCount; TearDown empties the global
 * rule list so later suites start without rules.
 */
#include <gtest/gtest.h>

#include "filters/FilterApply.h"
#include "filters/FilterRules.h"

namespace wirelens {
namespace {

class FilterApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_EnableFilters = 1;
    g_FilterRules = {{FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, "If URL contains", "ads"}};
    // Preset to 4 so the first test can show that deleting two items leaves this count untouched.
    log.m_nFilteredCount = 4;
  }
  void TearDown() override {
    g_FilterRules.clear();
    g_EnableFilters = 1;
  }
  // The item is opened with kNoRow and only then gets its row, because AddRow needs the item.
  CHTTPItem* Add(std::string_view url, uint32_t captureId) {
    CHTTPItem* item = log.OpenItem(url, kNoRow, captureId);
    item->m_hRow = table.AddRow(item);
    item->m_strRequestHeader = "GET / HTTP/1.1\r\nHost: server\r\n\r\n";
    return item;
  }
  std::vector<std::string> LoggedUrls() const {
    std::vector<std::string> urls;
    for (const auto& item : log.m_arrItems) urls.push_back(item->m_strUrl.str());
    return urls;
  }
  CTrafficLog log;
  CTrafficTable table;
};

TEST_F(FilterApplyTest, DeletesFailingItemsWithTheirRowsAndKeepsTheRest) {
  Add("server/ads/1", 1);
  Add("server/ads/2", 2);
  CHTTPItem* kept = Add("server/page", 3);
  log.CloseItem(2);  // one finished, one still open
  std::vector<std::string> seen;
  std::size_t removed = ApplyFiltersNow(log, table, [&seen](const CHTTPItem& item) { seen.push_back(item.m_strUrl.str()); });

  EXPECT_EQ(removed, 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{"server/ads/1", "server/ads/2"}));
  EXPECT_EQ(LoggedUrls(), std::vector<std::string>{"server/page"});
  ASSERT_EQ(table.RowCount(), 1u);
  EXPECT_EQ(table.ItemOf(table.RowAt(0)), kept);
  // Item 1 was still open when it was deleted, and the open-item lookup no longer returns it.
  EXPECT_EQ(log.FindOpenItem(1), nullptr);
  EXPECT_EQ(log.FindOpenItem(3), kept);
  EXPECT_EQ(log.m_nFilteredCount, 4);
}

TEST_F(FilterApplyTest, KeepsItemsBetweenRemovedOnesInOrder) {
  Add("a/1", 1);
  Add("server/ads", 2);
  Add("a/3", 3);
  Add("server/ads", 4);
  Add("a/5", 5);
  ApplyFiltersNow(log, table);
  EXPECT_EQ(LoggedUrls(), (std::vector<std::string>{"a/1", "a/3", "a/5"}));
  ASSERT_EQ(table.RowCount(), 3u);
  // Row i must show log item i, so the survivors keep the same order in the log and the table.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(table.ItemOf(table.RowAt(i)), log.m_arrItems[i].get());
}

TEST_F(FilterApplyTest, FilteringOffDeletesNothing) {
  Add("server/ads", 1);
  g_EnableFilters = 0;
  EXPECT_EQ(ApplyFiltersNow(log, table), 0u);
  EXPECT_EQ(log.ItemCount(), 1u);
  EXPECT_EQ(table.RowCount(), 1u);
}

}  // namespace
}  // namespace wirelens
