// Our own HAR files written and replayed: header bytes come back as captured,
// whether or not they are UTF-8.
#include <gtest/gtest.h>

#include "HarTestSupport.h"
#include "export/HarWriter.h"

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

}  // namespace
