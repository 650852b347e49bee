/*
 * Checks the HAR replay end to end. Each test loads a shared fixture, or builds a HAR in memory
 * with the hartest helpers and writes it to a temp file. It runs the file through RunReplay and
 * compares the resulting exchanges with what the recording says: request and response headers, the
 * body in its rebuilt wire form, sizes, timing, user and program, and failure reasons. Further
 * tests cover errors for files that are not HARs, the strict JSON grammar, warnings for single odd
 * entries, a paced replay interrupted by stop on a real thread, and the wire-form helper
 * functions. Exchanges are looked up by id, and the first entry's id is 1.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "HarTestSupport.h"
#include "tapline/HarReplay.h"
#include "tapline/HarWireForm.h"

namespace {

using namespace hartest;
using tapline::CHarReplay;

std::string Lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Returns the lowercased value of the first header whose lowercased name equals name, so name must
// be passed in lowercase. A missing header and a missing headers array both give an empty string.
std::string HeaderValue(const Json& message, const std::string& name) {
  for (const Json& h : message.value("headers", Json::array()))
    if (Lower(h["name"]) == name) return Lower(h["value"]);
  return {};
}

// The recorded body from the wire form, undoing what the recorded headers say.
std::string Unwire(const Json& message, std::string wire) {
  // Dechunking comes first because the chunked framing wraps the compressed bytes. Matching on a
  // "chunked" suffix also accepts a value such as "gzip, chunked". Other content codings, such as
  // br, are left as they are.
  std::string te = HeaderValue(message, "transfer-encoding"), ce = HeaderValue(message, "content-encoding");
  if (te.size() >= 7 && te.substr(te.size() - 7) == "chunked") wire = Dechunk(wire);
  if (ce == "gzip" || ce == "x-gzip") wire = Gunzip(wire);
  return wire;
}

// Returns the body as bytes: content.text as it stands, or base64-decoded when encoding is
// "base64". A failed decode fails the test.
std::string RecordedBody(const Json& content) {
  std::string text = content.value("text", "");
  if (content.value("encoding", "") != "base64") return text;
  std::string bytes;
  EXPECT_TRUE(tapline::DecodeBase64(text, bytes));
  return bytes;
}

// The first of the fields the message records as a size, else the rebuilt size.
int64_t Recorded(const Json& message, std::initializer_list<const char*> fields, std::size_t rebuilt) {
  for (const char* field : fields) {
    // Fields may be given with or without a leading slash. "bodySize" becomes "/bodySize", while
    // "/content/size" is used unchanged.
    Json::json_pointer at(field[0] == '/' ? field : std::string("/") + field);
    // A negative recorded size is passed over. With bodySize -1 and content.size 1234, the result
    // is 1234; with neither present, it is the rebuilt size.
    if (message.contains(at) && message[at].get<int64_t>() >= 0) return message[at].get<int64_t>();
  }
  return static_cast<int64_t>(rebuilt);
}

// Parameterised by a fixture file name under the shared har directory.
class HarFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HarFixtureTest, EventsAgreeWithTheRecording) {
  std::string path = std::string(WIRELENS_SHARED_FIXTURES_DIR) + "/har/" + GetParam();
  Replay r = RunReplay(path);
  ASSERT_TRUE(r.ok) << r.error;
  Json har = Json::parse(std::ifstream(path));
  const Json& entries = har["log"]["entries"];
  std::string creator = har["log"]["creator"]["name"];
  auto exchanges = r.Exchanges();
  // Each fixture entry yields exactly one exchange; none is skipped.
  ASSERT_EQ(exchanges.size(), entries.size());

  uint32_t id = 0;
  for (const Json& entry : entries) {
    SCOPED_TRACE("entry " + std::to_string(id + 1));
    // id is incremented before the lookup, so entry 1 maps to exchange 1.
    const Exchange& x = exchanges.at(++id);
    const Json& req = entry["request"];
    const Json& resp = entry["response"];
    std::string url = req["url"];
    // HTTPS entries keep their scheme, as intercepted exchanges do; plain ones go without.
    const bool https = url.rfind("https://", 0) == 0;
    EXPECT_EQ(x.wholeUrl, https ? url : url.substr(url.find("://") + 3));
    EXPECT_EQ(x.user, "");
    // The creator name is compared only up to one byte less than CAPTURE_PROGRAM_SIZE.
    EXPECT_EQ(x.program, creator.substr(0, CAPTURE_PROGRAM_SIZE - 1));
    EXPECT_EQ(x.requestHeader.rfind(req["method"].get<std::string>() + " ", 0), 0u) << x.requestHeader;
    for (const Json& h : req["headers"]) {
      std::string name = h["name"], value = h["value"];
      // Pseudo-headers and values containing newlines are skipped here because the replay rewrites
      // them. :authority becomes host, and a multi-line value is split into several lines, as the
      // HTTP/2 test below shows.
      if (name[0] != ':' && value.find('\n') == std::string::npos) {
        EXPECT_NE(x.requestHeader.find("\r\n" + name + ": " + value + "\r\n"), std::string::npos) << name;
      }
    }
    EXPECT_EQ(x.request.exHeader, Recorded(req, {"headersSize"}, x.wholeRequestHeader.size()));
    EXPECT_EQ(x.request.exContent, Recorded(req, {"bodySize"}, x.requestBody.size()));
    int status = resp["status"];
    // Status 0 means no response was recorded: the exchange must fail, and nothing else about it
    // is checked.
    if (status == 0) {
      EXPECT_TRUE(x.failed);
      continue;
    }
    EXPECT_TRUE(x.ended) << "the entry's last event marks the exchange complete";
    // HTTP/2 entries ("h2", "HTTP/2.0") are rebuilt as HTTP/2, which has no reason phrase.
    const std::string version = resp["httpVersion"];
    const bool http2 = version == "h2" || version == "HTTP/2.0";
    std::string reason = http2 ? "" : resp["statusText"];
    EXPECT_EQ(x.status, std::to_string(status) + (reason.empty() ? "" : " " + reason));
    EXPECT_EQ(x.responseHeader.rfind(http2 ? "HTTP/2 " : "HTTP/1.", 0), 0u);
    const std::string requestLine = x.requestHeader.substr(0, x.requestHeader.find("\r\n"));
    // The request line's version matches the response's. substr(…, 7) of "HTTP/2" is just
    // "HTTP/2", while HTTP/1.x versions compare on their "HTTP/1." prefix.
    EXPECT_EQ(requestLine.substr(requestLine.rfind(' ') + 1, 7), http2 ? "HTTP/2" : "HTTP/1.") << requestLine;
    EXPECT_NE(x.responseHeader.find(" " + x.status + "\r\n"), std::string::npos);
    ASSERT_GE(x.responseHeader.size(), 4u);
    // The response header ends with the blank line that closes a header block.
    EXPECT_EQ(x.responseHeader.substr(x.responseHeader.size() - 4), "\r\n\r\n");
    EXPECT_EQ(x.responseHeader.find(":authority"), std::string::npos);
    // When a body text was recorded, the replayed wire bytes are unwrapped and compared with the
    // decoded recording. With no text, the replay must send no body at all.
    if (resp["content"].contains("text"))
      EXPECT_EQ(Unwire(resp, x.responseBody), RecordedBody(resp["content"]));
    else
      EXPECT_EQ(x.responseBody, "");
    EXPECT_EQ(x.response.exHeader, Recorded(resp, {"headersSize"}, x.wholeResponseHeader.size()));
    // For responses, content.size stands in when bodySize is missing or negative.
    EXPECT_EQ(x.response.exContent, Recorded(resp, {"bodySize", "/content/size"}, x.responseBody.size()));
    // The last block comes at the entry's recorded time.
    if (!x.responseBody.empty()) {
      // elapsed.back() is the time of the last body block. It must match the entry's total time to
      // within 0.5 ms.
      EXPECT_NEAR(static_cast<double>(x.elapsed.back()), entry["time"].get<double>(), 0.5);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HarFixtureTest,
                         ::testing::Values("browsertime_sitespeed.io.har", "capture-har_cnn.har",
                                           "capture-har_redirect-loop.har", "chrome_github.com_home.har",
                                           "firefox_www.nghttp2.org.har", "www.google.co.kr.har"));

// Checks that chunked and gzip framing are rebuilt from the recorded headers, including base64 and
// binary bodies, an unsupported content coding and a long request body.
TEST(HarReplay, RebuildsGzipAndChunkedWireForm) {
  std::string text;
  // Pseudo-random letters: gzip cannot shrink them into a single block.
  for (uint32_t v = 1; text.size() < 30000;) {
    v = v * 1103515245u + 12345u;
    text.push_back(static_cast<char>('a' + (v >> 16) % 26));
  }
  // The length is given explicitly because the bytes contain NULs. The test expects the base64
  // text below to decode to exactly these 17 bytes.
  std::string binary("\x00\x01\xff\xfe binary \x00 end", 17);
  std::string base64 = "AAH//iBiaW5hcnkgACBlbmQ=";

  Json gzipChunked = Entry("https://example.com/a?x=1#frag");
  // Header returns the message it changed, so calls can be chained.
  Header(Header(gzipChunked["response"], "Content-Encoding", "gzip"), "Transfer-Encoding", "chunked");
  gzipChunked["response"]["content"]["text"] = text;

  Json base64Gzip = Entry("http://example.com/img");
  // Both the name and the value are in unusual case: matching ignores case, so X-Gzip counts as
  // gzip.
  Header(base64Gzip["response"], "content-encoding", "X-Gzip");
  base64Gzip["response"]["content"]["text"] = base64;
  base64Gzip["response"]["content"]["encoding"] = "base64";

  Json brotli = Entry("http://example.com/br");
  // br is not compressed by the replay; only the chunked framing is applied around the text as
  // recorded.
  Header(Header(brotli["response"], "Content-Encoding", "br"), "Transfer-Encoding", "chunked");
  brotli["response"]["content"]["text"] = "as recorded";

  Json post = Entry("http://example.com/form");
  post["request"]["method"] = "POST";
  // 20000 bytes of request body with no response body.
  post["request"]["postData"] = {{"mimeType", "text/plain"}, {"text", std::string(20000, 'p')}};

  std::string path = WriteTemp("wire.har", Har({gzipChunked, base64Gzip, brotli, post}).dump());
  Replay r = RunReplay(path);
  ASSERT_TRUE(r.ok) << r.error;
  auto x = r.Exchanges();
  ASSERT_EQ(x.size(), 4u);

  // The item URL keeps the fragment, but the request line below drops it, and Host is taken from
  // the URL.
  EXPECT_EQ(x[1].url, "https://example.com/a?x=1#frag");
  EXPECT_EQ(x[1].requestHeader, "GET /a?x=1 HTTP/1.1\r\nHost: example.com\r\n\r\n");
  EXPECT_EQ(x[1].responseHeader,
            "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_GT(x[1].kinds.size(), 3u);  // a body this size needs several blocks
  EXPECT_EQ(Gunzip(Dechunk(x[1].responseBody)), text);
  EXPECT_EQ(Gunzip(x[2].responseBody), binary);
  EXPECT_EQ(Dechunk(x[3].responseBody), "as recorded");
  EXPECT_EQ(x[4].requestBody, std::string(20000, 'p'));
  // No response body: an empty block ends the exchange.
  EXPECT_EQ(x[4].kinds, (std::vector<int32_t>{1, 2, 2, 2, 3, 4}));
}

// Covers _user and _program attribution, the rebuilding of HTTP/2 headers, and an entry with no
// response.
TEST(HarReplay, UserProgramHttp2AndNoResponse) {
  Json attributed = Entry("http://example.com/");
  attributed["_user"] = "alice";
  // 89 characters, longer than the program field, so it is truncated.
  attributed["_program"] = "/usr/bin/" + std::string(80, 'c');
  Json h2 = Entry("https://example.com/p");
  h2["request"]["httpVersion"] = "h2";
  // In the rebuilt request, :authority becomes a lowercase host header, :path becomes the request
  // target, and neither is emitted as a header.
  h2["request"]["headers"] = Json::array({{{"name", ":authority"}, {"value", "example.com"}},
                                          {{"name", ":path"}, {"value", "/p"}},
                                          {{"name", "accept"}, {"value", "*/*"}}});
  // The lowercase "http/2.0" is still rebuilt as HTTP/2.
  h2["response"]["httpVersion"] = "http/2.0";
  h2["response"]["statusText"] = "";
  // The newline in the value splits it into two set-cookie lines in the rebuilt header.
  Header(h2["response"], "set-cookie", "a=1\nb=2");
  // Status 0: the request is sent and then the exchange fails.
  Json failed = Entry("http://example.com/blocked", 0);

  // The creator comes after the entries here: it still names the program.
  Json har = Json::object();
  har["log"]["entries"] = {attributed, h2, failed};
  har["log"]["creator"] = {{"name", "Late Creator"}};
  Replay r = RunReplay(WriteTemp("attr.har", har.dump()));
  ASSERT_TRUE(r.ok) << r.error;
  auto x = r.Exchanges();
  EXPECT_EQ(x[1].user, "alice");
  // Only the first CAPTURE_PROGRAM_SIZE - 1 bytes of the recorded _program are kept.
  EXPECT_EQ(x[1].program, ("/usr/bin/" + std::string(80, 'c')).substr(0, CAPTURE_PROGRAM_SIZE - 1));
  EXPECT_EQ(x[2].user, "");
  // Without _program, the exchange is attributed to the creator name.
  EXPECT_EQ(x[2].program, "Late Creator");
  EXPECT_EQ(x[2].requestHeader, "GET /p HTTP/2\r\nhost: example.com\r\naccept: */*\r\n\r\n");
  EXPECT_EQ(x[2].status, "200");
  EXPECT_EQ(x[2].responseHeader, "HTTP/2 200\r\nset-cookie: a=1\r\nset-cookie: b=2\r\n\r\n");
  // With no response recorded, the exchange is a request header followed by the failure.
  EXPECT_EQ(x[3].kinds, (std::vector<int32_t>{CE_REQUEST_HEADER, CE_FAILED}));
}

// response._error says why an entry failed: the replay fails the exchange
// with it, after whatever of the response was recorded. Other tools' _error
// objects are not ours and change nothing.
TEST(HarReplay, ARecordedErrorFailsTheExchangeWithItsReason) {
  // With status 0 and a string _error, the exchange fails straight after the request, with that
  // text as the reason.
  Json refused = Entry("http://example.com/refused", 0);
  refused["response"]["_error"] = "cannot connect to example.com:80: Connection refused";
  Json cut = Entry("http://example.com/cut");
  cut["response"]["content"]["text"] = "partial";
  cut["response"]["_error"] = "the server closed the connection before the response was complete";
  Json headerOnly = Entry("http://example.com/header");
  headerOnly["response"]["_error"] = "timed out: no data for 2 minutes";
  Json object = Entry("http://example.com/object");
  // An _error object, as some other tools write, is ignored: the exchange completes normally with
  // no reason.
  object["response"]["_error"] = {{"message", "Max redirects exceeded"}, {"code", "MAXREDIRECTS"}};
  Json number = Entry("http://example.com/number", 0);
  // A non-string _error gives no reason, but status 0 still fails the exchange.
  number["response"]["_error"] = 7;
  Replay r = RunReplay(WriteTemp("error.har", Har({refused, cut, headerOnly, object, number}).dump()));
  ASSERT_TRUE(r.ok) << r.error;
  auto x = r.Exchanges();
  struct Expected {
    std::vector<int32_t> kinds;
    const char* reason;
  } expected[] = {
      {{CE_REQUEST_HEADER, CE_FAILED}, "cannot connect to example.com:80: Connection refused"},
      {{CE_REQUEST_HEADER, CE_RESPONSE_HEADER, CE_RESPONSE_DATA, CE_FAILED},
       "the server closed the connection before the response was complete"},
      {{CE_REQUEST_HEADER, CE_RESPONSE_HEADER, CE_FAILED}, "timed out: no data for 2 minutes"},
      {{CE_REQUEST_HEADER, CE_RESPONSE_HEADER, CE_RESPONSE_DATA}, ""},
      {{CE_REQUEST_HEADER, CE_FAILED}, ""},
  };
  ASSERT_EQ(x.size(), std::size(expected));
  // Ids start at 1, so expected[id - 1] pairs each exchange with its row.
  for (uint32_t id = 1; id <= std::size(expected); ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(x[id].kinds, expected[id - 1].kinds);
    EXPECT_EQ(x[id].failReason, expected[id - 1].reason);
  }
  EXPECT_EQ(x[2].responseBody, "partial");
  // The failure ends the exchange after the partial body, so no closing empty block is sent.
  EXPECT_FALSE(x[2].ended);  // the failure ends it, not a block
  EXPECT_TRUE(x[4].ended);
}

// One file that is refused as a whole, with how many exchanges arrive before the error.
struct MalformedCase {
  const char* name;
  std::string text;
  std::size_t delivered;   // exchanges delivered before the error
  std::string errorTail;   // after "PATH: "
};

// Builds a three-entry HAR whose third entry is changed by breakThird. It is used to cut a file
// short inside an entry that is itself malformed.
std::string ThreeEntriesWith(const std::function<void(Json&)>& breakThird) {
  Json e3 = Entry("http://example.com/3");
  breakThird(e3);
  return Har({Entry("http://example.com/1"), Entry("http://example.com/2"), e3}).dump();
}

TEST(HarReplay, FileThatIsNotAHarIsRefusedAndKeepsEarlierEntries) {
  std::string good = Har({Entry("http://example.com/1"), Entry("http://example.com/2"),
                          Entry("http://example.com/3")}).dump();
  // Its request.headers, read before its URL, would have it skipped.
  std::string badThird = ThreeEntriesWith([](Json& e) { e["request"]["headers"] = 5; });
  std::vector<MalformedCase> cases = {
      {"not_json", "this is not json", 0, "not valid JSON"},
      {"no_entries", R"({"log": {"version": "1.2"}})", 0, "no log.entries"},
      {"entries_object", R"({"log": {"entries": {}}})", 0, "log.entries is not an array"},
      {"root_array", "[1, 2]", 0, "not a HAR file"},
      {"truncated", good.substr(0, good.rfind("example.com/3")), 2, "entry 3: not valid JSON"},
      // Cut short in an entry that would have been skipped: still a file cut short.
      {"truncated_in_bad_entry", badThird.substr(0, badThird.rfind("example.com/3")), 2, "entry 3: not valid JSON"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = WriteTemp(std::string(c.name) + ".har", c.text);
    Replay r = RunReplay(path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(path + ": " + c.errorTail, 0), 0u) << r.error;
    EXPECT_EQ(r.Exchanges().size(), c.delivered);
    // No warnings are expected in any of these cases.
    EXPECT_EQ(r.warnings, std::vector<std::string>{});
  }
  Replay missing = RunReplay("/nonexistent/file.har");
  EXPECT_FALSE(missing.ok);
  // A file that cannot be opened gives exactly this message, with no suffix.
  EXPECT_EQ(missing.error, "/nonexistent/file.har: cannot be opened");
}

// Long strings bypass the JSON parser's own unescaping; they must come out the same.
TEST(HarReplay, LongStringsUnescapeLikeTheParser) {
  // The 200 leading x's make the string long enough to take the reader's own unescaping path. The
  // tail mixes quotes, backslashes and control characters.
  std::string body = std::string(200, 'x') + "\"quote\" back\\slash\n\t\x01/UNICODE";
  Json entry = Entry("http://example.com/");
  // A leading control character in a short string must also survive unescaping.
  entry["_user"] = "\u0001not a mark";
  entry["response"]["content"]["text"] = body;
  std::string text = Har({entry}).dump();
  // The escaped é and the surrogate pair must come out as UTF-8. The pair joins into a single
  // four-byte character.
  text.replace(text.find("UNICODE"), 7, "\\u00e9\\ud83d\\ude00");
  Replay r = RunReplay(WriteTemp("escapes.har", text));
  ASSERT_TRUE(r.ok) << r.error;
  auto x = r.Exchanges();
  EXPECT_EQ(x[1].user, "\u0001not a mark");
  // The expected body is the original minus the 7 characters of "UNICODE", followed by the UTF-8
  // bytes.
  EXPECT_EQ(x[1].responseBody, body.substr(0, body.size() - 7) + "\xc3\xa9\xf0\x9f\x98\x80");

  std::string bad = Har({entry}).dump();
  // Replaces the first two x's with \q, an escape JSON does not allow, inside the long string.
  bad.replace(bad.find("xxxx"), 2, "\\q");
  std::string path = WriteTemp("bad_escape.har", bad);
  Replay broken = RunReplay(path);
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.error.rfind(path + ": entry 1: not valid JSON", 0), 0u) << broken.error;
}

// The reader's own JSON grammar: what a strict parser takes is read, the
// rest is refused with the entry named, and tokens cut by the read buffer
// (a body longer than it) come out whole.
TEST(HarReplay, ReadsStrictJsonOnly) {
  std::string entry = Entry("http://example.com/").dump();
  // Dropping the entry's closing brace lets each case append fields before "}]}}" closes the file.
  std::string tail = entry.substr(0, entry.size() - 1);  // the entry without its closing brace
  // Builds a file whose single entry is the base entry with the given text appended before its
  // closing brace.
  auto file = [&](const std::string& extra) { return R"({"log": {"entries": [)" + tail + extra + "}]}}"; };
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  std::vector<Case> cases = {
      {"numbers", file(R"(, "x": [-0.5e-3, 1E+2, 0, 1e-999, true, false, null, {}, [], "\u00e9"])"), true},
      {"blanks", " \r\n\t" + file("") + " \n", true},
      {"leading_zero", file(R"(, "x": 01)"), false},
      {"bare_dot", file(R"(, "x": 1.)"), false},
      {"overflow", file(R"(, "x": 1e999)"), true},  // read as infinite
      {"bad_literal", file(R"(, "x": tru)"), false},
      {"raw_tab_in_string", file(", \"x\": \"a\tb\""), false},
      {"lone_surrogate", file(R"(, "x": "\ud800")"), true},  // read as U+FFFD
      {"trailing_comma", file(R"(, "x": [1,])"), false},
      {"missing_colon", file(R"(, "x" 1)"), false},
      {"too_deep", file(", \"x\": " + std::string(600, '[') + std::string(600, ']')), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = WriteTemp(std::string("grammar_") + c.name + ".har", c.text);
    Replay r = RunReplay(path);
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (!c.ok) {
      EXPECT_EQ(r.error.rfind(path + ": entry 1: not valid JSON: ", 0), 0u) << r.error;
    }
  }
  // Text after the closing brace of the top-level value makes the file invalid.
  Replay after = RunReplay(WriteTemp("grammar_after.har", R"({"log": {"entries": []}} x)"));
  EXPECT_FALSE(after.ok);
  EXPECT_NE(after.error.find("not valid JSON"), std::string::npos) << after.error;

  // A body and a number several times longer than the read buffer.
  Json big = Entry("http://example.com/big");
  // 5 << 20 bytes is 5 MiB. The quote at offset 3 MiB + 7 is escaped when dumped, putting an
  // escape sequence deep inside a token longer than the read buffer.
  std::string body(5 << 20, 'b');
  body[(3 << 20) + 7] = '"';
  big["response"]["content"]["text"] = body;
  std::string text = Har({big, Entry("http://example.com/next")}).dump();
  // Turns the time into 5 followed by 3145728 zeros with the exponent e-3145728 (3 << 20 =
  // 3145728). The value is still 5, but it is spread across several reads.
  text.replace(text.find("\"time\":5"), 8, "\"time\":5" + std::string(3 << 20, '0') + "e-3145728");
  Replay r = RunReplay(WriteTemp("grammar_big.har", text));
  ASSERT_TRUE(r.ok) << r.error;
  auto x = r.Exchanges();
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[1].responseBody, body);
  // The entry after the huge tokens is still read correctly.
  EXPECT_EQ(x[2].url, "example.com/next");
}

// Values browsers and other tools write that no exchange can be made of as
// they stand: one bad entry is mended (or its body left out), or skipped when
// its shape leaves nothing to mend, with a warning naming it, and the entries
// after it are read.
TEST(HarReplay, OneOddEntryIsMendedWithAWarningAndTheRestAreRead) {
  // The UTF-8 encoding of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::function<void(Json&)> change;  // on entry 2, whose URL is http://example.com/2
    std::string raw;                    // JSON text put where the value "@RAW@" is
    std::string warning;                // after "PATH: entry 2 (URL): ", or "PATH: entry 2: " when it has none
    std::function<void(const Exchange&)> check;  // on the mended entry; none when it is skipped
  };
  // Suffix of the warning for an entry that is dropped rather than mended.
  const std::string skipped = "; entry skipped";
  const std::vector<Case> cases = {
      {"lone_high_surrogate", [](Json& e) { Header(e["request"], "X-Name", "@RAW@"); }, R"("x\ud800y")",
       "request.headers[2].value: a lone surrogate read as U+FFFD",
       [&](const Exchange& x) { EXPECT_NE(x.requestHeader.find("X-Name: x" + fffd + "y\r\n"), std::string::npos); }},
      {"lone_low_surrogate_and_a_high_one_before_another_escape",
       [](Json& e) { e["response"]["content"]["text"] = "@RAW@"; }, R"("\udc00a\ud83d\u0041\ud83d\ude00")",
       "response.content.text: a lone surrogate read as U+FFFD",
       [&](const Exchange& x) { EXPECT_EQ(x.responseBody, fffd + "a" + fffd + "A\xF0\x9F\x98\x80"); }},
      {"response_not_base64",
       [](Json& e) {
         // Recorded size 4 with text that is not base64 in a chunked response. The body is
         // dropped, but the chunk framing and the recorded size remain.
         e["response"]["content"] = {{"size", 4}, {"text", "!!not base64"}, {"encoding", "base64"}};
         Header(e["response"], "Transfer-Encoding", "chunked");
       },
       "", "response.content.text is not valid base64: the body is left out",
       [](const Exchange& x) {
         EXPECT_EQ(x.status, "200 OK");
         EXPECT_EQ(x.responseBody, "0\r\n\r\n");  // an empty body in the framing the header says
         EXPECT_EQ(x.response.exContent, 4);         // the recorded size
       }},
      {"post_not_base64",
       [](Json& e) {
         e["request"]["method"] = "POST";
         e["request"]["postData"] = {{"mimeType", "application/octet-stream"}, {"text", "a"}, {"encoding", "base64"}};
       },
       "", "request.postData.text is not valid base64: the body is left out",
       [](const Exchange& x) {
         EXPECT_EQ(x.requestHeader.substr(0, 5), "POST ");
         EXPECT_EQ(x.requestBody, "");
       }},
      {"time_too_large", [](Json& e) { e["time"] = "@RAW@"; e.erase("timings"); }, "1e400",
       "time: a number out of range, taken as not recorded",
       [](const Exchange& x) { EXPECT_EQ(x.elapsed.back(), 0); }},
      {"timing_and_size_too_large",
       [](Json& e) {
         // Two values out of range in one entry: only the first one read, response.bodySize, is
         // named in the single warning.
         e["timings"]["wait"] = "@RAW@";
         e["response"]["bodySize"] = "@RAW2@";
       },
       "-1e400", "response.bodySize: a number out of range, taken as not recorded",  // the first, once
       [](const Exchange& x) { EXPECT_EQ(x.response.exContent, 0); }},
      {"status_too_large", [](Json& e) { e["response"]["status"] = "@RAW@"; }, "1e400",
       "response.status is not a status code" + skipped, nullptr},
      {"status_negative", [](Json& e) { e["response"]["status"] = -5; }, "",
       "response.status is not a status code" + skipped, nullptr},
      {"status_1000", [](Json& e) { e["response"]["status"] = 1000; }, "",
       "response.status is not a status code" + skipped, nullptr},
      {"status_a_string", [](Json& e) { e["response"]["status"] = "200"; }, "",
       "response.status is not a number" + skipped, nullptr},
      {"no_url", [](Json& e) { e["request"].erase("url"); }, "", "request.url is missing" + skipped, nullptr},
      {"url_a_number", [](Json& e) { e["request"]["url"] = 7; }, "", "request.url is not a string" + skipped, nullptr},
      {"no_response", [](Json& e) { e.erase("response"); }, "", "response is missing" + skipped, nullptr},
      // Read before the URL: the warning still names it.
      {"headers_a_number", [](Json& e) { e["request"]["headers"] = 5; }, "",
       "request.headers is not an array" + skipped, nullptr},
      {"header_not_an_object", [](Json& e) { e["request"]["headers"] = Json::array({"Host: example.com"}); }, "",
       "request.headers[1] is not an object" + skipped, nullptr},
      {"header_value_a_number", [](Json& e) { e["response"]["headers"] = {{{"name", "a"}, {"value", 5}}}; }, "",
       "response.headers[1].value is not a string" + skipped, nullptr},
      {"content_an_array", [](Json& e) { e["response"]["content"] = {1, {{"text", "x"}}}; }, "",
       "response.content is not an object" + skipped, nullptr},
      {"entry_a_number", [](Json& e) { e = 42; }, "", "not an object" + skipped, nullptr},
      {"entry_null", [](Json& e) { e = nullptr; }, "", "not an object" + skipped, nullptr},
      {"entry_an_array", [](Json& e) { e = Json::array({Entry("http://example.com/x"), {1, 2}}); }, "",
       "not an object" + skipped, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries 1 and 3 are always well formed; only entry 2 is changed.
    Json odd = Entry("http://example.com/2");
    c.change(odd);
    std::string text = Har({Entry("http://example.com/1"), odd, Entry("http://example.com/3")}).dump();
    // Placeholders are replaced with raw text that a Json value cannot hold, such as 1e400 or a
    // lone surrogate escape.
    for (const char* mark : {"\"@RAW@\"", "\"@RAW2@\""})
      if (text.find(mark) != std::string::npos) text.replace(text.find(mark), std::strlen(mark), c.raw);
    const std::string path = WriteTemp(std::string("odd_") + c.name + ".har", text);
    Replay r = RunReplay(path);
    ASSERT_TRUE(r.ok) << r.error;
    auto x = r.Exchanges();
    // A skipped entry leaves two exchanges, yet the third entry keeps id 3, so ids follow entry
    // positions.
    ASSERT_EQ(x.size(), c.check ? 3u : 2u);
    EXPECT_EQ(x[1].url, "example.com/1");
    EXPECT_EQ(x[3].url, "example.com/3");
    const Json::json_pointer url("/request/url");
    // The warning includes the URL only when the entry is an object with a string request.url.
    const bool named = odd.is_object() && odd.contains(url) && odd[url].is_string();
    EXPECT_EQ(r.warnings, std::vector<std::string>{path + ": entry 2" + (named ? " (http://example.com/2): " : ": ") +
                                                   c.warning});
    if (c.check) c.check(x[2]);
  }
}

// The URL a warning names cannot drive the terminal it is shown on.
TEST(HarReplay, AWarningsUrlIsPrintableAndShort) {
  // Spaces, ESC, C1 control bytes and non-ASCII bytes are all percent-encoded, so no byte can act
  // as a terminal control sequence.
  EXPECT_EQ(tapline::UrlForMessage("http://h/a b\x1B[2J\xC2\x9B\xC3\xA9"), "http://h/a%20b%1B[2J%C2%9B%C3%A9");
  EXPECT_EQ(tapline::UrlForMessage("http://h/" + std::string(300, 'p')), "http://h/" + std::string(191, 'p') + "...");
}

TEST(HarReplay, HostGoneStopsTheReplay) {
  std::string path = WriteTemp("gone.har", Har({Entry("http://example.com/1"), Entry("http://example.com/2")}).dump());
  // With 0 as the last argument, only one event is delivered and the replay still reports success.
  Replay r = RunReplay(path, false, 0);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.events.size(), 1u);
}

TEST(HarReplay, RecordedPaceDeliversInOrderAndStopInterruptsAWait) {
  Json first = Entry("http://example.com/1");
  Json second = Entry("http://example.com/2");
  // +01:00 puts this at 00:00:00.020Z, which is 20 ms after the first entry.
  second["startedDateTime"] = "2020-01-01T01:00:00.020+01:00";  // 20 ms later
  Json late = Entry("http://example.com/3");
  // Hours later, so the pacer is still waiting for this entry when stop is raised.
  late["startedDateTime"] = "2020-01-01T05:00:00.000Z";         // hours later
  std::string path = WriteTemp("paced.har", Har({first, second, late}).dump());

  std::mutex m;
  std::condition_variable cv;
  std::vector<Event> events;
  std::atomic<bool> stop{false};
  // true turns pacing on. The callback runs on the replay thread, so it guards the event list with
  // the mutex and wakes the waiting test.
  CHarReplay replay(path, true, [&](const CAPTURE_EVENT& e) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(Copy(e));
    cv.notify_all();
    return 1;
  });
  bool ok = false;
  std::string error;
  std::thread runner([&] { ok = replay.Run(stop, error); });
  {
    std::unique_lock<std::mutex> lock(m);
    // Each of the first two entries yields three events.
    cv.wait(lock, [&] { return events.size() >= 6; });  // both early entries answered and ended
  }
  stop = true;
  // Raising stop ends the long wait, and Run returns true.
  runner.join();
  EXPECT_TRUE(ok) << error;
  std::vector<uint32_t> ids;
  for (const Event& e : events) ids.push_back(e.id);
  // The third entry delivers no events, and the first two arrive in order.
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 1, 1, 2, 2, 2}));
}

TEST(HarWireForm, Pieces) {
  EXPECT_EQ(tapline::OriginForm("http://h"), "/");
  EXPECT_EQ(tapline::OriginForm("http://h?q=1"), "/?q=1");
  // The authority, including the port, and the fragment are both removed.
  EXPECT_EQ(tapline::OriginForm("https://h:8443/a/b?c#d"), "/a/b?c");
  EXPECT_EQ(tapline::UrlWithoutScheme("ws://h/x"), "h/x");
  // Only a scheme at the very start is removed; a "://" later in the text is left alone.
  EXPECT_EQ(tapline::UrlWithoutScheme("h/x?u=http://y"), "h/x?u=http://y");
  // HTTPS items keep their scheme; plain ones and anything else go without.
  EXPECT_EQ(tapline::ItemUrl("https://h/x"), "https://h/x");
  // The scheme is matched without regard to case and written in lowercase.
  EXPECT_EQ(tapline::ItemUrl("HTTPS://h:8443/x"), "https://h:8443/x");
  EXPECT_EQ(tapline::ItemUrl("http://h/x"), "h/x");
  EXPECT_EQ(tapline::ItemUrl("wss://h/x"), "h/x");
  EXPECT_EQ(tapline::ItemUrl("h/x?u=https://y"), "h/x?u=https://y");

  EXPECT_DOUBLE_EQ(tapline::ParseHarTime("1970-01-01T00:00:01.500Z"), 1500);
  // The offset is subtracted: 09:00 at +09:00 is the epoch.
  EXPECT_DOUBLE_EQ(tapline::ParseHarTime("1970-01-01T09:00:00+09:00"), 0);
  EXPECT_DOUBLE_EQ(tapline::ParseHarTime("2017-06-26T21:45:04.598+09:00"),
                   tapline::ParseHarTime("2017-06-26T12:45:04.598Z"));
  // A string that cannot be parsed gives a negative value.
  EXPECT_LT(tapline::ParseHarTime("yesterday"), 0);

  std::string out;
  EXPECT_TRUE(tapline::DecodeBase64("aGk=", out));
  EXPECT_EQ(out, "hi");
  // "a" is too short for base64, and "aG=k" has padding before its last character.
  EXPECT_FALSE(tapline::DecodeBase64("a", out));
  EXPECT_FALSE(tapline::DecodeBase64("aG=k", out));
  // An empty body frames to the terminating zero-length chunk.
  EXPECT_EQ(tapline::ChunkFrame(""), "0\r\n\r\n");
}

}  // namespace
