// Delays the window's latency probe measured, summed up for the live report.
// No Qt: the statistics are plain arithmetic over the samples.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wirelens {

struct LatencySummary {
  std::size_t samples = 0;
  double medianMs = 0;
  double p99Ms = 0;
  double maxMs = 0;
};

// The nearest-rank percentile (0 < percent <= 100) of sorted delays: the
// smallest delay that at least percent of the samples do not exceed, so it is
// always a delay that was measured. 0 without samples.
double NearestRank(const std::vector<double>& sorted, double percent);
LatencySummary SummarizeLatencies(std::vector<double> delaysMs);
// One JSON object: samples, median_ms, p99_ms, max_ms and the log's rows.
std::string LatencyReportJson(const LatencySummary& summary, std::size_t rows);

}  // namespace wirelens
