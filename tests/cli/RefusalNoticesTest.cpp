#include <gtest/gtest.h>

#include "capture/ClientRefusalText.h"
#include "cli/RefusalNotices.h"

using namespace wirelens;

namespace {

// A status that lists refusals newest first, as the library writes it.
std::string Status(std::initializer_list<ClientRefusal> newestFirst) {
  std::string status = "listening on 127.0.0.1:8888";
  for (const ClientRefusal& r : newestFirst) status += ClientRefusalStatus(r);
  return status;
}

std::string Told(const char* host) {
  return std::string("client refused the interception certificate for ") + host + ": unknown ca; see --trust-ca";
}

}  // namespace

// A host is told when it refuses anew, at most once a period; what it refused
// meanwhile is not told late. Ticks wrap like the platform's counter.
TEST(RefusalNotices, EachHostAtMostOncePerPeriod) {
  constexpr uint32_t kStart = 0xFFFFF000u;  // wraps during the test
  constexpr uint32_t kPeriod = CRefusalNotices::kPeriodMs;
  struct Step {
    uint32_t at;  // ms after kStart
    std::string status;
    std::vector<std::string> told;
  } steps[] = {
      {0, Status({}), {}},
      {100, Status({{"a.test", "unknown ca", 1}}), {Told("a.test")}},
      {200, Status({{"a.test", "unknown ca", 1}}), {}},                      // the same refusal, polled again
      {300, Status({{"a.test", "unknown ca", 4}}), {}},                      // again within the period
      {400, Status({{"b.test", "unknown ca", 1}, {"a.test", "unknown ca", 4}}), {Told("b.test")}},
      {kPeriod + 200, Status({{"b.test", "unknown ca", 1}, {"a.test", "unknown ca", 4}}), {}},  // nothing new
      {kPeriod + 300, Status({{"a.test", "unknown ca", 5}, {"b.test", "unknown ca", 1}}), {Told("a.test")}},
      // Two hosts at once, oldest first; c.test left the list between polls and came back.
      {kPeriod + 400, Status({{"d.test", "unknown ca", 1}, {"c.test", "unknown ca", 1}}),
       {Told("c.test"), Told("d.test")}},
  };
  CRefusalNotices notices;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    EXPECT_EQ(notices.Take(s.status, kStart + s.at), s.told);
  }
}

// Many hosts refusing at once: a bounded number of lines per period in all.
TEST(RefusalNotices, AllHostsTogetherAreCapped) {
  CRefusalNotices notices;
  std::size_t told = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string host = "h" + std::to_string(i) + ".test";
    told += notices.Take(Status({{host, "unknown ca", 1}}), 1000 + static_cast<uint32_t>(i)).size();
  }
  EXPECT_EQ(told, CRefusalNotices::kMaxLinesPerPeriod);
  // A period on, a new refusal is told again.
  EXPECT_EQ(notices.Take(Status({{"late.test", "unknown ca", 1}}), 1000 + CRefusalNotices::kPeriodMs + 40),
            std::vector<std::string>{Told("late.test")});
}
