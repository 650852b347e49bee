/*
 * Checks IndentJson and WriteMessagePrettyJson. IndentJson validates JSON and rewrites it with
 * two-space indentation, copying each token byte for byte. On failure it reports the byte offset
 * where the text stops being JSON, and on very deep nesting it gives up with tooLarge.
 * WriteMessagePrettyJson writes a message header followed by its content, indenting the content
 * only when the content type is JSON. The message tests feed the wire bytes in four-byte blocks,
 * so chunk framing, gzip and indentation are all exercised across block edges.
 */
#include <gtest/gtest.h>

#include "HttpTestData.h"
#include "http/ContentDecoding.h"
#include "http/JsonIndent.h"
#include "http/PrettyJsonMessage.h"

using namespace wirelens;
using namespace wirelens::testdata;

namespace {

// Fails the calling test with the offset when the text is rejected, but still returns whatever was
// written, so a failing case also shows the partial output.
std::string Indented(std::string_view json) {
  std::string out;
  const JsonIndentResult result = IndentJson(json, out);
  EXPECT_TRUE(result.ok) << json << " fails at " << result.errorOffset;
  return out;
}

TEST(JsonIndentTest, TwoSpacesPerLevelEmptyContainersOnOneLine) {
  EXPECT_EQ(Indented(R"({"a":1,"b":[true,null,{}],"c":{"d":"x\"y"},"e":[]})"),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    true,\n"
            "    null,\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": {\n"
            "    \"d\": \"x\\\"y\"\n"
            "  },\n"
            "  \"e\": []\n"
            "}");
  // Whitespace between tokens is replaced, whatever it was.
  EXPECT_EQ(Indented("\xEF\xBB\xBF\r\n[ 1 ,\t{ } ,\r\n    [ ] ]  \n"), "[\n  1,\n  {},\n  []\n]");
}

// Numbers are not normalised: -0, both exponent letters and a 30-digit integer that no 64-bit type
// holds come out unchanged, as do string escapes and raw multibyte bytes.
TEST(JsonIndentTest, TokensAreCopiedExactly) {
  for (const char* token : {"42", "-0", "1.50e+3", "-2E-7", "123456789012345678901234567890", "\"a b  \\u00e9\\/\"",
                            "\"caf\xC3\xA9\"", "true", "false", "null"}) {
    EXPECT_EQ(Indented(std::string(" ") + token + " "), token);
    EXPECT_EQ(Indented(std::string("{\"k\":") + token + "}"), std::string("{\n  \"k\": ") + token + "\n}");
  }
}

TEST(JsonIndentTest, ReportsWhereTheTextStopsBeingJson) {
  struct Case {
    const char* json;
    std::size_t offset;
  };
  // Offsets point at the first byte that cannot continue. In "{\"a\":1,}" that is the brace at
  // byte 7 after the trailing comma. An unterminated string, a cut literal or a lone "1." is
  // reported at the token's first byte, 0. Text after a complete value, as in "{} x", is reported
  // at byte 3.
  const Case cases[] = {
      {"", 0},          {"  ", 2},         {"{\"a\":1,}", 7},   {"[1 2]", 3},      {"{\"a\" 1}", 5},
      {"[01]", 2},      {"\"abc", 0},      {"tru", 0},          {"{} x", 3},       {"]", 0},
      {"{\"a\":1]", 6}, {"\"a\x01\"", 0},  {"\"\\q\"", 0},      {"1.", 0},         {"-", 0},
      {"[1]]", 3},      {"{1:2}", 1},      {"[\"a\":1]", 4},    {"nul", 0},        {"[1,]", 3},
      {"{\"a\":}", 5},  {"[x]", 1},        {"\"\\u12g4\"", 0},  {"{\"a\":1", 6},
  };
  for (const Case& c : cases) {
    std::string out;
    const JsonIndentResult result = IndentJson(c.json, out);
    EXPECT_FALSE(result.ok) << c.json;
    EXPECT_FALSE(result.tooLarge) << c.json;
    EXPECT_EQ(result.errorOffset, c.offset) << c.json;
  }
}

TEST(JsonIndentTest, DeepNestingGivesUpInsteadOfGrowingWithoutBound) {
  // A hundred thousand opening brackets must end with tooLarge set, and the output must stay close
  // to kJsonIndentMaxOutput instead of growing with the depth.
  const std::size_t depth = 100000;  // indented, about 10 GB
  const std::string json = std::string(depth, '[') + std::string(depth, ']');
  std::string out;
  const JsonIndentResult result = IndentJson(json, out);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.tooLarge);
  EXPECT_LT(out.size(), kJsonIndentMaxOutput + 2 * depth + 2);
}

std::string Response(const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "\r\n"; }

TEST(PrettyJsonMessageTest, JsonIndentedOtherContentAsTheDetailsViewShowsIt) {
  const std::string chunkedGzip = "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n";
  struct Case {
    const char* name;
    std::string header, wire, expected;
  };
  const std::string json = Response("Content-Type: application/json; charset=utf-8\r\n" + chunkedGzip);
  const std::string ld = Response("Content-Type: application/ld+json\r\n");
  const std::string html = Response("Content-Type: text/html\r\n");
  const std::string png = Response("Content-Type: image/png\r\n");
  const Case cases[] = {
      {"json", json, ChunkFrame(Gzip("{\"a\":[1,2]}"), {5}), json + "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
      {"ld+json", ld, "[{}]", ld + "[\n  {}\n]"},
      {"not valid", ld, "{\"a\":1,\n \"b\" 2}",
       ld + "(Pretty JSON: the content is not valid JSON at line 2, column 6; shown as received.)\r\n"
            "{\"a\":1,\n \"b\" 2}"},
      {"html untouched", html, "{\"a\":1}", html + "{\"a\":1}"},
      {"binary", png, "\x89PNG", png + "The content is not viewable (binary data)."},
      {"no content", ld, "", ld},
  };
  for (const Case& c : cases) {
    CStringSink sink;
    EXPECT_TRUE(WriteMessagePrettyJson(c.header, FixedBlocks(c.wire, 4), sink)) << c.name;
    EXPECT_EQ(sink.m_text, c.expected) << c.name;
  }
}

TEST(PrettyJsonMessageTest, TooLargeContentShowsAsReceived) {
  std::string json = "[";
  while (json.size() <= kPrettyJsonMaxInput) json += "1234567,";
  json += "0]";
  const std::string header = Response("Content-Type: application/json\r\n");
  CStringSink sink;
  EXPECT_TRUE(WriteMessagePrettyJson(header, FixedBlocks(json, 1 << 20), sink));
  // Using EXPECT_TRUE on == keeps a failure from printing both very long texts; content over the
  // limit follows the note unchanged.
  EXPECT_TRUE(sink.m_text == header + "(Pretty JSON: the content is too large to indent; shown as received.)\r\n" + json);
}

}  // namespace
