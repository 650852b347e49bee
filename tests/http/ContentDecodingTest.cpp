/*
 * Tests the creation of temporary files and the header predicates. It also tests DecodeContent,
 * which undoes chunked framing and gzip into a new temporary file, WriteMessage, which writes a
 * header and the decoded content to a sink, and SaveMessageToFile. Each fixture makes its own
 * folder the temporary directory, so a test can check that no file is left behind, and point
 * TMPDIR at a missing folder to force failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../support/TempFolder.h"
#include "HttpTestData.h"
#include "export/SideFiles.h"
#include "http/ContentDecoding.h"

using namespace wirelens;
using namespace wirelens::testdata;
namespace fs = std::filesystem;

namespace {

using wirelens::testing::ReadFile;

// Every test runs with its own temporary folder, so leftovers are seen.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder prefix is "wlhttp"; if the folder cannot be made, the test stops here.
    ASSERT_TRUE(m_temp.Make("wlhttp"));
    m_dir = m_temp.Path();
    // From here on, temporary files are expected in m_dir, which the later checks on parent paths
    // and Files rely on.
    m_temp.PointTmpDirHere();
  }
  // Lists every entry of the folder, and tests compare it with the files they expect to be left.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(m_dir)) files.push_back(e.path().string());
    return files;
  }
  wirelens::testing::TempFolder m_temp;
  std::string m_dir;
};

using CreateTempFileTest = TempDirTest;

// Each call creates a new, empty file in the temporary folder. Its name starts with "szSign", it
// has owner-only mode 0600, and two calls give distinct paths.
TEST_F(CreateTempFileTest, NewPrivateEmptyFilesInTmpDir) {
  std::string a = CreateTempFile();
  std::string b = CreateTempFile();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path(), fs::path(m_dir));
  EXPECT_TRUE(fs::path(a).filename().string().starts_with("szSign"));
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(CreateTempFileTest, EmptyWhenFolderIsMissing) {
  // When TMPDIR names a folder that does not exist, no file is created and an empty path is
  // returned.
  setenv("TMPDIR", (m_dir + "/missing").c_str(), 1);
  EXPECT_EQ(CreateTempFile(), "");
}

TEST(ContentPredicatesTest, ReadLowerCasedHeaderValues) {
  EXPECT_TRUE(IsGzipEncoded(OkResponseHeader("Content-Encoding: GZIP\r\n")));
  EXPECT_TRUE(IsGzipEncoded(OkResponseHeader("Content-Encoding: x-gzip\r\n")));
  EXPECT_FALSE(IsGzipEncoded(OkResponseHeader("Content-Encoding: deflate\r\n")));
  EXPECT_FALSE(IsGzipEncoded(OkResponseHeader("Transfer-Encoding: gzip, chunked\r\n")));
  EXPECT_TRUE(IsChunked(OkResponseHeader("Transfer-Encoding: gzip, Chunked\r\n")));
  EXPECT_FALSE(IsChunked(OkResponseHeader("Content-Length: 5\r\n")));

  for (const char* type : {"text/anything", "TEXT/HTML; charset=x", "application/x-javascript", "application/xhtml+xml",
                           "application/xml", "application/xml-dtd", "application/rss+xml", "application/json",
                           "Application/JSON; charset=utf-8", "application/javascript", "text/javascript",
                           "application/x-www-form-urlencoded", "application/graphql", "application/ld+json",
                           "application/vnd.api+json ; q=1", "application/soap+xml", "image/svg+xml"}) {
    EXPECT_TRUE(IsTextContent(OkResponseHeader(std::string("Content-Type: ") + type + "\r\n"))) << type;
  }
  for (const char* type : {"image/png", "texts/x", "application/octet-stream", "application/x-protobuf",
                           "application/vnd.ms-excel", "multipart/form-data; boundary=a+json"}) {
    EXPECT_FALSE(IsTextContent(OkResponseHeader(std::string("Content-Type: ") + type + "\r\n"))) << type;
  }
  EXPECT_FALSE(IsTextContent(OkResponseHeader("")));
}

TEST(ContentPredicatesTest, HasContentNeedsOneNonEmptyBlock) {
  // Content needs at least one block that is not empty, so zero-length blocks count as none.
  EXPECT_FALSE(HasContent({}));
  EXPECT_FALSE(HasContent(ToBlocks({"", ""})));
  EXPECT_TRUE(HasContent(ToBlocks({"", "x"})));
}

struct DecodeCase {
  const char* name;
  std::string header;
  std::string wire;
  std::string expected;
  // By default the wire bytes are cut into 8193-byte blocks; the XGzip case uses 1 to feed the
  // decoder one byte at a time.
  std::size_t blockSize = 8193;
};

std::vector<DecodeCase> DecodeCases() {
  const std::string& body = PageHtmlBody();
  const std::string gz = Gzip(body);
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  // Deflate is not undone here and is written as captured. Gzip named only in Transfer-Encoding is
  // dechunked but not inflated, and plain text marked gzip shows as it was captured.
  return {
      {"Identity", OkResponseHeader(""), body, body},
      {"Chunked", OkResponseHeader(chunked), ChunkFrame(body, {4096, 13, 9000}), body},
      {"GzipChunked", OkResponseHeader("Content-Encoding: gzip\r\n" + chunked), ChunkFrame(gz, {1000, 77777}), body},
      {"XGzip", OkResponseHeader("Content-Encoding: x-gzip\r\n"), gz, body, 1},
      {"GzipMarkedPlainText", OkResponseHeader("Content-Encoding: gzip\r\n"), body, body},
      {"DeflateKeptAsCaptured", OkResponseHeader("Content-Encoding: deflate\r\n"), gz, gz},
      {"GzipInTransferEncodingNotInflated", OkResponseHeader("Transfer-Encoding: gzip, chunked\r\n"), ChunkFrame(gz, {500}), gz},
      {"FirstChunkZero", OkResponseHeader(chunked), "0\r\n\r\n", ""},
      {"EmptyGzip", OkResponseHeader("Content-Encoding: gzip\r\n" + chunked), "0\r\n\r\n", ""},
  };
}

class DecodeContentTest : public TempDirTest, public ::testing::WithParamInterface<DecodeCase> {};

// Decoding leaves exactly one file in the folder, the one whose path is returned.
TEST_P(DecodeContentTest, DecodesIntoOneOwnedFile) {
  const DecodeCase& c = GetParam();
  std::string path;
  ASSERT_TRUE(DecodeContent(c.header, FixedBlocks(c.wire, c.blockSize), path));
  EXPECT_EQ(Files(), std::vector<std::string>{path});
  EXPECT_TRUE(ReadFile(path) == c.expected);
  fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeContentTest, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class DamagedGzipTest : public TempDirTest {
 protected:
  // What DecodeContent makes of gzip data that is not intact.
  std::string Decode(const std::string& gz) {
    // The content is decoded to a file, read back and removed, and the folder must then be empty.
    std::string path;
    EXPECT_TRUE(DecodeContent(OkResponseHeader("Content-Encoding: gzip\r\n"), FixedBlocks(gz, 8193), path));
    std::string decoded = ReadFile(path);
    fs::remove(path);
    EXPECT_TRUE(Files().empty());
    return decoded;
  }
};

// Half of the gzip stream still yields an exact prefix of the body that is longer than a quarter
// of it.
TEST_F(DamagedGzipTest, TruncatedYieldsWhatInflatedBefore) {
  const std::string& body = PageHtmlBody();
  const std::string gz = Gzip(body);
  std::string decoded = Decode(gz.substr(0, gz.size() / 2));
  EXPECT_GT(decoded.size(), body.size() / 4);
  EXPECT_TRUE(body.starts_with(decoded));
}

TEST_F(DamagedGzipTest, CorruptKeepsWhatInflatedBeforeTheDamage) {
  const std::string& body = PageHtmlBody();
  std::string gz = Gzip(body);
  // 64 bytes three quarters in are flipped by XOR. The output must match the body for more than
  // half its length and must not equal the whole body.
  for (std::size_t i = gz.size() * 3 / 4; i < gz.size() * 3 / 4 + 64; ++i) gz[i] = static_cast<char>(gz[i] ^ 0x5a);
  std::string decoded = Decode(gz);
  // Inflate may emit some garbage before it notices the damage.
  auto same = std::mismatch(decoded.begin(), decoded.end(), body.begin(), body.end());
  EXPECT_GT(same.first - decoded.begin(), static_cast<std::ptrdiff_t>(body.size() / 2));
  EXPECT_NE(decoded, body);
}

TEST_F(DamagedGzipTest, WrongChecksumLosesAtMostTheLastRead) {
  const std::string& body = PageHtmlBody();
  std::string gz = Gzip(body);
  // A gzip trailer is the CRC-32 followed by the length, so size - 8 is the first CRC byte. Only a
  // checksum mismatch remains, and at most 16384 bytes of the body may be lost.
  gz[gz.size() - 8] = static_cast<char>(gz[gz.size() - 8] ^ 1);  // CRC-32 of the trailer
  std::string decoded = Decode(gz);
  EXPECT_GE(decoded.size() + 16384, body.size());
  EXPECT_TRUE(body.starts_with(decoded));
}

TEST_F(TempDirTest, DecodeContentFailsWithoutTemporaryFolder) {
  // DecodeContent fails and leaves path untouched, while WriteMessage still decodes this small
  // gzip.
  setenv("TMPDIR", (m_dir + "/missing").c_str(), 1);
  std::string path = "unchanged";
  EXPECT_FALSE(DecodeContent(OkResponseHeader(""), ToBlocks({"abc"}), path));
  EXPECT_EQ(path, "unchanged");
  // Small content is decoded in memory: nothing is lost without the folder.
  CStringSink sink;
  EXPECT_TRUE(WriteMessage(OkResponseHeader("Content-Encoding: gzip\r\n"), ToBlocks({Gzip("abc")}), sink, false, false));
  EXPECT_EQ(sink.m_text, "abc");
}

struct WriteCase {
  const char* name;
  std::string header;
  std::vector<std::string_view> blocks;
  bool writeHeader, textOnly;
  std::string expected;
  bool result;
};

const std::string kHtml = OkResponseHeader("Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n");
const std::string kPng = OkResponseHeader("Content-Type: image/png\r\n");
// The text written in place of content that is not text when a text-only view is asked for.
const std::string kBinary = "The content is not viewable (binary data).";

class WriteMessageTest : public TempDirTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteMessageTest, WritesHeaderAndDecodedContent) {
  const WriteCase& c = GetParam();
  CStringSink sink;
  // WriteMessage takes the header, the blocks, the sink, whether to write the header and whether
  // the view is text only; no temporary file may remain.
  EXPECT_EQ(WriteMessage(c.header, ToBlocks(c.blocks), sink, c.writeHeader, c.textOnly), c.result);
  EXPECT_EQ(sink.m_text, c.expected);
  EXPECT_TRUE(Files().empty());
}

// The header is written up to its blank line, and bytes after a NUL are dropped. Binary content in
// a text view becomes kBinary, and the result is false when neither a header nor content is
// written.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteMessageTest,
    ::testing::Values(
        WriteCase{"HeaderAndContent", kHtml, {"3\r\n<p>", "\r\n0\r\n\r\n"}, true, true, kHtml + "<p>", true},
        WriteCase{"ContentOnly", kHtml, {"3\r\n<p>\r\n0\r\n\r\n"}, false, false, "<p>", true},
        WriteCase{"EmptyDecodedContentStillTrue", kHtml, {"0\r\n\r\n"}, false, false, "", true},
        WriteCase{"ZeroLengthBlocksAreNoContent", kHtml, {"", ""}, true, true, kHtml, true},
        WriteCase{"NoBlocksNoHeader", kHtml, {}, false, false, "", false},
        WriteCase{"BinaryInTextView", kPng, {"\x89PNG"}, true, true, kPng + kBinary, true},
        WriteCase{"BinaryInTextViewWithoutHeader", kPng, {"\x89PNG"}, false, true, kBinary, false},
        WriteCase{"BinaryWhenNotTextOnly", kPng, {"\x89PNG", "\r\n"}, false, false, "\x89PNG\r\n", true},
        WriteCase{"HeaderUpToNul", std::string("HTTP/1.1 204 No\r\n\r\n\0junk", 25), {}, true, false,
                  "HTTP/1.1 204 No\r\n\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

class SaveMessageToFileTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The request has plain content "a=1". The response is gzip-coded PNG data in 3-byte blocks,
    // so it must be decoded first.
    m_item.m_strRequestHeader = CText("POST / HTTP/1.1\r\nContent-Type: text/plain\r\n\r\n");
    m_item.m_lstRequestContent = ToBlocks({"a=1"});
    m_item.m_strResponseHeader = CText("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: image/png\r\n\r\n");
    m_item.m_lstResponseContent = FixedBlocks(Gzip("PNGDATA"), 3);
    m_out = m_dir + "/out";
  }
  CHTTPItem m_item;
  std::string m_out;
};

TEST_F(SaveMessageToFileTest, WritesEachSideAndTruncates) {
  // The file starts with 5000 bytes, so each save must truncate rather than overwrite in place.
  std::ofstream(m_out) << std::string(5000, 'x');
  // Arguments are side (0 request, 1 response), item, write header, path and text only. The image
  // response gives its decoded bytes without text only, and header plus kBinary with it.
  EXPECT_TRUE(SaveMessageToFile(0, m_item, true, m_out, true));
  EXPECT_EQ(ReadFile(m_out), m_item.m_strRequestHeader.str() + "a=1");
  EXPECT_TRUE(SaveMessageToFile(1, m_item, false, m_out, false));
  EXPECT_EQ(ReadFile(m_out), "PNGDATA");
  EXPECT_TRUE(SaveMessageToFile(1, m_item, true, m_out, true));
  EXPECT_EQ(ReadFile(m_out), m_item.m_strResponseHeader.str() + kBinary);
  fs::remove(m_out);
  EXPECT_TRUE(Files().empty());
}

TEST_F(SaveMessageToFileTest, RefusesBadSideAndUncreatableFile) {
  // Only sides 0 and 1 are accepted, and a refused side creates no file.
  EXPECT_FALSE(SaveMessageToFile(2, m_item, true, m_out, false));
  EXPECT_FALSE(SaveMessageToFile(-1, m_item, true, m_out, false));
  EXPECT_FALSE(fs::exists(m_out));
  // A path in a missing folder fails, and no temporary file is left behind.
  EXPECT_FALSE(SaveMessageToFile(0, m_item, true, m_dir + "/missing/out", false));
  EXPECT_TRUE(Files().empty());
}

}  // namespace
