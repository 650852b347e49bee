// What the replay makes of entries that real exporters write but that a plain
// reading rebuilds wrongly: byte order marks, odd versions, recorded sizes and
// times, absurd timings, and fields that would split the rebuilt message.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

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

// The rebuilt start lines are HTTP/1.x whatever protocol the browser recorded.
TEST(HarFidelity, VersionsAndStatusTextMakeValidStartLines) {
  struct Case {
    Json version;  // null: the field is left out
    const char* wire;
  };
  const std::vector<Case> versions = {
      {"HTTP/1.1", "HTTP/1.1"}, {"HTTP/1.0", "HTTP/1.0"}, {"http/1.0", "HTTP/1.0"}, {"http/1.1", "HTTP/1.1"},
      {"1.1", "HTTP/1.1"},      {"spdy/3.1", "HTTP/1.1"}, {"h3", "HTTP/1.1"},       {"h2", "HTTP/1.1"},
      {"HTTP/2.0", "HTTP/1.1"}, {"http/2.0", "HTTP/1.1"}, {"", "HTTP/1.1"},         {"unknown", "HTTP/1.1"},
      {"HTTP/1.0 x", "HTTP/1.1"}, {nullptr, "HTTP/1.1"},
  };
  Json entries = Json::array();
  for (const Case& c : versions) {
    Json e = Entry("http://example.com/v");
    for (const char* side : {"request", "response"}) {
      if (c.version.is_null()) e[side].erase("httpVersion");
      else e[side]["httpVersion"] = c.version;
    }
    entries.push_back(e);
  }
  struct StatusCase {
    int code;
    Json text;  // null: the field is left out
    const char* status;
  };
  const std::vector<StatusCase> statuses = {
      {200, "OK", "200 OK"}, {404, "Not Found", "404 Not Found"}, {200, "", "200"}, {204, nullptr, "204"},
  };
  for (const StatusCase& c : statuses) {
    Json e = Entry("http://example.com/s", c.code);
    if (c.text.is_null()) e["response"].erase("statusText");
    else e["response"]["statusText"] = c.text;
    entries.push_back(e);
  }
  Replay r = RunReplay(WriteTemp("versions.har", Har(entries).dump()));
  ASSERT_TRUE(r.ok) << r.error;
  auto x = r.Exchanges();
  ASSERT_EQ(x.size(), versions.size() + statuses.size());
  uint32_t id = 0;
  for (const Case& c : versions) {
    SCOPED_TRACE(c.version.dump());
    const Exchange& got = x[++id];
    EXPECT_EQ(got.requestHeader, "GET /v " + std::string(c.wire) + "\r\nHost: example.com\r\n\r\n");
    EXPECT_EQ(got.responseHeader, std::string(c.wire) + " 200 OK\r\n\r\n");
  }
  for (const StatusCase& c : statuses) {
    SCOPED_TRACE(c.status);
    const Exchange& got = x[++id];
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.responseHeader, "HTTP/1.1 " + std::string(c.status) + "\r\n\r\n");
  }
}

}  // namespace
