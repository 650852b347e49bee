/*
 * Covers how g_FilterRules and g_EnableFilters move through a settings store under
 * FILTERS_KEY_PATH. The key holds an EnableFilters value and one subkey per rule with Mode,
 * Direction, Name and Value. LoadFilterRules fills the globals from the store, using defaults for
 * missing or mistyped values, and SaveFilterRules replaces whatever the key held. A round trip
 * brings rules back in the text order of their subkey names, and neither call lists the key more
 * than once. The fixture resets the globals before and after each test.
 */
#include <gtest/gtest.h>

#include "../support/CountingSettingsStore.h"
#include "filters/FilterMatching.h"
#include "filters/FilterRules.h"
#include "settings/MemorySettingsStore.h"

namespace wirelens {
namespace {

constexpr std::string_view kKey = FILTERS_KEY_PATH;

class FilterRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    g_FilterRules.clear();
    g_EnableFilters = 1;
  }
  // Writes one rule subkey in the layout LoadFilterRules reads, always with direction 0.
  void StoreRule(std::string_view subkey, uint32_t mode, std::string_view name, std::string_view value) {
    std::string key = SubkeyPath(kKey, subkey);
    store.WriteDword(key, "Mode", mode);
    store.WriteDword(key, "Direction", 0);
    store.WriteText(key, "Name", name);
    store.WriteText(key, "Value", value);
  }
  CMemorySettingsStore store;
};

TEST_F(FilterRulesTest, NoKeyLeavesNoRulesAndFilteringOn) {
  LoadFilterRules(store);
  EXPECT_TRUE(g_FilterRules.empty());
  EXPECT_EQ(g_EnableFilters, 1);
}

TEST_F(FilterRulesTest, LoadsEveryRuleWithFilteringOff) {
  store.WriteDword(kKey, "EnableFilters", 0);
  StoreRule("0", FILTER_HIDE_MATCHING, "If URL contains", "ads");
  StoreRule("1", FILTER_SHOW_ONLY_MATCHING, "User-Agent:", "mozilla");
  StoreRule("2", FILTER_HIDE_MATCHING, "Any place in header", "\"tracking\"");
  LoadFilterRules(store);
  EXPECT_EQ(g_EnableFilters, 0);
  ASSERT_EQ(g_FilterRules.size(), 3u);
  EXPECT_EQ(g_FilterRules[1], (FILTER_RULE{FILTER_SHOW_ONLY_MATCHING, FILTER_DIR_REQUEST, "User-Agent:", "mozilla"}));
  EXPECT_EQ(g_FilterRules[2].value, "\"tracking\"");
}

TEST_F(FilterRulesTest, MissingOrMistypedValuesTakeDefaultsAndOddCodesStay) {
  std::string bare = SubkeyPath(kKey, "0");
  store.WriteText(bare, "Name", "Host:");
  // A value of the wrong type reads as empty text, and a rule with no Mode or Direction gets hide
  // and request.
  store.WriteDword(bare, "Value", 42);  // not a text
  std::string odd = SubkeyPath(kKey, "1");
  // Codes outside the known modes and directions are loaded as stored, not corrected.
  store.WriteDword(odd, "Mode", 7);
  store.WriteDword(odd, "Direction", 5);
  // The name is cut at its NUL, giving "Host:".
  store.WriteText(odd, "Name", std::string("Host:\0tail", 10));
  LoadFilterRules(store);
  ASSERT_EQ(g_FilterRules.size(), 2u);
  EXPECT_EQ(g_FilterRules[0], (FILTER_RULE{FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, "Host:", ""}));
  EXPECT_EQ(g_FilterRules[1], (FILTER_RULE{7, 5, "Host:", ""}));
}

TEST_F(FilterRulesTest, SaveWritesTheLayoutAndDropsWhatWasThere) {
  // A stray value and an old rule subkey; the save must remove both.
  store.WriteText(kKey, "Stale", "x");
  StoreRule("9", 0, "Old:", "gone");
  g_EnableFilters = 0;
  g_FilterRules = {{FILTER_SHOW_ONLY_MATCHING, FILTER_DIR_BOTH, "Host:", "example"}};
  SaveFilterRules(store);

  EXPECT_EQ(store.ValueNames(kKey), std::vector<std::string>{"EnableFilters"});
  EXPECT_EQ(store.ReadDword(kKey, "EnableFilters"), 0u);
  EXPECT_EQ(store.Subkeys(kKey), std::vector<std::string>{"0"});
  std::string rule = SubkeyPath(kKey, "0");
  // Mode and direction are saved as numbers: show-only is 1, both directions is 2.
  EXPECT_EQ(store.ReadDword(rule, "Mode"), 1u);
  EXPECT_EQ(store.ReadDword(rule, "Direction"), 2u);
  EXPECT_EQ(store.ReadText(rule, "Name"), "Host:");
  EXPECT_EQ(store.ReadText(rule, "Value"), "example");
}

TEST_F(FilterRulesTest, EmptyListSavesOnlyTheFlag) {
  SaveFilterRules(store);
  EXPECT_EQ(store.ValueNames(kKey), std::vector<std::string>{"EnableFilters"});
  EXPECT_EQ(store.ReadDword(kKey, "EnableFilters"), 1u);
  EXPECT_TRUE(store.Subkeys(kKey).empty());
}

TEST_F(FilterRulesTest, TwelveRulesComeBackInTextOrderWithTheSameVerdicts) {
  for (int i = 0; i < 12; ++i)
    g_FilterRules.push_back({FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, "If URL contains", "word" + std::to_string(i)});
  g_FilterRules[11].mode = FILTER_SHOW_ONLY_MATCHING;
  g_FilterRules[11].name = "Host:";
  g_FilterRules[11].value = "\"example\"";
  std::vector<FILTER_RULE> saved = g_FilterRules;
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"GET / HTTP/1.1\r\nHost: example.com\r\n\r\n", "example.com/word10/a"},
      {"GET / HTTP/1.1\r\nHost: example.com\r\n\r\n", "example.com/plain"},
      {"GET / HTTP/1.1\r\nHost: other.org\r\n\r\n", "other.org/plain"}};
  std::vector<bool> before;
  for (const auto& [header, url] : requests) before.push_back(PassesFilters(header, url));

  SaveFilterRules(store);
  g_FilterRules.clear();
  LoadFilterRules(store);

  // Subkeys named 0 to 11 come back sorted as text, so 10 and 11 follow 1.
  const std::vector<int> order = {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(g_FilterRules.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(g_FilterRules[i], saved[order[i]]) << i;
  std::vector<bool> after;
  for (const auto& [header, url] : requests) after.push_back(PassesFilters(header, url));
  EXPECT_EQ(after, before);
  // Traced: the first URL holds word10; the second request passes the Host phrase and matches no
  // word; the third Host lacks "example".
  EXPECT_EQ(before, (std::vector<bool>{false, true, false}));
}

// Listing the rules key walks all of it, so doing that per rule made loading
// quadratic: one listing at most, and a fixed number of calls per rule.
TEST_F(FilterRulesTest, SaveAndLoadListTheKeyOnceWhateverTheRuleCount) {
  for (std::size_t count : {0u, 12u, 600u}) {
    CMemorySettingsStore fresh;
    g_FilterRules.assign(count, {FILTER_SHOW_ONLY_MATCHING, FILTER_DIR_BOTH, "Host:", "example"});
    // StoreWorkOf runs the call on the store and reports how many listings and calls it made
    // there.
    StoreWork save = StoreWorkOf(fresh, SaveFilterRules);
    g_FilterRules.clear();
    StoreWork load = StoreWorkOf(fresh, LoadFilterRules);
    ASSERT_EQ(g_FilterRules.size(), count);
    for (const StoreWork& work : {save, load}) {
      EXPECT_LE(work.listings, 1u) << count;
      // At most 8 store calls per rule plus 4, so the work grows linearly; 600 rules would expose
      // listing once per rule.
      EXPECT_LE(work.calls, 8 * count + 4) << count;
    }
  }
}

TEST_F(FilterRulesTest, LongTextsAndNulsSurviveTheRoundTrip) {
  std::string longName(2000, 'n');
  std::string longValue = "\"" + std::string(3000, 'v') + "\"";
  g_FilterRules = {{FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, longName, longValue},
                   {FILTER_HIDE_MATCHING, FILTER_DIR_REQUEST, std::string("Host:\0x", 7), "a\xe9\xff"}};
  SaveFilterRules(store);
  g_FilterRules.clear();
  LoadFilterRules(store);
  ASSERT_EQ(g_FilterRules.size(), 2u);
  EXPECT_EQ(g_FilterRules[0].name, longName);
  EXPECT_EQ(g_FilterRules[0].value, longValue);
  EXPECT_EQ(g_FilterRules[1].name, "Host:");  // stored as a C string
  EXPECT_EQ(g_FilterRules[1].value, "a\xe9\xff");
}

TEST_F(FilterRulesTest, EnableCommandFlipsTheFlag) {
  EXPECT_TRUE(FiltersEnabled());
  ToggleEnableFilters();
  EXPECT_EQ(g_EnableFilters, 0);
  EXPECT_FALSE(FiltersEnabled());
  g_EnableFilters = 5;  // any non-zero stored value counts as on
  EXPECT_TRUE(FiltersEnabled());
  // Toggling a non-zero value other than 1 still turns filtering off, and toggling 0 gives 1.
  ToggleEnableFilters();
  EXPECT_EQ(g_EnableFilters, 0);
  ToggleEnableFilters();
  EXPECT_EQ(g_EnableFilters, 1);
}

}  // namespace
}  // namespace wirelens
