// Decoding in memory must give the bytes the file-based decoder gives, down to
// what damaged gzip data loses; and the decoded output must reach the sink
// without the temporary folder unless the content is large.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "../support/TempFolder.h"
#include "HttpTestData.h"
#include "http/ContentDecoding.h"

using namespace wirelens;
using namespace wirelens::testdata;
namespace fs = std::filesystem;

namespace {

using wirelens::testing::ReadFile;

// Every test runs with a temporary folder of its own, so leftovers show.
class GunzipMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_temp.Make("wlgunzip"));
    m_dir = m_temp.Path();
    m_temp.PointTmpDirHere();
  }

  // What GunzipFile makes of a file holding these bytes.
  std::string ThroughFiles(const std::string& bytes) {
    const fs::path source = fs::path(m_dir) / "source", destination = fs::path(m_dir) / "destination";
    std::ofstream(source, std::ios::binary) << bytes;
    EXPECT_TRUE(GunzipFile(source.string(), destination.string()));
    std::string decoded = ReadFile(destination);
    fs::remove(source);
    fs::remove(destination);
    return decoded;
  }

  std::string InMemory(const std::string& bytes) {
    CStringSink sink;
    EXPECT_TRUE(GunzipBytes(bytes, sink));
    return sink.m_text;
  }

  void ExpectSame(const std::string& name, const std::string& bytes) {
    const std::string expected = ThroughFiles(bytes);
    const std::string decoded = InMemory(bytes);
    EXPECT_EQ(decoded.size(), expected.size()) << name;
    EXPECT_TRUE(decoded == expected) << name;
  }

  wirelens::testing::TempFolder m_temp;
  std::string m_dir;
};

// Text that compresses well, and bytes that do not, spanning many 16 KiB reads.
std::string MixedBody(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  static const std::string page = LoadHarTextBodies(WIRELENS_SHARED_FIXTURES_DIR "/har/www.google.co.kr.har").at(0);
  std::string body;
  while (body.size() < size) {
    body += page.substr(0, random() % page.size());
    for (int i = 0; i < 3000; ++i) body += static_cast<char>(random());
  }
  body.resize(size);
  return body;
}

// The same member with an extra field of length bytes in its header, which
// moves everything after the header by that much.
std::string WithExtraField(const std::string& gz, std::size_t length) {
  std::string out = gz.substr(0, 10);
  out[3] = 4;  // FLG.FEXTRA
  out += static_cast<char>(length & 0xFF);
  out += static_cast<char>(length >> 8);
  out.append(length, 'e');
  return out + gz.substr(10);
}

// The extra field length that makes the member's trailer start offset bytes
// past a multiple of the 8 KiB input reads.
std::size_t PaddingForTrailerAt(const std::string& gz, int offset) {
  const std::size_t unpadded = gz.size() - 8 + 2;  // header, deflate data and XLEN
  return (8192 * 4 + offset - static_cast<long>(unpadded % 8192)) % 8192;
}

}  // namespace

TEST_F(GunzipMemoryTest, ReadBoundariesMatchTheFileDecoder) {
  // Output that fills the 16 KiB reads exactly, with the trailer on either side
  // of an input read boundary: whether a bad trailer loses the last read.
  const std::string other = Gzip("second member\n");
  for (int level : {0, 6}) {
    const std::string gz = Gzip(MixedBody(32768, 4), level);
    for (int offset : {-2, -1, 0, 1, 2, 7, 8, 9}) {
      const std::string padded = WithExtraField(gz, PaddingForTrailerAt(gz, offset));
      const std::string label = "level " + std::to_string(level) + " offset " + std::to_string(offset);
      ExpectSame(label, padded);
      ExpectSame(label + " then another member", padded + other);
      for (std::size_t back : {8, 4}) {
        std::string bad = padded;
        bad[bad.size() - back] = static_cast<char>(bad[bad.size() - back] ^ 1);
        ExpectSame(label + " bad trailer " + std::to_string(back), bad);
      }
    }
  }
}

TEST_F(GunzipMemoryTest, OddInputMatchesTheFileDecoder) {
  const std::string gz = Gzip(MixedBody(70000, 1));
  const std::string other = Gzip("second member\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"one magic byte", "\x1f"},
      {"magic only", "\x1f\x8b"},
      {"plain text", "not gzip at all, copied through"},
      {"plain text after the first byte of magic", "\x1f plain"},
      {"intact", gz},
      {"two members", gz + other},
      {"trailing garbage", gz + "garbage"},
      {"trailing magic byte", gz + "\x1f"},
      {"second member cut short", gz + other.substr(0, 12)},
      {"unknown method", gz.substr(0, 2) + "\x07" + gz.substr(3)},
      {"reserved flags", gz.substr(0, 3) + "\xe0" + gz.substr(4)},
  };
  for (const auto& [name, bytes] : cases) ExpectSame(name, bytes);
}

TEST_F(GunzipMemoryTest, CutShortAnywhereMatchesTheFileDecoder) {
  const std::string gz = Gzip(MixedBody(90000, 2));
  std::vector<std::size_t> lengths = {3, 10, 11, gz.size() / 3, gz.size() - 9, gz.size() - 8, gz.size() - 4,
                                      gz.size() - 1};
  // Input is read 8 KiB at a time: cuts around those boundaries.
  for (std::size_t k = 8192; k < gz.size(); k += 8192) {
    for (std::size_t d : {k - 1, k, k + 1}) lengths.push_back(d);
  }
  for (std::size_t n : lengths) ExpectSame("cut at " + std::to_string(n), gz.substr(0, n));
}

TEST_F(GunzipMemoryTest, DamageAnywhereLosesWhatTheFileDecoderLoses) {
  std::mt19937 random(7);
  for (int level : {0, 1, 9}) {
    // Sizes that fill the 16 KiB reads exactly, so the trailer check meets a read boundary.
    for (std::size_t size : {std::size_t{16384}, std::size_t{32768}, std::size_t{100000}}) {
      const std::string gz = Gzip(MixedBody(size, static_cast<unsigned>(size + level)), level);
      const std::string label = "level " + std::to_string(level) + " size " + std::to_string(size);
      for (std::size_t at : {gz.size() - 8, gz.size() - 5, gz.size() - 4, gz.size() - 1}) {
        std::string bad = gz;
        bad[at] = static_cast<char>(bad[at] ^ 1);  // checksum or length of the trailer
        ExpectSame(label + " trailer byte " + std::to_string(at), bad);
      }
      for (int i = 0; i < 25; ++i) {
        std::string bad = gz;
        const std::size_t at = 10 + random() % (gz.size() - 10);
        bad[at] = static_cast<char>(bad[at] ^ (1 + random() % 255));
        ExpectSame(label + " byte " + std::to_string(at), bad);
      }
    }
  }
}

TEST_F(GunzipMemoryTest, SmallContentNeedsNoTemporaryFolder) {
  const std::string body = MixedBody(50000, 3);
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  struct Case {
    const char* name;
    std::string header, wire;
  };
  const Case cases[] = {
      {"identity", "HTTP/1.1 200 OK\r\n\r\n", body},
      {"chunked", "HTTP/1.1 200 OK\r\n" + chunked + "\r\n", ChunkFrame(body, {4096, 13})},
      {"gzip chunked", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n" + chunked + "\r\n",
       ChunkFrame(Gzip(body), {1000, 7})},
      {"gzip damaged", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n", Gzip(body).substr(0, 20000)},
  };
  for (const Case& c : cases) {
    std::string path;
    ASSERT_TRUE(DecodeContent(c.header, FixedBlocks(c.wire, 8193), path)) << c.name;
    const std::string expected = ReadFile(path);
    fs::remove(path);

    setenv("TMPDIR", (m_dir + "/missing").c_str(), 1);
    CStringSink sink;
    EXPECT_TRUE(DecodeContentTo(c.header, FixedBlocks(c.wire, 8193), sink)) << c.name;
    EXPECT_TRUE(sink.m_text == expected) << c.name;
    setenv("TMPDIR", m_dir.c_str(), 1);
  }
  EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(GunzipMemoryTest, LargeGzipContentGoesThroughFilesAndReportsTheirFailure) {
  std::mt19937 random(5);
  std::string body(kDecodeInMemoryLimit + 100000, '\0');
  for (char& c : body) c = static_cast<char>(random());  // still over the limit once compressed
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n";
  const ContentBlocks blocks = FixedBlocks(Gzip(body, 1), 8193);

  CStringSink sink;
  EXPECT_TRUE(DecodeContentTo(header, blocks, sink));
  EXPECT_TRUE(sink.m_text == body);
  EXPECT_TRUE(fs::is_empty(m_dir));

  setenv("TMPDIR", (m_dir + "/missing").c_str(), 1);
  CStringSink lost;
  EXPECT_FALSE(DecodeContentTo(header, blocks, lost));
  EXPECT_FALSE(WriteMessageChecked(header, blocks, lost, true, false).complete);
}

TEST_F(GunzipMemoryTest, RefusedBytesAreReported) {
  struct Refusing : CSink {
    bool Write(std::string_view) override { return false; }
  } sink;
  EXPECT_FALSE(GunzipBytes(Gzip("abc"), sink));
  EXPECT_FALSE(DecodeContentTo("HTTP/1.1 200 OK\r\n\r\n", ToBlocks({"abc"}), sink));
  EXPECT_FALSE(WriteMessageChecked("HTTP/1.1 200 OK\r\n\r\n", {}, sink, true, false).complete);
}
