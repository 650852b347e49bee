// The details view decodes a bounded part of the content: a small gzip body
// that inflates to hundreds of megabytes must not become a file or a text of
// that size, while saving still writes every byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "../http/HttpTestData.h"
#include "../support/TempFolder.h"
#include "http/ContentDecoding.h"
#include "http/PrettyJsonMessage.h"
#include "views/DetailsTextFile.h"

using namespace wirelens;
using namespace wirelens::testdata;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBombSize = std::size_t{200} << 20;

std::string Response(const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "\r\n"; }

class CCountingSink final : public CSink {
 public:
  bool Write(std::string_view bytes) override {
    size += bytes.size();
    return true;
  }
  std::size_t size = 0;
};

// 200 MB of zeros, gzip-coded as 200 members of 1 MB each: about 200 KB captured.
const std::string& BombBody() {
  static const std::string body = [] {
    const std::string member = Gzip(std::string(kBombSize / 200, '\0'), 9);
    std::string all;
    for (int i = 0; i < 200; ++i) all += member;
    return all;
  }();
  return body;
}

CHTTPItem BombItem(const std::string& type) {
  CHTTPItem item;
  item.m_strResponseHeader = CText(Response("Content-Type: " + type + "\r\nContent-Encoding: gzip\r\n"));
  item.m_lstResponseContent = FixedBlocks(BombBody(), 8193);
  return item;
}

std::uintmax_t FolderBytes(const std::string& folder) {
  std::uintmax_t total = 0;
  for (const auto& file : fs::directory_iterator(folder)) total += file.is_regular_file() ? file.file_size() : 0;
  return total;
}

}  // namespace

TEST(DetailsBound, GzipBombShowsItsFirstPartWithANote) {
  ASSERT_LT(BombBody().size(), std::size_t{300} << 10);
  wirelens::testing::TempFolder temp;
  ASSERT_TRUE(temp.Make("wlbomb"));
  const std::string path = temp.Path() + "/details";
  for (const char* type : {"text/plain", "application/json"}) {
    for (bool pretty : {false, true}) {
      const CHTTPItem item = BombItem(type);
      ASSERT_TRUE(SaveDetailsText(1, item, path, pretty)) << type;
      const std::string header = item.m_strResponseHeader.str();
      const std::string text = wirelens::testing::ReadFile(path);
      EXPECT_EQ(text.size(), header.size() + DetailsCutNote().size() + kDetailsContentLimit) << type << pretty;
      EXPECT_EQ(text.compare(0, header.size(), header), 0);
      EXPECT_EQ(text.compare(header.size(), DetailsCutNote().size(), DetailsCutNote()), 0) << type << pretty;
      // JSON too large to indent says so too, in its own line.
      const std::size_t content = text.find('\0');
      EXPECT_EQ(text.find_first_not_of('\0', content), std::string::npos);
      EXPECT_EQ(content - header.size() - DetailsCutNote().size(), pretty && type[0] == 'a' ? 71u : 0u);
    }
  }
  // Saving is not bounded: every byte is written.
  CCountingSink all;
  EXPECT_TRUE(WriteMessage(BombItem("text/plain").m_strResponseHeader.view(), BombItem("text/plain").m_lstResponseContent,
                           all, false, false));
  EXPECT_EQ(all.size, kBombSize);
}

// Content exactly at the limit is whole: no note.
TEST(DetailsBound, ContentUpToTheLimitHasNoNote) {
  wirelens::testing::TempFolder temp;
  ASSERT_TRUE(temp.Make("wlbound"));
  CHTTPItem item;
  item.m_strResponseHeader = CText(Response("Content-Type: text/plain\r\n"));
  item.m_lstResponseContent = FixedBlocks(Gzip(std::string(kDetailsContentLimit, 'a')), 8193);
  item.m_strResponseHeader = CText(Response("Content-Type: text/plain\r\nContent-Encoding: gzip\r\n"));
  const std::string path = temp.Path() + "/details";
  ASSERT_TRUE(SaveDetailsText(1, item, path, false));
  const std::string text = wirelens::testing::ReadFile(path);
  EXPECT_EQ(text.size(), item.m_strResponseHeader.size() + kDetailsContentLimit);
  EXPECT_EQ(text.find("(Showing"), std::string::npos);
}

// Large coded content goes through the temporary folder: the inflated bytes
// reach the sink as they are read, never as a whole file first.
TEST(DetailsBound, LargeGzipContentIsNotInflatedToAFileFirst) {
  wirelens::testing::TempFolder temp;
  ASSERT_TRUE(temp.Make("wltmp"));
  temp.PointTmpDirHere();
  // Sixteen letters at random: coded in about half the bytes, yet past the in-memory limit.
  std::string random(2 * kDecodeInMemoryLimit + (2 << 20), '\0');
  std::mt19937 generator(7);
  for (char& c : random) c = static_cast<char>('a' + (generator() & 15));
  const std::string coded = Gzip(random, 1);
  ASSERT_GT(coded.size(), kDecodeInMemoryLimit);
  class CFirstWrite final : public CSink {
   public:
    explicit CFirstWrite(std::string folder) : m_folder(std::move(folder)) {}
    bool Write(std::string_view) override {
      folderBytes = FolderBytes(m_folder);
      return false;  // the viewer has what it needs
    }
    std::uintmax_t folderBytes = 0;

   private:
    std::string m_folder;
  } sink(temp.Path());
  EXPECT_FALSE(DecodeContentTo(Response("Content-Encoding: gzip\r\n"), FixedBlocks(coded, 8193), sink));
  EXPECT_LE(sink.folderBytes, coded.size());
  EXPECT_EQ(FolderBytes(temp.Path()), 0u);  // nothing left behind
}

TEST(PrettyJsonMessageTest, SaveDetailsTextWithTheToggleOffIsTheDetailsText) {
  wirelens::testing::TempFolder temp;
  ASSERT_TRUE(temp.Make("wljson"));
  CHTTPItem item;
  item.m_strResponseHeader = CText(Response("Content-Type: application/json\r\n"));
  item.m_lstResponseContent = FixedBlocks("{\"a\":1}", 3);
  const std::string path = temp.Path() + "/out";
  ASSERT_TRUE(SaveDetailsText(1, item, path, false));
  EXPECT_EQ(wirelens::testing::ReadFile(path), item.m_strResponseHeader.str() + "{\"a\":1}");
  ASSERT_TRUE(SaveDetailsText(1, item, path, true));
  EXPECT_EQ(wirelens::testing::ReadFile(path), item.m_strResponseHeader.str() + "{\n  \"a\": 1\n}");
  EXPECT_FALSE(SaveDetailsText(2, item, path, true));
  EXPECT_FALSE(SaveDetailsText(1, item, temp.Path() + "/missing/out", true));
}
