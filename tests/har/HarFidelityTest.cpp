// What the replay makes of entries that real exporters write but that a plain
// reading rebuilds wrongly: byte order marks, odd versions, recorded sizes and
// times, absurd timings, and fields that would split the rebuilt message.
#include <gtest/gtest.h>

#include <cstdint>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "HarTestSupport.h"

namespace {

using namespace hartest;

// Reads a whole file as bytes, so the real fixture can be replayed with a prefix.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The UTF-8 byte order mark.
const std::string kBom = "\xEF\xBB\xBF";

TEST(HarFidelity, ByteOrderMarkAtTheStartIsSkipped) {
  std::string small = Har({Entry("http://example.com/1")}, "Bom Tool").dump();
  Replay r = RunReplay(WriteTemp("bom_small.har", kBom + small));
  ASSERT_TRUE(r.ok) << r.error;
  // Exchanges are keyed by id, which counts entries from 1.
  auto x = r.Exchanges();
  ASSERT_EQ(x.size(), 1u);
  // program is taken from the log's creator name.
  EXPECT_EQ(x[1].program, "Bom Tool");

  // A real exported capture must replay event for event the same with and without the mark.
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
    // A space before the mark, a second mark, or a mark with nothing after it is each rejected as
    // invalid JSON.
    Replay bad = RunReplay(WriteTemp("bom_bad.har", text));
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("not valid JSON"), std::string::npos) << bad.error;
  }
}

// The rebuilt start lines are HTTP/2 (without a reason phrase) for what
// browsers record as HTTP/2, HTTP/1.x for anything else.
TEST(HarFidelity, VersionsAndStatusTextMakeValidStartLines) {
  struct Case {
    Json version;  // null: the field is left out
    const char* wire;
    const char* status = "200 OK";
  };
  // Versions are read case-insensitively. 1.0 and 1.1 keep their number, and the h2 and 2.0
  // spellings become HTTP/2 with a bare status code. Everything else, a missing field included,
  // falls back to HTTP/1.1.
  const std::vector<Case> versions = {
      {"HTTP/1.1", "HTTP/1.1"}, {"HTTP/1.0", "HTTP/1.0"}, {"http/1.0", "HTTP/1.0"}, {"http/1.1", "HTTP/1.1"},
      {"1.1", "HTTP/1.1"},      {"spdy/3.1", "HTTP/1.1"}, {"h3", "HTTP/1.1"},       {"h2", "HTTP/2", "200"},
      {"H2", "HTTP/2", "200"},  {"HTTP/2", "HTTP/2", "200"}, {"HTTP/2.0", "HTTP/2", "200"},
      {"http/2.0", "HTTP/2", "200"}, {"HTTP/2.1", "HTTP/1.1"}, {"", "HTTP/1.1"},  {"unknown", "HTTP/1.1"},
      {"HTTP/1.0 x", "HTTP/1.1"}, {nullptr, "HTTP/1.1"},
  };
  Json entries = Json::array();
  for (const Case& c : versions) {
    Json e = Entry("http://example.com/v");
    for (const char* side : {"request", "response"}) {
      // Leaving the field out applies to the request and the response alike.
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
  // An empty or missing status text leaves only the code.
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
  // Entries become exchanges 1, 2 and so on in file order, the version cases first.
  uint32_t id = 0;
  for (const Case& c : versions) {
    SCOPED_TRACE(c.version.dump());
    const Exchange& got = x[++id];
    // Entry gives a GET with only a Host field and a response with no fields, so only the start
    // lines vary.
    EXPECT_EQ(got.requestHeader, "GET /v " + std::string(c.wire) + "\r\nHost: example.com\r\n\r\n");
    EXPECT_EQ(got.responseHeader, std::string(c.wire) + " " + c.status + "\r\n\r\n");
    EXPECT_EQ(got.status, c.status);
  }
  for (const StatusCase& c : statuses) {
    SCOPED_TRACE(c.status);
    const Exchange& got = x[++id];
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.responseHeader, "HTTP/1.1 " + std::string(c.status) + "\r\n\r\n");
  }
}

// The sizes shown are the recorded ones where the HAR has them; the blocks
// stay the rebuilt wire form. Sizes that are not sizes count as not recorded.
TEST(HarFidelity, RecordedSizesAreShownIn64Bits) {
  struct Case {
    const char* name;
    Json request, response;  // merged into the entry's messages
    int64_t requestHeader, requestContent, responseHeader, responseContent;  // -1: the rebuilt size
  };
  // A rebuilt body text to set beside a recorded size above 2 GiB.
  const Json text = {{"text", std::string(20000, 't')}};
  // A recorded bodySize wins over content.size, and a bodySize of -1 falls back to content.size.
  // Posted text without bodySize counts its 7 bytes, and base64 text counts its decoded 2.
  // Negative, fractional and huge numbers are not sizes. A GET with no body shows 0 request
  // content in each case.
  const std::vector<Case> cases = {
      {"recorded", {{"headersSize", 300}, {"bodySize", 0}},
       {{"headersSize", 200}, {"bodySize", 1234}, {"content", {{"size", 5000}, {"text", "abc"}}}}, 300, 0, 200, 1234},
      {"content_size_without_text", Json::object(), {{"bodySize", -1}, {"content", {{"size", 5000}}}}, -1, 0, -1,
       5000},
      {"nothing_recorded", Json::object(), {{"content", {{"text", "hello"}}}}, -1, 0, -1, -1},
      {"over_2_gib", {{"bodySize", 3000000000LL}}, {{"bodySize", 2150000000LL}}, -1, 3000000000LL, -1, 2150000000LL},
      {"over_2_gib_with_blocks", Json::object(), {{"bodySize", 3000000000LL}, {"content", text}}, -1, 0, -1,
       3000000000LL},
      {"post_text_without_body_size", {{"postData", {{"text", "a=1&b=2"}}}}, Json::object(), -1, 7, -1, 0},
      {"post_base64", {{"postData", {{"text", "aGk="}, {"encoding", "base64"}}}}, Json::object(), -1, 2, -1, 0},
      {"not_sizes", {{"headersSize", -5}, {"bodySize", 1.5}},
       {{"headersSize", 1e300}, {"bodySize", -2144967296LL}, {"content", {{"size", 77}}}}, -1, 0, -1, 77},
  };
  Json entries = Json::array();
  for (const Case& c : cases) {
    Json e = Entry("http://example.com/" + std::string(c.name));
    // Removes the helper's default content, so only the case's own fields count.
    e["response"].erase("content");
    e["request"].merge_patch(c.request);
    e["response"].merge_patch(c.response);
    entries.push_back(e);
  }
  Replay r = RunReplay(WriteTemp("sizes.har", Har(entries).dump()));
  ASSERT_TRUE(r.ok) << r.error;
  auto x = r.Exchanges();
  uint32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Exchange& got = x[++id];
    // -1 in a case means the size of the rebuilt block; anything else is the recorded number.
    auto expected = [](int64_t recorded, const std::string& rebuilt) {
      return recorded >= 0 ? recorded : static_cast<int64_t>(rebuilt.size());
    };
    EXPECT_EQ(got.request.exHeader, expected(c.requestHeader, got.wholeRequestHeader));
    EXPECT_EQ(got.request.exContent, expected(c.requestContent, got.requestBody));
    EXPECT_EQ(got.response.exHeader, expected(c.responseHeader, got.wholeResponseHeader));
    EXPECT_EQ(got.response.exContent, expected(c.responseContent, got.responseBody));
  }
  // The record holds what fits; the blocks are the rebuilt body all the same.
  EXPECT_EQ(x[4].response.content, INT32_MAX);
  // x[4] is over_2_gib: the 32-bit record fields saturate at INT32_MAX, while exContent keeps the
  // full size.
  EXPECT_EQ(x[4].request.content, INT32_MAX);
  EXPECT_EQ(x[5].responseBody, std::string(20000, 't'));
  EXPECT_EQ(x[5].response.content, INT32_MAX);
  // x[3] records no sizes, so its body is rebuilt from the text.
  EXPECT_EQ(x[3].responseBody, "hello");
}

// Each event tells its recorded offset from the entry's start, paced or not.
TEST(HarFidelity, EventsCarryTheirRecordedTimes) {
  Json timed = Entry("http://example.com/timed");
  timed["request"]["method"] = "POST";
  timed["request"]["postData"] = {{"text", "form"}};
  timed["response"]["content"]["text"] = std::string(3 * 8193, 'r');  // three blocks
  timed["timings"] = {{"blocked", 1}, {"dns", 2}, {"connect", 3}, {"ssl", 2}, {"send", 4},
                      {"wait", 5}, {"receive", 6.4}};
  timed["time"] = 21.4;
  Json untimed = Entry("http://example.com/untimed");
  untimed.erase("timings");
  untimed["time"] = 42;
  Json absurd = Entry("http://example.com/absurd");
  // Values far out of range or below zero are dropped; only wait 3 survives.
  absurd["timings"] = {{"blocked", 1e308}, {"dns", -5}, {"connect", 1e12}, {"send", 1e308},
                       {"wait", 3}, {"receive", -1}};
  absurd["time"] = 1e308;
  Json failed = Entry("http://example.com/failed", 0);
  // A failed entry, status 0, with blocked 7 and send 1.
  failed["timings"] = {{"blocked", 7}, {"send", 1}, {"wait", 0}, {"receive", 0}};
  // No body: the response header is the last event and ends the entry.
  Json bodyless = Entry("http://example.com/bodyless");

  // Pacing must not change the offsets reported.
  for (bool paced : {false, true}) {
    SCOPED_TRACE(paced ? "paced" : "fast");
    Replay r = RunReplay(WriteTemp("timed.har", Har({timed, untimed, absurd, failed, bodyless}).dump()), paced);
    ASSERT_TRUE(r.ok) << r.error;
    auto x = r.Exchanges();
    // Traced: the request header is at 0, and the body at blocked+dns+connect = 6, with ssl left
    // out. The response header is at 6 + send 4 + wait 5 = 15. The three blocks split receive 6.4
    // in thirds, 17.13, 19.27 and 21.4, cut to whole units.
    EXPECT_EQ(x[1].elapsed, (std::vector<int64_t>{0, 6, 15, 17, 19, 21}));
    // Without timings, each later event sits at the total time, 42.
    EXPECT_EQ(x[2].elapsed, (std::vector<int64_t>{0, 42, 42}));
    // Only wait 3 counts; the absurd values and the absurd total are ignored.
    EXPECT_EQ(x[3].elapsed, (std::vector<int64_t>{0, 3, 3}));
    // The failed entry has two events, the second at blocked 7 plus send 1.
    EXPECT_EQ(x[4].elapsed, (std::vector<int64_t>{0, 8}));
    EXPECT_EQ(x[5].elapsed, (std::vector<int64_t>{0, 3, 5}));
  }
}

// Headers over the record's 8 KiB and URLs over its 1023 characters reach
// the host whole through the extension.
TEST(HarFidelity, LongHeadersAndUrlsReachTheHostWhole) {
  // 3000 characters, past the record's 1023.
  std::string url = "http://example.com/long?q=" + std::string(3000, 'u');
  Json e = Entry(url);
  Header(e["request"], "Cookie", std::string(12000, 'c'));
  Header(e["response"], "Set-Cookie", std::string(9000, 's'));
  e["response"]["statusText"] = std::string(1500, 'S');
  Replay r = RunReplay(WriteTemp("long.har", Har({e}).dump()));
  ASSERT_TRUE(r.ok) << r.error;
  const Exchange x = r.Exchanges()[1];
  EXPECT_EQ(x.wholeUrl, url.substr(7));
  EXPECT_EQ(x.wholeRequestHeader, "GET /long?q=" + std::string(3000, 'u') +
                                      " HTTP/1.1\r\nHost: example.com\r\nCookie: " + std::string(12000, 'c') +
                                      "\r\n\r\n");
  EXPECT_EQ(x.wholeStatus, "200 " + std::string(1500, 'S'));
  EXPECT_EQ(x.wholeResponseHeader,
            "HTTP/1.1 " + x.wholeStatus + "\r\nSet-Cookie: " + std::string(9000, 's') + "\r\n\r\n");
  EXPECT_EQ(x.request.exHeader, static_cast<int64_t>(x.wholeRequestHeader.size()));
  // The record's own header is cut short; only the whole form keeps all of it.
  EXPECT_LT(x.requestHeader.size(), x.wholeRequestHeader.size());
}

// A rebuilt header is one message: CR LF only as line ends, a token before
// each colon, the blank line only at the end.
void ExpectOneMessage(const std::string& header, bool request) {
  // The shortest possible message is the bare blank line.
  ASSERT_GE(header.size(), 4u);
  EXPECT_EQ(header.find("\r\n\r\n"), header.size() - 4) << header;
  std::string_view rest(header.data(), header.size() - 4);
  bool startLine = true;
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find("\r\n"));
    // min keeps the last line, which has no CR LF left after it, from removing past the end of the
    // view.
    rest.remove_prefix(std::min(rest.size(), line.size() + 2));
    // The three-character view includes the NUL that a plain string literal would end at.
    EXPECT_EQ(line.find_first_of(std::string_view("\r\n\0", 3)), std::string_view::npos) << line;
    if (startLine && request) {
      // A request line has exactly three parts: method, target and version.
      EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 2) << line;
    } else if (!startLine) {
      std::string_view name = line.substr(0, line.find(':'));
      EXPECT_NE(name.size(), line.size()) << line;
      // The name must be a token, with none of these separators or spaces.
      EXPECT_EQ(name.find_first_of(" \t\"(),/;<=>?@[\\]{}"), std::string_view::npos) << line;
    }
    startLine = false;
  }
}

// Fields with line breaks, control bytes or spaces where none belong must not
// split one recorded exchange into several in the rebuilt text.
TEST(HarFidelity, ControlBytesCannotSplitTheRebuiltMessage) {
  const std::string raw = R"({"log": {"creator": {"name": "raw"}, "entries": [
    {"request": {"method": "GET / HTTP/1.1\r\nHost: evil\r\n\r\nGET", "url": "http://example.com/1",
                 "headers": []},
     "response": {"status": 200, "headers": []}},
    {"request": {"method": "GET", "url": "http://example.com/a b\r\nX-Evil: 1\t\u0000\u007f?q=\u00e9",
                 "headers": [{"name": "Host", "value": "example.com"}]},
     "response": {"status": 200, "headers": []}},
    {"request": {"method": "POST", "url": "http://example.com/h",
                 "headers": [{"name": "X-A\r\nInjected", "value": "1"}, {"name": "Bad Name", "value": "2"},
                             {"name": "X-Ok", "value": "v\rw\u0000x"}, {"name": "Set", "value": "a\r\nb"}]},
     "response": {"status": 200, "statusText": "OK\r\nSet-Cookie: z=1", "headers": []}},
    {"request": {"method": "", "url": "http://example.com/4", "headers": []}, "response": {"status": 200}},
    {"request": {"method": "G ET", "url": "http://example.com/5", "headers": []}, "response": {"status": 200}},
    {"request": {"method": "M-SEARCH", "url": "http://example.com/6", "headers": []}, "response": {"status": 200}}
  ]}})";
  std::string path = WriteTemp("controls.har", raw);
  Replay r = RunReplay(path);
  ASSERT_TRUE(r.ok) << r.error;
  auto x = r.Exchanges();
  std::vector<uint32_t> ids;
  for (const auto& [id, got] : x) {
    ids.push_back(id);
    SCOPED_TRACE(id);
    ExpectOneMessage(got.wholeRequestHeader, true);
    ExpectOneMessage(got.wholeResponseHeader, false);
  }
  // Entries 1, 4 and 5 fail the token check on the method; M-SEARCH is a token, so entry 6 stays.
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 6}));
  const std::string skipped = "request.method is not a token; entry skipped";
  // Each warning names the file, the 1-based entry number and its URL.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{path + ": entry 1 (http://example.com/1): " + skipped,
                                                  path + ": entry 4 (http://example.com/4): " + skipped,
                                                  path + ": entry 5 (http://example.com/5): " + skipped}));

  EXPECT_EQ(x[2].wholeUrl, "example.com/a%20b%0D%0AX-Evil:%201%09%00%7F?q=\xc3\xa9");
  EXPECT_EQ(x[2].wholeRequestHeader.substr(0, x[2].wholeRequestHeader.find("\r\n")),
            "GET /a%20b%0D%0AX-Evil:%201%09%00%7F?q=\xc3\xa9 HTTP/1.1");
  // Names holding CR LF or a space are dropped, and CR and NUL in a value become spaces. A value
  // holding CR LF becomes two fields of the same name.
  EXPECT_EQ(x[3].wholeRequestHeader, "POST /h HTTP/1.1\r\nX-Ok: v w x\r\nSet: a\r\nSet: b\r\n\r\n");
  // CR LF in the status text becomes two spaces, keeping it on the start line.
  EXPECT_EQ(x[3].wholeStatus, "200 OK  Set-Cookie: z=1");
  EXPECT_EQ(x[3].wholeResponseHeader, "HTTP/1.1 200 OK  Set-Cookie: z=1\r\n\r\n");
}

}  // namespace
