/*
 * Tests saving and loading g_HighlightRules and g_EnableHighlighting through a settings store
 * under HIGHLIGHTING_KEY_PATH. Each rule is saved in a subkey named by its position, with six
 * DWORD values, and its thresholds are stored as whole thousandths. Load reads the subkeys in text
 * order and keeps defaults for values that are missing. Save removes subkeys left over from longer
 * lists. Both calls are bounded to a single listing of the key and a fixed number of store calls
 * per rule.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/CountingSettingsStore.h"
#include "settings/MemorySettingsStore.h"
#include "highlight/HighlightRules.h"

namespace wirelens {
namespace {

// The key that holds the enable flag and, below it, one subkey per rule.
constexpr std::string_view kKey = HIGHLIGHTING_KEY_PATH;

class HighlightRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Both globals are read and written by the code under test, so they are reset before and after
  // each test.
  static void Reset() {
    g_HighlightRules.clear();
    g_EnableHighlighting = 1;
  }
  CMemorySettingsStore store;
};

struct ThresholdCase {
  double value;
  uint32_t stored;
  double loaded;
};

TEST(ThresholdEncodingTest, ThousandthsCutTowardZeroLow32Bits) {
  const ThresholdCase cases[] = {
      {0.5, 500, 0.5},
      {2.25, 2250, 2.25},
      {0.0005, 0, 0},
      {7.9999, 7999, 7.999},
      {-1, 4294966296u, 4294966.296},
      {-0.0009, 0, 0},
      {4294967.295, 4294967295u, 4294967.295},
      {4294967.296, 0, 0},  // wraps
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
      {1e300, 0, 0},
      {-std::numeric_limits<double>::infinity(), 0, 0},
  };
  for (const ThresholdCase& c : cases) {
    EXPECT_EQ(ThresholdToStored(c.value), c.stored) << c.value;
    EXPECT_EQ(StoredToThreshold(c.stored), c.loaded) << c.value;
  }
}

// value x 1000 lands just below the whole number for many three-decimal
// values (1.001 x 1000 = 1000.9999...), which the cut used to turn into the
// thousandth below: they must store exactly, either sign.
TEST(ThresholdEncodingTest, EveryThreeDecimalValueStoresExactly) {
  const double inexact[] = {1.001, 0.001, 0.1, 2.675, 4.35, 1234.567, 4294967.295};
  for (double v : inexact) {
    // The expected stored value is v x 1000 rounded to the nearest whole number; for -v it is the
    // low 32 bits of -k.
    const int64_t k = std::llround(v * 1000.0);
    EXPECT_EQ(ThresholdToStored(v), static_cast<uint32_t>(k)) << v;
    EXPECT_EQ(ThresholdToStored(-v), static_cast<uint32_t>(-k)) << -v;
    EXPECT_EQ(StoredToThreshold(ThresholdToStored(v)), v) << v;
  }
  int changed = 0;
  int negativeChanged = 0;
  // Every multiple of 0.001 from 0 to 100 must load back as the same double, and its negative must
  // store as the low bits of -k.
  for (int64_t k = 0; k <= 100000; ++k) {
    const double v = static_cast<double>(k) / 1000.0;  // the nearest double, as parsed from text
    if (StoredToThreshold(ThresholdToStored(v)) != v) ++changed;
    if (ThresholdToStored(-v) != static_cast<uint32_t>(-k)) ++negativeChanged;
  }
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(negativeChanged, 0);
}

TEST_F(HighlightRulesTest, FirstStartHasNoRulesAndSavesTheFlagOnly) {
  // With an empty store nothing loads, and highlighting stays on. Saving then writes only the flag
  // and no rule subkeys.
  LoadHighlightingRules(store);
  EXPECT_TRUE(g_HighlightRules.empty());
  EXPECT_EQ(g_EnableHighlighting, 1);
  SaveHighlightingRules(store);
  EXPECT_EQ(store.ValueNames(kKey), std::vector<std::string>{"EnableHighlighting"});
  EXPECT_EQ(store.ReadDword(kKey, "EnableHighlighting"), 1u);
  EXPECT_TRUE(store.Subkeys(kKey).empty());
}

TEST_F(HighlightRulesTest, SavesEveryFieldInItsStoredForm) {
  g_EnableHighlighting = 0;
  // The second rule's codes are outside the known range and are saved as they are. Its value1 of
  // -1 comes back as 4294966.296, by the encoding above.
  g_HighlightRules = {{HIGHLIGHT_RESPONSE_CONTENT_SIZE, HIGHLIGHT_BETWEEN, 0.5, 2.25, 0x0000FF, 1},
                      {9, 7, -1, 0, 0xFF0000, 0}};  // odd codes are kept
  SaveHighlightingRules(store);
  EXPECT_EQ(store.ReadDword(kKey, "EnableHighlighting"), 0u);
  std::string rule = SubkeyPath(kKey, "0");
  EXPECT_EQ(store.ValueNames(rule),
            (std::vector<std::string>{"Bold", "Color", "Column", "Expression", "Value1", "Value2"}));
  // Column 3 and expression 3 are the codes of the first rule's two enums, and its thresholds 0.5
  // and 2.25 store as 500 and 2250.
  EXPECT_EQ(store.ReadDword(rule, "Column"), 3u);
  EXPECT_EQ(store.ReadDword(rule, "Expression"), 3u);
  EXPECT_EQ(store.ReadDword(rule, "Value1"), 500u);
  EXPECT_EQ(store.ReadDword(rule, "Value2"), 2250u);
  EXPECT_EQ(store.ReadDword(rule, "Color"), 0xFFu);
  EXPECT_EQ(store.ReadDword(rule, "Bold"), 1u);

  std::vector<HIGHLIGHT_RULE> saved = g_HighlightRules;
  g_HighlightRules.clear();
  g_EnableHighlighting = 1;
  LoadHighlightingRules(store);
  EXPECT_EQ(g_EnableHighlighting, 0);
  ASSERT_EQ(g_HighlightRules.size(), 2u);
  EXPECT_EQ(g_HighlightRules[0], saved[0]);
  EXPECT_EQ(g_HighlightRules[1].column, 9);
  EXPECT_EQ(g_HighlightRules[1].expression, 7);
  EXPECT_EQ(g_HighlightRules[1].value1, 4294966.296);
}

TEST_F(HighlightRulesTest, MissingValuesKeepTheDefaults) {
  std::string rule = SubkeyPath(kKey, "0");
  // Only Column and Value2 are written as numbers, so the other fields keep their load defaults:
  // LESS, value1 0, colour 0xC600 and not bold. Value2 1500 loads as 1.5.
  store.WriteDword(rule, "Column", 4);
  store.WriteDword(rule, "Value2", 1500);
  store.WriteText(rule, "Bold", "1");  // not a number: ignored
  LoadHighlightingRules(store);
  ASSERT_EQ(g_HighlightRules.size(), 1u);
  EXPECT_EQ(g_HighlightRules[0], (HIGHLIGHT_RULE{4, HIGHLIGHT_LESS, 0, 1.5, 0xC600, 0}));
}

TEST_F(HighlightRulesTest, TwelveRulesLoadInTextOrderAndDeletedOnesGo) {
  // The twelve rules are saved under subkeys "0" to "11". Load orders the subkeys by name as text,
  // so "10" and "11" follow "1".
  for (int i = 0; i < 12; ++i) g_HighlightRules.push_back({0, 0, static_cast<double>(i), 0, 0xC600, 0});
  SaveHighlightingRules(store);
  g_HighlightRules.clear();
  LoadHighlightingRules(store);
  std::vector<double> order;
  for (const HIGHLIGHT_RULE& r : g_HighlightRules) order.push_back(r.value1);
  EXPECT_EQ(order, (std::vector<double>{0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9}));

  // Saving two rules must delete subkeys "2" to "11" left from the longer list.
  g_HighlightRules.resize(2);
  SaveHighlightingRules(store);
  EXPECT_EQ(store.Subkeys(kKey), (std::vector<std::string>{"0", "1"}));
}

// Listing the rules key walks all of it, so doing that per rule made loading
// quadratic: one listing at most, and a fixed number of calls per rule.
TEST_F(HighlightRulesTest, SaveAndLoadListTheKeyOnceWhateverTheRuleCount) {
  // For 0, 12 and 600 rules, StoreWorkOf counts the store calls. Each save and each load may list
  // the key at most once and make at most 8 calls per rule plus 4.
  for (std::size_t count : {0u, 12u, 600u}) {
    CMemorySettingsStore fresh;
    g_HighlightRules.assign(count, {HIGHLIGHT_TIME_TAKEN, HIGHLIGHT_BETWEEN, 0.5, 2.25, 0xFF, 1});
    StoreWork save = StoreWorkOf(fresh, SaveHighlightingRules);
    g_HighlightRules.clear();
    StoreWork load = StoreWorkOf(fresh, LoadHighlightingRules);
    ASSERT_EQ(g_HighlightRules.size(), count);
    for (const StoreWork& work : {save, load}) {
      EXPECT_LE(work.listings, 1u) << count;
      EXPECT_LE(work.calls, 8 * count + 4) << count;
    }
  }
}

}  // namespace
}  // namespace wirelens
