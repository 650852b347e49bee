#include <gtest/gtest.h>

#include <filesystem>

#include "ExportFixtures.h"
#include "capture/CTrafficLog.h"
#include "export/LogFiles.h"

using namespace wirelens;
using namespace wirelens::testing;
namespace fs = std::filesystem;

namespace {

class LogFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("wl-logfiles-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  CTrafficLog log;
};

}  // namespace

TEST_F(LogFilesTest, SummaryLineFormats) {
  CHTTPItem item;
  item.m_strUser = "user1";
  item.m_strProgram = "browser.exe";
  item.m_strUrl = "host/path";
  item.m_nRequestHeaderSize = 345;
  item.m_dwStartTick = 1000;
  item.m_dwLastTick = 1250;
  EXPECT_EQ(SummaryLine(7, item), "7 | user1 | browser.exe | host/path |  |  | 345 | 0 | 0 | 0 | 0.250\r\n");

  struct Case { uint32_t ms; const char* time; };
  for (Case c : {Case{0, "0.000"}, Case{1234, "1.234"}, Case{1, "0.001"}, Case{3600000, "3600.000"}}) {
    item.m_dwStartTick = 0xFFFFFFF0u;
    item.m_dwLastTick = 0xFFFFFFF0u + c.ms;
    std::string line = SummaryLine(1, item);
    EXPECT_EQ(line.substr(line.rfind("| ") + 2), std::string(c.time) + "\r\n") << c.ms;
  }
}

TEST_F(LogFilesTest, SummaryFileHasHeadingThenOneLinePerItemUnescaped) {
  ASSERT_TRUE(WriteSummaryFile((dir / "empty.log").string(), log));
  EXPECT_EQ(ReadFile(dir / "empty.log"), std::string(kSummaryHeading) + "\r\n");

  CHTTPItem* a = log.OpenItem("a.test/x", 0, 1);
  a->m_strStatus = "200 OK";
  a->m_strContentType = "text/html";
  a->m_nResponseContentSize = -5;
  CHTTPItem* b = log.OpenItem("b.test/y | z", 1, 2);
  b->m_strUser = "line\r\nbreak";
  ASSERT_TRUE(WriteSummaryFile((dir / "summary.log").string(), log));
  EXPECT_EQ(ReadFile(dir / "summary.log"),
            std::string(kSummaryHeading) + "\r\n" +
                "1 |  |  | a.test/x | text/html | 200 OK | 0 | 0 | 0 | -5 | 0.000\r\n" +
                "2 | line\r\nbreak |  | b.test/y | z |  |  | 0 | 0 | 0 | 0 | 0.000\r\n");
}

TEST_F(LogFilesTest, ItemFileHoldsHeadersAndDecodedContent) {
  CHTTPItem item = GzipChunkedHtmlItem();
  ASSERT_TRUE(WriteItemFile((dir / "item.log").string(), item));
  EXPECT_EQ(ReadFile(dir / "item.log"),
            kRequestHeader + "\r\n" + item.m_strResponseHeader.str() + kPage + "\r\n");
}

TEST_F(LogFilesTest, BinaryGzipResponseIsInflatedWhateverItsType) {
  std::string image("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  CHTTPItem item;
  item.m_strRequestHeader = kRequestHeader;
  item.m_strResponseHeader = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Encoding: gzip\r\n\r\n";
  AddBlocks(item.m_lstResponseContent, Gzip(image), 5);
  ASSERT_TRUE(WriteItemFile((dir / "item.log").string(), item));
  EXPECT_EQ(ReadFile(dir / "item.log"), kRequestHeader + "\r\n" + item.m_strResponseHeader.str() + image + "\r\n");
}

TEST_F(LogFilesTest, AllFileConcatenatesItemsAndIsEmptyForAnEmptyLog) {
  ASSERT_TRUE(WriteAllFile((dir / "all.log").string(), log));
  EXPECT_EQ(ReadFile(dir / "all.log"), "");

  CHTTPItem* a = log.OpenItem("a/", 0, 1);
  a->m_strRequestHeader = "GET /a HTTP/1.1\r\n\r\n";
  CHTTPItem* b = log.OpenItem("b/", 1, 2);
  b->m_strRequestHeader = "GET /b HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(WriteAllFile((dir / "all.log").string(), log));
  EXPECT_EQ(ReadFile(dir / "all.log"), "GET /a HTTP/1.1\r\n\r\n\r\n\r\nGET /b HTTP/1.1\r\n\r\n\r\n\r\n");
}

TEST_F(LogFilesTest, UnwritablePathIsAFailure) {
  EXPECT_FALSE(WriteSummaryFile((dir / "missing" / "summary.log").string(), log));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_STREQ(DefaultLogFileName(ID_FILE_SAVE_SELECTED_ITEM), "item.log");
  EXPECT_STREQ(DefaultLogFileName(ID_FILE_SAVE_SUMMARY), "summary.log");
  EXPECT_STREQ(DefaultLogFileName(ID_FILE_SAVE_ALL), "all.log");
}
