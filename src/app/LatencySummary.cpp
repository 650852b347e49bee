/*
 * Sorts a copy of the probe's delays once, reads the median, p99 and maximum from fixed positions
 * in it, and prints them with the log's row count as one line of JSON.
 */
#include "app/LatencySummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wirelens {

double NearestRank(const std::vector<double>& sorted, double percent) {
  if (sorted.empty()) return 0;
  // Example: with 3 samples the median's rank is ceil(0.5 × 3) = 2, so index 1 is chosen. A
  // percent so small that the rank is 0 is clamped up to the first sample.
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(sorted.size()));
  const auto index = static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(sorted.size()))) - 1;
  return sorted[index];
}

LatencySummary SummarizeLatencies(std::vector<double> delaysMs) {
  std::sort(delaysMs.begin(), delaysMs.end());
  LatencySummary summary;
  summary.samples = delaysMs.size();
  summary.medianMs = NearestRank(delaysMs, 50);
  summary.p99Ms = NearestRank(delaysMs, 99);
  summary.maxMs = delaysMs.empty() ? 0 : delaysMs.back();
  return summary;
}

std::string LatencyReportJson(const LatencySummary& summary, std::size_t rows) {
  char text[256];
  std::snprintf(text, sizeof text,
                "{\"samples\": %zu, \"median_ms\": %.3f, \"p99_ms\": %.3f, \"max_ms\": %.3f, \"rows\": %zu}\n",
                summary.samples, summary.medianMs, summary.p99Ms, summary.maxMs, rows);
  return text;
}

}  // namespace wirelens
