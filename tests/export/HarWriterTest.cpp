/*
 * Tests the HAR export and the JSON text helpers under it: the UTF-8 check and escaping, base64 in
 * one piece or streamed, and the fields of the entries the writer produces. Most tests build
 * captured items, write them through Saved, which calls Begin, Add for each item, End and then
 * Complete on one writer, and read the result back with nlohmann::json, so a test fails if the
 * output is not valid JSON. Other tests cover the paths that fail or come out incomplete: a sink
 * that refuses bytes, a folder that does not exist, and bodies with blocks that were not kept. The
 * last test checks the ISO time text for millisecond counts.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ExportFixtures.h"
#include "export/HarWriter.h"
#include "export/JsonText.h"

using namespace wirelens;
using namespace wirelens::testing;
using Json = nlohmann::json;

namespace {

// Base64 of the whole input in one call, the reference that the streamed and per-entry outputs are
// compared with.
std::string Base64Of(std::string_view bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

// Refuses every write, so a test can check that a sink failure reaches the caller.
class CRefusingSink final : public CSink {
 public:
  bool Write(std::string_view) override { return false; }
};

// The HAR text of the items, parsed; a clock whose tick 1000 is 2024-05-01T10:00:00.000Z.
Json Saved(std::initializer_list<const CHTTPItem*> items, std::size_t bodyInMemory = CHarWriter::kBodyInMemory) {
  CStringSink sink;
  // The clock pairs tick 6000 with 5000 ms after the base time, so tick 1000, 5000 ticks earlier,
  // lands on the base time.
  CHarWriter writer(sink, HarClock{1714557600000 + 5000, 6000}, bodyInMemory);
  EXPECT_TRUE(writer.Begin());
  for (const CHTTPItem* item : items) EXPECT_TRUE(writer.Add(*item));
  EXPECT_TRUE(writer.End());
  EXPECT_TRUE(writer.Complete());
  return Json::parse(sink.m_text);  // throws on text that is not JSON
}

// The URL carries a query, an item with no "=", and a fragment. The headers include two names that
// differ only in case, the second with no space after its colon. The body is cut into 5-byte
// blocks, so it spans several blocks.
CHTTPItem PostItem(std::string body, std::string type) {
  CHTTPItem item;
  item.m_strUrl = "example.test/up?a=1&b=%20x&flag#frag";
  item.m_strRequestHeader = "POST /up?a=1&b=%20x&flag HTTP/1.0\r\nHost: example.test\r\nContent-Type: " + type +
                            "\r\nX-Dup: 1\r\nx-dup:2\r\n\r\n";
  AddBlocks(item.m_lstRequestContent, body, 5);
  item.m_nRequestContentSize = static_cast<int64_t>(body.size());
  return item;
}

}  // namespace

TEST(JsonText, EscapesAndUtf8) {
  struct Case {
    std::string bytes;
    bool utf8;
    const char* text;  // AppendJsonText
  };
  const Case cases[] = {
      {"plain", true, "plain"},
      {"q\"b\\\n\r\t\b\f\x01\x1f", true, "q\\\"b\\\\\\n\\r\\t\\b\\f\\u0001\\u001f"},
      {"caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80"},
      {"\xE9t\xE9", false, "\xC3\xA9t\xC3\xA9"},             // Latin-1 bytes
      {"\xC0\xAF", false, "\xC3\x80\xC2\xAF"},               // overlong
      {"\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xC2\x80"},   // surrogate
      {"\xF4\x90\x80\x80", false, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // above U+10FFFF
      {"ab\xE2\x98", false, "ab\xC3\xA2\xC2\x98"},           // cut at the end
      {std::string("a\0b", 3), true, "a\\u0000b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.utf8) << c.text;
    std::string out;
    AppendJsonText(out, c.bytes);
    EXPECT_EQ(out, c.text);
    // The escaped text must parse back as a JSON string, and converting Latin-1 bytes only ever
    // adds bytes, so the parsed string can never be shorter than the input.
    EXPECT_EQ(Json::parse('"' + out + '"').get<std::string>().size() >= c.bytes.size(), true);
    // Checked in pieces, split anywhere, the answer is the same.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      for (std::size_t cut2 = cut; cut2 <= c.bytes.size(); ++cut2) {
        CUtf8Check check;
        check.Add(std::string_view(c.bytes).substr(0, cut));
        check.Add(std::string_view(c.bytes).substr(cut, cut2 - cut));
        check.Add(std::string_view(c.bytes).substr(cut2));
        EXPECT_EQ(check.Valid(), c.utf8) << c.text << " cut at " << cut << "," << cut2;
      }
    }
  }
}

TEST(JsonText, Base64WholeAndInPieces) {
  EXPECT_EQ(Base64Of(""), "");
  EXPECT_EQ(Base64Of("f"), "Zg==");
  EXPECT_EQ(Base64Of("fo"), "Zm8=");
  EXPECT_EQ(Base64Of("foo"), "Zm9v");
  EXPECT_EQ(Base64Of("foobar"), "Zm9vYmFy");
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 7));
  const std::string whole = Base64Of(bytes);
  // The 300 bytes make 100 groups of three, so the whole text has no padding. Piece sizes 1, 2, 4
  // and 5 leave one or two bytes over between Add calls, which the stream must carry to the next
  // call. Finish writes out whatever is left.
  for (std::size_t piece : {1, 2, 4, 5, 64}) {
    CBase64Stream stream;
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) stream.Add(out, std::string_view(bytes).substr(at, piece));
    stream.Finish(out);
    EXPECT_EQ(out, whole) << piece;
  }
}

TEST(HarWriter, EntryOfAGzipChunkedPage) {
  CHTTPItem page = GzipChunkedHtmlItem();
  page.m_strUser = "alice";
  page.m_strProgram = "curl";
  // Offset 17 is the end of the 17-byte status line "HTTP/1.1 200 OK\r\n", so the inserted headers
  // come first in the response headers.
  page.m_strResponseHeader = page.m_strResponseHeader.str().insert(17, "Location: /next\r\nSet-Cookie: a=1\r\n"
                                                                        "Set-Cookie: b=2\r\n");
  // The header and body sizes are set by hand: the entry must report these stored numbers, not
  // sizes measured from the text.
  page.m_nRequestHeaderSize = 45;
  page.m_nResponseHeaderSize = 150;
  page.m_nResponseContentSize = 77;
  page.m_dwStartTick = 1000;
  page.m_dwLastTick = 1250;
  const Json e = Saved({&page})["log"]["entries"][0];

  EXPECT_EQ(e["startedDateTime"], "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(e["time"], 250);
  EXPECT_EQ(e["timings"]["wait"], 250);
  EXPECT_EQ(e["_user"], "alice");
  EXPECT_EQ(e["_program"], "curl");
  EXPECT_EQ(e["request"]["method"], "GET");
  EXPECT_EQ(e["request"]["url"], "http://example.test/index.html");
  EXPECT_EQ(e["request"]["httpVersion"], "HTTP/1.1");
  // The request line is not a header, so only Host is listed.
  EXPECT_EQ(e["request"]["headers"], Json::parse(R"([{"name":"Host","value":"example.test"}])"));
  EXPECT_EQ(e["request"]["headersSize"], 45);
  EXPECT_FALSE(e["request"].contains("postData"));

  const Json& r = e["response"];
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["statusText"], "OK");
  EXPECT_EQ(r["redirectURL"], "/next");
  std::vector<std::string> names;
  for (const Json& h : r["headers"]) names.push_back(h["name"].get<std::string>() + "=" + h["value"].get<std::string>());
  // The two Set-Cookie headers stay separate, and all headers keep the order they had on the wire.
  EXPECT_EQ(names, (std::vector<std::string>{"Location=/next", "Set-Cookie=a=1", "Set-Cookie=b=2",
                                              "Content-Type=text/html; charset=utf-8", "Content-Encoding=gzip",
                                              "Transfer-Encoding=chunked"}));
  // Decoded content; the fields still say how it was sent.
  EXPECT_EQ(r["content"]["text"], kPage);
  // The text and size describe the body after chunk and gzip decoding. bodySize keeps the stored
  // 77, and there is no "encoding" field because the decoded page is plain text.
  EXPECT_EQ(r["content"]["size"], kPage.size());
  EXPECT_EQ(r["content"]["mimeType"], "text/html; charset=utf-8");
  EXPECT_FALSE(r["content"].contains("encoding"));
  EXPECT_EQ(r["headersSize"], 150);
  EXPECT_EQ(r["bodySize"], 77);
}

TEST(HarWriter, PostBodiesQueryAndBinary) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  CHTTPItem form = PostItem("a=1&b=\"2\"", "application/x-www-form-urlencoded");
  CHTTPItem blob = PostItem(binary, "application/octet-stream");
  CHTTPItem utf8Blob = PostItem("looks like text", "image/png");
  const Json entries = Saved({&form, &blob, &utf8Blob})["log"]["entries"];

  const Json& request = entries[0]["request"];
  EXPECT_EQ(request["httpVersion"], "HTTP/1.0");
  EXPECT_EQ(request["url"], "http://example.test/up?a=1&b=%20x&flag#frag");
  // The fragment is left out of the query, values stay percent-encoded, and "flag" with no "="
  // gets an empty value.
  EXPECT_EQ(request["queryString"],
            Json::parse(R"([{"name":"a","value":"1"},{"name":"b","value":"%20x"},{"name":"flag","value":""}])"));
  // After Host and Content-Type, the duplicate headers stay as two entries with their own case.
  EXPECT_EQ(request["headers"][2], Json::parse(R"({"name":"X-Dup","value":"1"})"));
  EXPECT_EQ(request["headers"][3], Json::parse(R"({"name":"x-dup","value":"2"})"));
  EXPECT_EQ(request["postData"]["text"], "a=1&b=\"2\"");
  EXPECT_EQ(request["postData"]["mimeType"], "application/x-www-form-urlencoded");
  // 9 is the length of a=1&b="2" in bytes.
  EXPECT_EQ(request["bodySize"], 9);

  EXPECT_EQ(entries[1]["request"]["postData"]["encoding"], "base64");
  EXPECT_EQ(entries[1]["request"]["postData"]["text"], Base64Of(binary));
  // Not a text type: base64 even when the bytes would pass as UTF-8.
  EXPECT_EQ(entries[2]["request"]["postData"]["text"], Base64Of("looks like text"));
}

TEST(HarWriter, ItemWithoutResponseEndsWithItsRequest) {
  CHTTPItem failed = PostItem("abc", "text/plain");
  failed.m_dwStartTick = 4294967000u;  // the tick counter wrapped during the exchange
  failed.m_dwLastTick = 100;
  const Json e = Saved({&failed})["log"]["entries"][0];
  EXPECT_EQ(e["response"]["status"], 0);
  EXPECT_EQ(e["response"]["headers"], Json::array());
  EXPECT_EQ(e["response"]["content"]["size"], 0);
  // The ticks are unsigned and wrap: 296 ticks to the wrap plus 100 after it give 396. With no
  // response, all of it is connect time and none is wait.
  EXPECT_EQ(e["time"], 396);
  EXPECT_EQ(e["timings"]["connect"], 396);
  EXPECT_EQ(e["timings"]["wait"], 0);
}

// Why an item failed goes as response._error, where devtools put it; an item
// without a reason has no such field.
TEST(HarWriter, AFailedItemsReasonIsTheResponsesError) {
  struct Case {
    std::string reason;
    const char* error;  // null: no _error
  } cases[] = {
      {"", nullptr},
      {"upstream TLS: certificate verify failed: self-signed certificate (host 127.0.0.1)",
       "upstream TLS: certificate verify failed: self-signed certificate (host 127.0.0.1)"},
      {"cannot resolve h\xE9te: \"not found\"", "cannot resolve h\xC3\xA9te: \"not found\""},  // Latin-1 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    CHTTPItem failed = PostItem("abc", "text/plain");
    failed.m_strFailReason = c.reason;
    const Json r = Saved({&failed})["log"]["entries"][0]["response"];
    // The Latin-1 byte in the reason is converted to UTF-8, as other text is.
    if (c.error) EXPECT_EQ(r["_error"], c.error);
    else EXPECT_FALSE(r.contains("_error"));
  }
}

TEST(JsonText, Latin1StringsHaveOneEscapedCodePointPerByte) {
  std::string out;
  AppendJsonLatin1String(out, std::string("caf\xE9 \xC3\xA9\"\x01\x7F", 10));
  EXPECT_EQ(out, "\"caf\\u00e9 \\u00c3\\u00a9\\\"\\u0001\x7F\"");
}

TEST(HarWriter, HeaderBytesThatAreNotUtf8ReadAsLatin1) {
  CHTTPItem item = GzipChunkedHtmlItem();
  item.m_strResponseHeader = "HTTP/1.1 200 R\xE9ponse\r\nX-Name: Andr\xE9\r\nContent-Type: text/plain\r\n\r\n";
  // The old gzip body is dropped, and the new header has no Content-Encoding, so the body is used
  // as it is.
  item.m_lstResponseContent.clear();
  AddBlocks(item.m_lstResponseContent, "caf\xE9", 10);  // text type, but not UTF-8: base64
  const Json r = Saved({&item})["log"]["entries"][0]["response"];
  EXPECT_EQ(r["statusText"], "R\xC3\xA9ponse");
  EXPECT_EQ(r["headers"][0]["value"], "Andr\xC3\xA9");
  // Marked, so the replay gives back the bytes; UTF-8 fields go as they are.
  EXPECT_EQ(r["headers"][0]["_latin1"], true);
  EXPECT_FALSE(r["headers"][1].contains("_latin1"));
  EXPECT_EQ(r["content"]["encoding"], "base64");
  EXPECT_EQ(r["content"]["text"], Base64Of("caf\xE9"));
}

// Beyond what is held in memory the body is decoded twice and streamed: the
// same text, whether it goes as escaped text or base64.
TEST(HarWriter, LargeBodiesStreamTheSameText) {
  // 312346 bytes leave 1 byte over after 104115 groups of three, so the base64 ends with "==". A
  // quote every 4099 bytes puts escapes across the 8193-byte blocks. The binary body mixes 0xFF
  // with other bytes, so it is not UTF-8.
  const std::size_t inMemory = 100000;
  const std::size_t size = inMemory * 3 + 12346;  // base64 ends with padding
  std::string text(size, 'a');
  for (std::size_t i = 0; i < size; i += 4099) text[i] = '"';
  std::string binary(size, '\xFF');
  for (std::size_t i = 0; i < size; i += 3) binary[i] = static_cast<char>(i);
  CHTTPItem items[2];
  const std::string* bodies[2] = {&text, &binary};
  for (int i = 0; i < 2; ++i) {
    items[i].m_strRequestHeader = "GET / HTTP/1.1\r\n\r\n";
    items[i].m_strResponseHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n\r\n";
    AddBlocks(items[i].m_lstResponseContent, Gzip(*bodies[i]), 8193);
  }
  const Json entries = Saved({&items[0], &items[1]}, inMemory)["log"]["entries"];
  EXPECT_EQ(entries[0]["response"]["content"]["size"], size);
  // EXPECT_TRUE with == reports only the expression on failure, not two strings of several hundred
  // kilobytes.
  EXPECT_TRUE(entries[0]["response"]["content"]["text"] == text);
  EXPECT_EQ(entries[1]["response"]["content"]["encoding"], "base64");
  EXPECT_TRUE(entries[1]["response"]["content"]["text"] == Base64Of(binary));
}

// Blocks the store had no room for (a full disk beyond the memory budget):
// the body goes as far as it was kept, marked, and the write is not complete.
TEST(HarWriter, ABodyNotAllKeptIsMarkedTruncated) {
  // kBodyInMemory holds each body whole, while 4 bytes is smaller than every body, so the second
  // pass takes the streamed path.
  for (const std::size_t inMemory : {CHarWriter::kBodyInMemory, std::size_t{4}}) {  // held, then streamed
    SCOPED_TRACE(inMemory);
    CHTTPItem post = PostItem("abcdef", "text/plain");
    post.m_lstRequestContent.push_back(CONTENT_BLOCK::NotKept());
    CHTTPItem page = GzipChunkedHtmlItem();
    page.m_lstResponseContent.clear();
    page.m_strResponseHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    AddBlocks(page.m_lstResponseContent, "kept part", 4);
    page.m_lstResponseContent.push_back(CONTENT_BLOCK::NotKept());
    CHTTPItem whole = PostItem("all here", "text/plain");
    CStringSink sink;
    CHarWriter writer(sink, HarClock::Now(), inMemory);
    ASSERT_TRUE(writer.Begin() && writer.Add(post) && writer.Add(page) && writer.Add(whole) && writer.End());
    EXPECT_FALSE(writer.Complete());
    // The post and the page each have one block that was not kept, and the whole item has none.
    // Complete turns false, while each write call still succeeds.
    EXPECT_EQ(writer.Gaps().notKept, 2u);
    EXPECT_EQ(writer.Gaps().undecoded, 0u);
    const Json entries = Json::parse(sink.m_text)["log"]["entries"];
    const Json& postData = entries[0]["request"]["postData"];
    EXPECT_EQ(postData["text"], "abcdef");
    EXPECT_EQ(postData["_truncated"], true);
    EXPECT_NE(postData["comment"].get<std::string>().find("incomplete"), std::string::npos);
    const Json& content = entries[1]["response"]["content"];
    EXPECT_EQ(content["text"], "kept part");
    EXPECT_EQ(content["_truncated"], true);
    EXPECT_NE(content["comment"].get<std::string>().find("not kept"), std::string::npos);
    EXPECT_FALSE(entries[2]["request"]["postData"].contains("_truncated"));
    EXPECT_FALSE(entries[2]["request"]["postData"].contains("comment"));
  }
  CTrafficLog log;
  CHTTPItem* item = log.OpenItem("example.test/", kNoRow, 1);
  item->m_strRequestHeader = kRequestHeader;
  item->m_lstRequestContent.push_back(CONTENT_BLOCK::NotKept());
  CStringSink sink;
  // WriteHar returns false for a log with a block that was not kept. WriteHarFile still writes the
  // file, returns true and reports the gap through its HarGaps pointer.
  EXPECT_FALSE(WriteHar(log, sink, HarClock::Now()));
  TempFolder folder;
  ASSERT_TRUE(folder.Make("wl-har"));
  HarGaps gaps;
  EXPECT_TRUE(WriteHarFile(folder.Path() + "/log.har", log, {}, &gaps));
  EXPECT_EQ(gaps.notKept, 1u);
}

TEST(HarWriter, RefusedBytesFailTheWrite) {
  CTrafficLog log;
  log.OpenItem("example.test/", kNoRow, 1)->m_strRequestHeader = kRequestHeader;
  CRefusingSink refusing;
  EXPECT_FALSE(WriteHar(log, refusing, HarClock::Now()));

  TempFolder folder;
  ASSERT_TRUE(folder.Make("wl-har"));
  // The folder "missing" is never made, so opening the file fails.
  EXPECT_FALSE(WriteHarFile(folder.Path() + "/missing/log.har", log));
  const std::string path = folder.Path() + "/log.har";
  std::size_t calls = 0;
  // With one item, the progress callback runs once, reporting all items done.
  ASSERT_TRUE(WriteHarFile(path, log, [&](std::size_t done, std::size_t total) {
    ++calls;
    EXPECT_EQ(done, total);
  }));
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(Json::parse(ReadFile(path))["log"]["entries"].size(), 1u);
}

TEST(HarWriter, IsoUtcTimes) {
  EXPECT_EQ(IsoUtcTime(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(IsoUtcTime(951782400123), "2000-02-29T00:00:00.123Z");
  EXPECT_EQ(IsoUtcTime(4102444799999), "2099-12-31T23:59:59.999Z");
  // -1 gives the last millisecond before the epoch, so splitting milliseconds into days and time
  // of day must round down, not toward zero.
  EXPECT_EQ(IsoUtcTime(-1), "1969-12-31T23:59:59.999Z");
}
