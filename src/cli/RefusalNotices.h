// Which refusals of the interception certificate the monitor tells on
// standard error. The capture status lists the latest refusing hosts with
// their counts; a host is told when its count changed, at most once a minute
// for each host, and at most kMaxLinesPerPeriod lines a minute in all, so a
// client that retries in a loop or a page of many hosts cannot flood the
// terminal. Fed status texts and ticks; it keeps no clock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace wirelens {

class CRefusalNotices {
 public:
  static constexpr uint32_t kPeriodMs = 60000;
  static constexpr std::size_t kMaxLinesPerPeriod = 10;

  // The lines to tell for the library's status at tick now, oldest refusal first.
  std::vector<std::string> Take(std::string_view status, uint32_t now);

 private:
  bool MayTell(const std::string& host) const;
  void Forget(uint32_t now);

  std::map<std::string, uint64_t> m_counts;  // host -> count in the last status
  std::map<std::string, uint32_t> m_toldAt;  // host -> tick it was last told, within the period
  std::deque<uint32_t> m_told;               // ticks of the lines told within the period
};

}  // namespace wirelens
