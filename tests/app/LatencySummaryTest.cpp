/*
 * Checks NearestRank on sorted delays, SummarizeLatencies on a shuffled set with outliers and on
 * no delays at all, and the one-line JSON report of a summary.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "app/LatencySummary.h"

using namespace wirelens;

namespace {

// Returns 1, 2, …, n as doubles, already sorted as NearestRank expects.
std::vector<double> OneTo(int n) {
  std::vector<double> values(static_cast<std::size_t>(n));
  std::iota(values.begin(), values.end(), 1.0);
  return values;
}

}  // namespace

TEST(LatencySummary, NearestRankIsAlwaysAMeasuredDelay) {
  struct Case {
    std::vector<double> sorted;
    double percent, expected;
  };
  // Every expected value fits rank = ceil(percent × n / 100): for 101 samples at p99, 99.99 rounds
  // up to rank 100, and an empty input gives 0.
  const Case cases[] = {
      {{}, 50, 0},
      {{7}, 50, 7},
      {{7}, 99, 7},
      {{1, 2}, 50, 1},             // the lower middle: half the samples are at or below it
      {{1, 2, 3}, 50, 2},
      {OneTo(100), 99, 99},
      {OneTo(100), 100, 100},
      {OneTo(1000), 99, 990},
      {OneTo(50), 99, 50},         // fewer than 100 samples: p99 is the largest
      {OneTo(101), 99, 100},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(NearestRank(c.sorted, c.percent), c.expected)
        << c.sorted.size() << " samples, p" << c.percent;
  }
}

TEST(LatencySummary, SummarisesUnsortedDelaysWithTheirOutliers) {
  std::vector<double> delays(1000, 0.5);
  // Indices 0, 61, …, 854 get 80 to 94; with index 500 set to 400 below, 16 delays are slow and
  // 984 stay at 0.5.
  for (int i = 0; i < 15; ++i) delays[static_cast<std::size_t>(i * 61)] = 80.0 + i;  // 1.5% slow
  delays[500] = 400;
  std::shuffle(delays.begin(), delays.end(), std::mt19937(7));
  const LatencySummary s = SummarizeLatencies(delays);
  EXPECT_EQ(s.samples, 1000u);
  EXPECT_DOUBLE_EQ(s.medianMs, 0.5);
  EXPECT_DOUBLE_EQ(s.p99Ms, 85.0);  // the 990th of 1000: 6th of the 16 slow ones
  EXPECT_DOUBLE_EQ(s.maxMs, 400);

  const LatencySummary none = SummarizeLatencies({});
  EXPECT_EQ(none.samples, 0u);
  EXPECT_DOUBLE_EQ(none.maxMs, 0);
}

// Each time is printed with three decimals, and the line ends in a newline.
TEST(LatencySummary, ReportIsOneJsonObjectWithTheRowCount) {
  LatencySummary s{3, 1.25, 12.5, 40};
  EXPECT_EQ(LatencyReportJson(s, 1234),
            "{\"samples\": 3, \"median_ms\": 1.250, \"p99_ms\": 12.500, \"max_ms\": 40.000, \"rows\": 1234}\n");
}
