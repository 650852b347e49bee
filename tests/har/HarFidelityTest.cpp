// What the replay makes of entries that real exporters write but that a plain
// reading rebuilds wrongly: byte order marks, odd versions, recorded sizes and
// times, absurd timings, and fields that would split the rebuilt message.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "HarTestSupport.h"

namespace {

using namespace hartest;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const std::string kBom = "\xEF\xBB\xBF";

TEST(HarFidelity, ByteOrderMarkAtTheStartIsSkipped) {
  std::string small = Har({Entry("http://example.com/1")}, "Bom Tool").dump();
  Replay r = RunReplay(WriteTemp("bom_small.har", kBom + small));
  ASSERT_TRUE(r.ok) << r.error;
  auto x = r.Exchanges();
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[1].program, "Bom Tool");

  std::string real = Slurp(std::string(WIRELENS_SHARED_FIXTURES_DIR) + "/har/capture-har_redirect-loop.har");
  Replay plain = RunReplay(WriteTemp("plain_real.har", real));
  Replay marked = RunReplay(WriteTemp("bom_real.har", kBom + real));
  ASSERT_TRUE(marked.ok) << marked.error;
  ASSERT_EQ(marked.events.size(), plain.events.size());
  for (std::size_t i = 0; i < plain.events.size(); ++i) {
    EXPECT_EQ(marked.events[i].data, plain.events[i].data);
    EXPECT_EQ(marked.events[i].program, plain.events[i].program);
  }

  // Only at the very start: anywhere else it is not JSON.
  for (std::string text : {" " + kBom + small, kBom + kBom + small, kBom}) {
    Replay bad = RunReplay(WriteTemp("bom_bad.har", text));
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("not valid JSON"), std::string::npos) << bad.error;
  }
}

}  // namespace
