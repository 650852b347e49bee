/*
 * Exercises the plain-text log exporters against a CTrafficLog and a per-process temporary folder:
 * the one-line summary format and its escaping, the full dump of one item (headers, failure
 * reason, decoded body, trailers), the all-items file, and how writes fail or replace what sits at
 * the target path. Each test writes through WriteSummaryFile, WriteAllFile, WriteItemFile or
 * WriteItem and compares the exact bytes read back, CRLF line ends included. The fixture creates
 * the folder before each test and removes it afterwards, so Entries lists only what that test left
 * behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "ExportFixtures.h"
#include "capture/CTrafficLog.h"
#include "export/LogFiles.h"
#include "http/ContentDecoding.h"

using namespace wirelens;
using namespace wirelens::testing;
namespace fs = std::filesystem;

namespace {

class LogFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side from sharing one folder.
    dir = fs::temp_directory_path() / ("wl-logfiles-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Sorted so comparisons against an expected list do not depend on directory order.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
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
  // Fields run number, user, program, URL, type, status, four sizes and seconds; empty text leaves
  // an empty field between bars, and 1250 - 1000 = 250 ms prints as 0.250.
  EXPECT_EQ(SummaryLine(7, item), "7 | user1 | browser.exe | host/path |  |  | 345 | 0 | 0 | 0 | 0.250\r\n");

  struct Case { uint32_t ms; const char* time; };
  for (Case c : {Case{0, "0.000"}, Case{1234, "1.234"}, Case{1, "0.001"}, Case{3600000, "3600.000"}}) {
    // Starts 16 ticks before the 32-bit counter wraps: for 1234 ms the last tick wraps to 1218,
    // and the unsigned difference still yields 1234, printed as 1.234.
    item.m_dwStartTick = 0xFFFFFFF0u;
    item.m_dwLastTick = 0xFFFFFFF0u + c.ms;
    std::string line = SummaryLine(1, item);
    // The text after the last "| " is the time field with its line end.
    EXPECT_EQ(line.substr(line.rfind("| ") + 2), std::string(c.time) + "\r\n") << c.ms;
  }
}

TEST_F(LogFilesTest, SummaryFileHasHeadingThenOneLinePerItemEscaped) {
  // An empty log still gets the heading line.
  ASSERT_TRUE(WriteSummaryFile((dir / "empty.log").string(), log));
  EXPECT_EQ(ReadFile(dir / "empty.log"), std::string(kSummaryHeading) + "\r\n");

  CHTTPItem* a = log.OpenItem("a.test/x", 0, 1);
  a->m_strStatus = "200 OK";
  a->m_strContentType = "text/html";
  // A negative size is printed as it stands.
  a->m_nResponseContentSize = -5;
  CHTTPItem* b = log.OpenItem("b.test/y | z", 1, 2);
  b->m_strUser = "line\r\nbreak";
  b->m_strStatus = "200 \x1b]0;title\x07\x1b[2J";
  b->m_strProgram = "C:\\app\\new.exe";
  ASSERT_TRUE(WriteSummaryFile((dir / "summary.log").string(), log));
  // CR, LF, the bar and control bytes become \r, \n, \| and \xHH; the backslash before "new.exe"
  // is doubled only because an n follows it, while the one before "app" stays single.
  EXPECT_EQ(ReadFile(dir / "summary.log"),
            std::string(kSummaryHeading) + "\r\n" +
                "1 |  |  | a.test/x | text/html | 200 OK | 0 | 0 | 0 | -5 | 0.000\r\n" +
                "2 | line\\r\\nbreak | C:\\app\\\\new.exe | b.test/y \\| z |  | 200 \\x1b]0;title\\x07\\x1b[2J | "
                "0 | 0 | 0 | 0 | 0.000\r\n");
}

TEST_F(LogFilesTest, ItemFileHoldsHeadersAndDecodedContent) {
  // Expected: the request header, a CRLF, the response header, the decoded page and a closing
  // CRLF.
  CHTTPItem item = GzipChunkedHtmlItem();
  ASSERT_TRUE(WriteItemFile((dir / "item.log").string(), item));
  EXPECT_EQ(ReadFile(dir / "item.log"),
            kRequestHeader + "\r\n" + item.m_strResponseHeader.str() + kPage + "\r\n");
}

// The reason a failed item keeps goes where its response would begin, as the
// details view shows it; an item failed without one is written as before.
TEST_F(LogFilesTest, TheFullLogTellsWhyAnItemFailed) {
  // An empty reason adds nothing. A reason goes on a "Failed:" line after the request's blank
  // line. The response follows after another blank line, but only when one was recorded.
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
  struct Case {
    const char* reason;
    bool responded;  // the failure came after the response began
    std::string expected;
  } cases[] = {
      {"", false, kRequestHeader + "\r\n\r\n"},
      {"cannot connect to 127.0.0.1:1: Connection refused", false,
       kRequestHeader + "\r\nFailed: cannot connect to 127.0.0.1:1: Connection refused\r\n\r\n"},
      {"the server closed the connection before the response was complete", true,
       kRequestHeader + "\r\nFailed: the server closed the connection before the response was complete\r\n\r\n" +
           response + "par\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    CHTTPItem item;
    item.m_strRequestHeader = kRequestHeader;
    item.m_strFailReason = c.reason;
    if (c.responded) {
      item.m_strResponseHeader = response;
      AddBlocks(item.m_lstResponseContent, "par", 2);
    }
    CStringSink sink;
    // A CStringSink collects the same text WriteItemFile would put on disk, so nothing touches the
    // folder.
    EXPECT_TRUE(WriteItem(item, sink));
    EXPECT_EQ(sink.m_text, c.expected);
  }
}

// Trailer fields come after the response's content, under their own line.
TEST_F(LogFilesTest, TheFullLogWritesTrailersAfterTheBody) {
  CHTTPItem item;
  item.m_strRequestHeader = "POST /s/M HTTP/2\r\nhost: h\r\n\r\n";
  item.m_strResponseHeader = "HTTP/2 200\r\ncontent-type: text/plain\r\n\r\n";
  AddBlocks(item.m_lstResponseContent, "body", 1);
  item.m_strTrailers = "grpc-status: 0\r\n";
  CStringSink sink;
  EXPECT_TRUE(WriteItem(item, sink));
  // After the body come "Trailers:" on its own line, the stored trailer lines and a closing blank
  // line.
  EXPECT_EQ(sink.m_text, item.m_strRequestHeader.str() + "\r\n" + item.m_strResponseHeader.str() +
                             "body\r\nTrailers:\r\ngrpc-status: 0\r\n\r\n");
}

TEST_F(LogFilesTest, BinaryGzipResponseIsInflatedWhateverItsType) {
  // The explicit length keeps the embedded NUL bytes; the literal alone would end at the first
  // one.
  std::string image("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  CHTTPItem item;
  item.m_strRequestHeader = kRequestHeader;
  item.m_strResponseHeader = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Encoding: gzip\r\n\r\n";
  AddBlocks(item.m_lstResponseContent, Gzip(image), 5);
  ASSERT_TRUE(WriteItemFile((dir / "item.log").string(), item));
  // Inflation follows Content-Encoding, so an image/png body comes out as its original binary
  // bytes.
  EXPECT_EQ(ReadFile(dir / "item.log"), kRequestHeader + "\r\n" + item.m_strResponseHeader.str() + image + "\r\n");
}

TEST_F(LogFilesTest, AllFileConcatenatesItemsAndIsEmptyForAnEmptyLog) {
  ASSERT_TRUE(WriteAllFile((dir / "all.log").string(), log));
  // No items means no bytes at all, not even a line end.
  EXPECT_EQ(ReadFile(dir / "all.log"), "");

  CHTTPItem* a = log.OpenItem("a/", 0, 1);
  a->m_strRequestHeader = "GET /a HTTP/1.1\r\n\r\n";
  CHTTPItem* b = log.OpenItem("b/", 1, 2);
  b->m_strRequestHeader = "GET /b HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(WriteAllFile((dir / "all.log").string(), log));
  // Each item is written as the full dump writes it, request header then "\r\n\r\n" for the absent
  // response, with nothing between items.
  EXPECT_EQ(ReadFile(dir / "all.log"), "GET /a HTTP/1.1\r\n\r\n\r\n\r\nGET /b HTTP/1.1\r\n\r\n\r\n\r\n");
}

TEST_F(LogFilesTest, UnwritablePathIsAFailure) {
  // A missing parent folder is not created by the write.
  EXPECT_FALSE(WriteSummaryFile((dir / "missing" / "summary.log").string(), log));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  // A folder in the way: the write fails and leaves nothing behind.
  fs::create_directory(dir / "taken");
  // A folder at the target name makes the write fail, and Entries shows no temporary file left
  // beside it.
  EXPECT_FALSE(WriteAllFile((dir / "taken").string(), log));
  EXPECT_EQ(Entries(), std::vector<std::string>{"taken"});
  EXPECT_STREQ(DefaultLogFileName(ID_FILE_SAVE_SELECTED_ITEM), "item.log");
  EXPECT_STREQ(DefaultLogFileName(ID_FILE_SAVE_SUMMARY), "summary.log");
  EXPECT_STREQ(DefaultLogFileName(ID_FILE_SAVE_ALL), "all.log");
}

TEST_F(LogFilesTest, FilesArePrivateAndReplaceAPlantedLink) {
  // Another user's link at the chosen name must not lead the write elsewhere.
  std::ofstream(dir / "victim") << "keep";
  fs::permissions(dir / "victim", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
  fs::create_symlink(dir / "victim", dir / "summary.log");
  std::ofstream(dir / "all.log") << "old contents";
  // An existing file with wider permissions must come out as 0600 with its old contents gone.
  fs::permissions(dir / "all.log", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

  CHTTPItem item = GzipChunkedHtmlItem();
  ASSERT_TRUE(WriteSummaryFile((dir / "summary.log").string(), log));
  ASSERT_TRUE(WriteAllFile((dir / "all.log").string(), log));
  ASSERT_TRUE(WriteItemFile((dir / "item.log").string(), item));

  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
  // The link itself is replaced by a regular file, while its target still holds "keep".
  EXPECT_FALSE(fs::is_symlink(dir / "summary.log"));
  EXPECT_EQ(ReadFile(dir / "summary.log"), std::string(kSummaryHeading) + "\r\n");
  EXPECT_EQ(ReadFile(dir / "all.log"), "");
  for (const char* name : {"summary.log", "all.log", "item.log"}) {
    struct stat st {};
    // lstat reports the entry itself, so a link left in place could not pass as its target.
    ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  // No temporary files remain next to the three outputs.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"all.log", "item.log", "summary.log", "victim"}));
}

TEST_F(LogFilesTest, ContentIsDecodedWithoutTheTemporaryFolderOrReportedMissing) {
  // The old TMPDIR is saved so the last line can restore or unset it; every check in between is an
  // EXPECT, so that line always runs.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", (dir / "missing").c_str(), 1);

  CHTTPItem small = GzipChunkedHtmlItem();
  // Content under the in-memory limit decodes without the temporary folder.
  EXPECT_TRUE(WriteItemFile((dir / "small.log").string(), small));
  EXPECT_EQ(ReadFile(dir / "small.log"), kRequestHeader + "\r\n" + small.m_strResponseHeader.str() + kPage + "\r\n");

  // Large gzip content still needs the folder: the file is written, the loss reported.
  std::mt19937 random(3);
  // 4096 bytes past kDecodeInMemoryLimit, random so they barely compress; the fixed seed makes
  // every run the same.
  std::string body(kDecodeInMemoryLimit + 4096, '\0');
  for (char& c : body) c = static_cast<char>(random());
  CHTTPItem large;
  large.m_strRequestHeader = kRequestHeader;
  large.m_strResponseHeader = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n";
  AddBlocks(large.m_lstResponseContent, Gzip(body, 1), 8193);
  // The write reports failure yet still leaves both headers and the closing CRLF, with the body
  // left out.
  EXPECT_FALSE(WriteItemFile((dir / "large.log").string(), large));
  EXPECT_EQ(ReadFile(dir / "large.log"), kRequestHeader + "\r\n" + large.m_strResponseHeader.str() + "\r\n");

  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}
