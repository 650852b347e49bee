// Our own HAR files written and replayed: header bytes come back as captured,
// whether or not they are UTF-8.
#include <gtest/gtest.h>

#include <sstream>

#include "HarTestSupport.h"
#include "export/HarWriter.h"
#include "tapline/HarReader.h"
#include "tapline/HarWireForm.h"

namespace {

using namespace hartest;
using namespace wirelens;

TEST(HarRoundTrip, HeaderBytesComeBackAsCaptured) {
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"latin1", "caf\xE9"},                        // not UTF-8: bytes, not their Latin-1 reading
      {"utf8", "caf\xC3\xA9"},                      // real UTF-8 stays UTF-8
      {"mixed", "\xC3\xA9 \xE9 \xF0\x9F\x98\x80"},  // valid sequences among stray bytes
      {"escapes_ascii", "u00e9 \\u00e9"},           // text that looks like an escape
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHTTPItem item;
    item.m_strUrl = "example.test/";
    item.m_strRequestHeader = "GET / HTTP/1.1\r\nHost: example.test\r\nX-Value: " + c.value + "\r\n\r\n";
    item.m_strResponseHeader = "HTTP/1.1 200 OK\r\nX-Value: " + c.value + "\r\nX-Plain: ok\r\n\r\n";
    CStringSink sink;
    CHarWriter writer(sink, HarClock::Now());
    ASSERT_TRUE(writer.Begin() && writer.Add(item) && writer.End());
    Replay r = RunReplay(WriteTemp(std::string("roundtrip_") + c.name + ".har", sink.m_text));
    ASSERT_TRUE(r.ok) << r.error;
    auto x = r.Exchanges();
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[1].wholeRequestHeader, item.m_strRequestHeader.view());
    EXPECT_EQ(x[1].wholeResponseHeader, item.m_strResponseHeader.view());
  }
}

// The mark means one code point per byte: where another tool set it on a
// text that cannot be that, the text is read as it is.
TEST(HarRoundTrip, ALatin1MarkOnOtherTextLeavesItAsItIs) {
  Json entry = Entry("http://example.com/");
  entry["request"]["headers"] = {{{"name", "X-Wide"}, {"value", "\xE2\x98\x83 caf\xC3\xA9"}, {"_latin1", true}},
                                 {{"name", "X-Flag"}, {"value", "caf\xC3\xA9"}, {"_latin1", "yes"}},
                                 {{"name", "X-Byte"}, {"value", "caf\xC3\xA9"}, {"_latin1", true}}};
  Replay r = RunReplay(WriteTemp("latin1_marks.har", Har({entry}).dump()));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.Exchanges()[1].wholeRequestHeader,
            "GET / HTTP/1.1\r\nX-Wide: \xE2\x98\x83 caf\xC3\xA9\r\nX-Flag: caf\xC3\xA9\r\nX-Byte: caf\xE9\r\n\r\n");
}

// An HTTP/2 exchange with trailers: saved as "HTTP/2.0" with "_trailers",
// opened again with its HTTP/2 start lines and the same trailer fields.
TEST(HarRoundTrip, Http2AndTrailersComeBack) {
  CHTTPItem item;
  item.m_strUrl = "example.test/pkg.Svc/Call";
  item.m_strRequestHeader = "POST /pkg.Svc/Call HTTP/2\r\nhost: example.test\r\ncontent-type: application/grpc\r\n\r\n";
  item.m_strResponseHeader = "HTTP/2 200\r\ncontent-type: application/grpc\r\n\r\n";
  item.m_strTrailers = "grpc-status: 0\r\ngrpc-message: caf\xE9\r\n";  // a byte that is not UTF-8 comes back too
  CStringSink sink;
  CHarWriter writer(sink, HarClock::Now());
  ASSERT_TRUE(writer.Begin() && writer.Add(item) && writer.End());
  const Json saved = Json::parse(sink.m_text);
  const Json& entry = saved.at("log").at("entries").at(0);
  EXPECT_EQ(entry["request"]["httpVersion"], "HTTP/2.0");
  EXPECT_EQ(entry["response"]["httpVersion"], "HTTP/2.0");
  EXPECT_EQ(entry["response"]["statusText"], "");
  ASSERT_EQ(entry["response"]["_trailers"].size(), 2u);
  EXPECT_EQ(entry["response"]["_trailers"].at(0).at("name"), "grpc-status");
  EXPECT_EQ(entry["response"]["_trailers"].at(0).at("value"), "0");
  EXPECT_EQ(entry["response"]["_trailers"].at(1).at("_latin1"), true);

  std::istringstream in(sink.m_text);
  std::vector<tapline::HarExchange> opened;
  std::string error;
  tapline::CHarWireForm wire;
  ASSERT_TRUE(tapline::ReadHarEntries(in, "h2.har", [&](tapline::HarEntry&& e, std::size_t) {
    opened.emplace_back();
    std::string why;
    return wire.Build(std::move(e), "Tester", opened.back(), why) == tapline::HarBuild::Built;
  }, error)) << error;
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].requestHeader, item.m_strRequestHeader.view());
  EXPECT_EQ(opened[0].responseHeader, item.m_strResponseHeader.view());
  EXPECT_EQ(opened[0].status, "200");
  EXPECT_EQ(opened[0].trailers, item.m_strTrailers.view());

  // Replayed, the trailers come with the end event, after the body.
  for (const bool withBody : {false, true}) {
    if (withBody) item.m_lstResponseContent.emplace_back(std::string_view("\0\0\0\0\0", 5));
    CStringSink replayed;
    CHarWriter again(replayed, HarClock::Now());
    ASSERT_TRUE(again.Begin() && again.Add(item) && again.End());
    Replay r = RunReplay(WriteTemp("h2_trailers.har", replayed.m_text));
    ASSERT_TRUE(r.ok) << r.error;
    const Exchange x = r.Exchanges().at(1);
    EXPECT_TRUE(x.ended);
    EXPECT_EQ(x.trailers, item.m_strTrailers.view()) << withBody;
    EXPECT_EQ(x.responseBody, withBody ? std::string(5, '\0') : "");
    EXPECT_EQ(x.wholeResponseHeader, item.m_strResponseHeader.view());
  }

  // Items with neither keep their versions and write no trailers.
  CHTTPItem plain;
  plain.m_strRequestHeader = "GET / HTTP/1.0\r\n\r\n";
  plain.m_strResponseHeader = "HTTP/1.1 200 OK\r\n\r\n";
  CStringSink plainSink;
  CHarWriter plainWriter(plainSink, HarClock::Now());
  ASSERT_TRUE(plainWriter.Begin() && plainWriter.Add(plain) && plainWriter.End());
  const Json plainEntry = Json::parse(plainSink.m_text).at("log").at("entries").at(0);
  EXPECT_EQ(plainEntry["request"]["httpVersion"], "HTTP/1.0");
  EXPECT_EQ(plainEntry["response"]["httpVersion"], "HTTP/1.1");
  EXPECT_FALSE(plainEntry["response"].contains("_trailers"));
}

// Trailers of other shapes are read past; fields whose names are not tokens
// are left out, and line breaks in a value cannot add a field.
TEST(HarRoundTrip, RecordedTrailersAreReadSafely) {
  Json entry = Entry("http://example.com/");
  entry["response"]["httpVersion"] = "h2";
  entry["response"]["_trailers"] = {{{"name", "grpc-status"}, {"value", "13"}},
                                    {{"name", "bad name"}, {"value", "x"}},
                                    {{"name", "grpc-message"}, {"value", "a\r\nx-forged: 1"}}};
  Json other = Entry("http://example.com/other");
  other["response"]["_trailers"] = "not ours";
  Replay r = RunReplay(WriteTemp("trailers.har", Har({entry, other}).dump()));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.Exchanges().size(), 2u) << "an entry with trailers of another shape is not skipped";

  std::istringstream in(Har({entry}).dump());
  tapline::HarExchange built;
  std::string error;
  tapline::CHarWireForm wire;
  ASSERT_TRUE(tapline::ReadHarEntries(in, "t.har", [&](tapline::HarEntry&& e, std::size_t) {
    std::string why;
    return wire.Build(std::move(e), "Tester", built, why) == tapline::HarBuild::Built;
  }, error)) << error;
  EXPECT_EQ(built.trailers, "grpc-status: 13\r\ngrpc-message: a\r\ngrpc-message: x-forged: 1\r\n");
}

}  // namespace
