#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "../support/TempFolder.h"
#include "CodingTestData.h"
#include "HttpTestData.h"
#include "http/ContentCoding.h"
#include "http/ContentDecoding.h"

using namespace wirelens;
using namespace wirelens::testdata;
namespace fs = std::filesystem;

namespace {

std::string Coded(const std::string& codings) { return OkResponseHeader("Content-Encoding: " + codings + "\r\n"); }

using C = ContentCoding;

TEST(CodingsToUndoTest, LastAppliedComesFirstAndUnknownTokensAreLeftOut) {
  struct Case {
    std::string value;
    std::vector<C> expected;
  };
  const Case cases[] = {
      {"gzip", {C::Gzip}},
      {"X-GZIP", {C::Gzip}},
      {"gzip, br", {C::Brotli, C::Gzip}},
      {" deflate ,gzip,BR ", {C::Brotli, C::Gzip, C::Deflate}},
      {"identity", {}},
      {"compress, br", {C::Brotli}},
      {"brotli", {}},
      {",,", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CodingsToUndo(Coded(c.value)), c.expected) << c.value;
  EXPECT_TRUE(CodingsToUndo(OkResponseHeader("Transfer-Encoding: gzip, chunked\r\n")).empty());
  const std::vector<C> twoFields{C::Brotli, C::Deflate, C::Gzip};
  EXPECT_EQ(CodingsToUndo(OkResponseHeader("Content-Encoding: gzip\r\nVary: x\r\ncontent-encoding: deflate, br\r\n")), twoFields);
}

struct CodingCase {
  const char* name;
  std::string header;
  std::string wire;
  std::string expected;
};

std::vector<CodingCase> CodingCases() {
  const std::string& body = PageHtmlBody();
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  return {
      {"ZlibDeflate", Coded("deflate"), Deflate(body, 15), body},
      {"RawDeflate", Coded("deflate"), Deflate(body, -15), body},
      {"Brotli", Coded("br"), Brotli(body), body},
      {"BrotliChunked", OkResponseHeader("Content-Encoding: br\r\n" + chunked), ChunkFrame(Brotli(body), {999, 4096}), body},
      {"GzipThenBrotli", Coded("gzip, br"), Brotli(Gzip(body)), body},
      {"BrotliThenDeflate", Coded("br, deflate"), Deflate(Brotli(body), -15), body},
      {"GzipTwice", Coded("gzip, gzip"), Gzip(Gzip(body)), body},
      {"UnknownCodingSkipped", Coded("br, compress"), Brotli(body), body},
      {"BrotliMarkedPlainText", Coded("br"), body, body},
      {"DeflateMarkedGzip", Coded("deflate"), Gzip(body), Gzip(body)},
      {"BrotliThenTrailingJunk", Coded("br"), Brotli(body) + "junk", body},
      {"EmptyBrotli", Coded("br"), Brotli(""), ""},
  };
}

class ContentCodingTest : public ::testing::TestWithParam<CodingCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_temp.Make("wlcodings"));
    m_temp.PointTmpDirHere();
  }
  wirelens::testing::TempFolder m_temp;
};

// In memory and through the file, with blocks from one byte to all at once.
TEST_P(ContentCodingTest, DecodesWhateverTheBlockCuts) {
  const CodingCase& c = GetParam();
  for (std::size_t blockSize : {std::size_t{1}, std::size_t{7}, std::size_t{8193}, c.wire.size() + 1}) {
    if (blockSize == 1 && c.wire.size() > 200000) continue;
    const ContentBlocks blocks = FixedBlocks(c.wire, blockSize);
    CStringSink sink;
    EXPECT_TRUE(DecodeContentTo(c.header, blocks, sink)) << blockSize;
    EXPECT_TRUE(sink.m_text == c.expected) << "block size " << blockSize << ": " << sink.m_text.size();
    std::string path;
    ASSERT_TRUE(DecodeContent(c.header, blocks, path));
    EXPECT_TRUE(wirelens::testing::ReadFile(path) == c.expected) << "file, block size " << blockSize;
    fs::remove(path);
  }
  EXPECT_TRUE(fs::is_empty(m_temp.Path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentCodingTest, ::testing::ValuesIn(CodingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged streams keep what decoded before the damage and never more.
TEST(DamagedCodingTest, KeepsWhatDecodedBeforeTheDamage) {
  const std::string& body = PageHtmlBody();
  struct Case {
    const char* name;
    std::string header, coded;
  };
  const Case cases[] = {
      {"br", Coded("br"), Brotli(body)},
      {"raw deflate", Coded("deflate"), Deflate(body, -15)},
      {"zlib deflate", Coded("deflate"), Deflate(body, 15)},
  };
  // (Nested codings are left out: the outer stream of incompressible inner
  // bytes gives less out than went in, so cut short it shows as captured.)
  for (const Case& c : cases) {
    CStringSink truncated;
    EXPECT_TRUE(DecodeContentTo(c.header, FixedBlocks(c.coded.substr(0, c.coded.size() / 2), 4000), truncated));
    EXPECT_GT(truncated.m_text.size(), body.size() / 8) << c.name;
    EXPECT_TRUE(body.starts_with(truncated.m_text)) << c.name;

    std::string corrupt = c.coded;
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
    CStringSink damaged;
    EXPECT_TRUE(DecodeContentTo(c.header, FixedBlocks(corrupt, 4000), damaged));
    // A decoder may emit some garbage before it notices.
    const auto same = std::mismatch(damaged.m_text.begin(), damaged.m_text.end(), body.begin(), body.end());
    EXPECT_GT(same.first - damaged.m_text.begin(), static_cast<std::ptrdiff_t>(body.size() / 8)) << c.name;
    EXPECT_NE(damaged.m_text, body) << c.name;
    EXPECT_LE(damaged.m_text.size(), body.size() + 65536) << c.name;
  }
}

// Plain bytes wrongly marked, in one block far larger than the bytes a stage
// keeps for another try, still show as captured.
TEST(DamagedCodingTest, LargeBlockMarkedWronglyShowsAsCaptured) {
  std::string body;
  std::mt19937 random(7);
  while (body.size() < (3 << 20)) body += "{\"id\": " + std::to_string(random()) + "},\n";
  for (const char* coding : {"br", "deflate", "gzip, deflate"}) {
    CStringSink sink;
    EXPECT_TRUE(DecodeContentTo(Coded(coding), ToBlocks({body}), sink));
    EXPECT_TRUE(sink.m_text == body) << coding << ": " << sink.m_text.size();
  }
}

// A block that happens to hold a whole (empty) brotli stream: what follows in
// the next blocks is not the stream's, so all of it shows as captured.
TEST(DamagedCodingTest, StreamEndingWithABlockThenMoreBytesShowsAsCaptured) {
  const std::string wire = "\x06hello world, this is plain text";
  for (std::size_t cut : {1, 2, 5}) {
    CStringSink sink;
    EXPECT_TRUE(DecodeContentTo(Coded("br"), ToBlocks(CutAt(wire, {1, cut + 1})), sink));
    EXPECT_EQ(sink.m_text, wire) << cut;
  }
}

// Content that expands many thousand times reaches the sink in small writes,
// so no stage ever holds more than a bounded part of it.
TEST(ContentCodingBoundTest, HighlyCompressedContentIsStreamed) {
  struct Largest : CSink {
    bool Write(std::string_view bytes) override {
      largest = std::max(largest, bytes.size());
      total += bytes.size();
      return true;
    }
    std::size_t largest = 0, total = 0;
  };
  const std::string body(std::size_t{64} << 20, 'a');
  for (const auto& [coding, coded] : {std::pair<std::string, std::string>{"br", Brotli(body, 1)},
                                      {"gzip, deflate", Deflate(Gzip(body, 1), -15)}}) {
    Largest sink;
    EXPECT_TRUE(DecodeContentTo(Coded(coding), ToBlocks({coded}), sink));
    EXPECT_EQ(sink.total, body.size()) << coding;
    EXPECT_LE(sink.largest, std::size_t{1} << 20) << coding;
  }
}

TEST(DamagedCodingTest, RefusedBytesAreReported) {
  struct Refusing : CSink {
    bool Write(std::string_view) override { return false; }
  } sink;
  EXPECT_FALSE(DecodeContentTo(Coded("br"), ToBlocks({Brotli("abc")}), sink));
  EXPECT_FALSE(DecodeContentTo(Coded("deflate"), ToBlocks({Deflate("abc", -15)}), sink));
  EXPECT_FALSE(DecodeContentTo(Coded("br"), ToBlocks({"not brotli at all"}), sink));
}

TEST(CodedTextTest, DetailsTextShowsTheDecodedJson) {
  const std::string header = OkResponseHeader("Content-Type: application/json\r\nContent-Encoding: br\r\n");
  CStringSink sink;
  EXPECT_TRUE(WriteMessage(header, FixedBlocks(Brotli("{\"a\": [1, 2]}"), 3), sink, true, true));
  EXPECT_EQ(sink.m_text, header + "{\"a\": [1, 2]}");
}

}  // namespace

namespace {

std::string Base64Decoded(std::string_view text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string::npos) continue;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if ((count += 6) >= 8) out += static_cast<char>((bits >> (count -= 8)) & 0xFF);
  }
  return out;
}

// Every body of the HAR fixtures, text or base64-decoded.
std::vector<std::string> AllFixtureBodies() {
  std::vector<std::string> bodies;
  for (const auto& file : fs::directory_iterator(WIRELENS_SHARED_FIXTURES_DIR "/har")) {
    if (file.path().extension() != ".har") continue;
    std::ifstream in(file.path(), std::ios::binary);
    const nlohmann::json har = nlohmann::json::parse(in);
    for (const auto& entry : har["log"]["entries"]) {
      const auto& content = entry["response"]["content"];
      if (!content.contains("text") || !content["text"].is_string()) continue;
      std::string text = content["text"].get<std::string>();
      if (content.value("encoding", "") == "base64") text = Base64Decoded(text);
      if (!text.empty()) bodies.push_back(std::move(text));
    }
  }
  return bodies;
}

// HAR files record bodies decoded while their headers still name br or
// deflate, and servers mislabel: such bodies must show as they are.
TEST(MislabelledContentTest, RecordedBodiesMarkedBrOrDeflateShowAsCaptured) {
  // The coding is guessed from the first bytes: every body is tried from 40 starts.
  std::vector<std::string_view> bodies;
  const std::vector<std::string> whole = AllFixtureBodies();
  for (const std::string& body : whole) {
    for (std::size_t start = 0; start < body.size() && start < 40 * 331; start += 331)
      bodies.push_back(std::string_view(body).substr(start));
  }
  ASSERT_GT(bodies.size(), 400u);
  for (const char* coding : {"br", "deflate"}) {
    int changed = 0;
    for (std::string_view body : bodies) {
      CStringSink sink;
      EXPECT_TRUE(DecodeContentTo(Coded(coding), FixedBlocks(body, 16384), sink));
      if (sink.m_text != body) ++changed;
    }
    EXPECT_EQ(changed, 0) << coding << " of " << bodies.size();
  }
}

}  // namespace
