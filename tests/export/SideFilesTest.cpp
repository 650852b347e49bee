/*
 * Checks the side-file exporter, which saves one item's request and response as a pair of files in
 * a chosen folder, raw or decoded, with or without headers. SideFileName gives the name for a
 * command and a side (0 request, 1 response), SaveSideFiles writes both files into the folder, and
 * each test reads them back with ReadFile. The fixture makes a per-process temporary folder and
 * removes it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ExportFixtures.h"
#include "export/SideFiles.h"

using namespace wirelens;
using namespace wirelens::testing;
namespace fs = std::filesystem;

namespace {

class SideFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("wl-sidefiles-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// Joins the blocks' stored bytes, the content exactly as captured, to compare raw files against.
std::string Raw(const ContentBlocks& blocks) {
  std::string s;
  for (const auto& b : blocks) s += b.bytes();
  return s;
}

}  // namespace

TEST_F(SideFilesTest, FileNamesOfTheFourForms) {
  CHTTPItem item = GzipChunkedHtmlItem();
  CHTTPItem rss;
  rss.m_strResponseHeader = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n";
  struct Case { int command; const CHTTPItem* item; const char* request; const char* response; };
  // Header forms end in .log; content-only forms take the response extension from the Content-Type
  // subtype, html for text/html and rss+xml for application/rss+xml, while this request gets .log.
  for (Case c : {Case{ID_FILE_SAVE_HEADER_CONTENT_DECODED, &item, "request_decoded.log", "response_decoded.log"},
                 Case{ID_FILE_SAVE_HEADER_CONTENT_RAW, &item, "request_raw.log", "response_raw.log"},
                 Case{ID_FILE_SAVE_CONTENT_DECODED, &item, "request_decoded.log", "response_decoded.html"},
                 Case{ID_FILE_SAVE_CONTENT_RAW, &item, "request_raw.log", "response_raw.html"},
                 Case{ID_FILE_SAVE_CONTENT_RAW, &rss, "request_raw.log", "response_raw.rss+xml"},
                 Case{32777, &item, "", ""}}) {
    // An unknown command number gives empty names for both sides.
    EXPECT_EQ(SideFileName(c.command, *c.item, 0), c.request) << c.command;
    EXPECT_EQ(SideFileName(c.command, *c.item, 1), c.response) << c.command;
  }
}

TEST_F(SideFilesTest, RawKeepsFramingAndCodingDecodedInflates) {
  CHTTPItem item = GzipChunkedHtmlItem();
  ASSERT_TRUE(SaveSideFiles(ID_FILE_SAVE_CONTENT_RAW, item, dir.string()));
  // The request has no content, so its content-only file is created empty.
  EXPECT_EQ(ReadFile(dir / "request_raw.log"), "");
  // Raw keeps the transfer framing and gzip bytes as captured.
  EXPECT_EQ(ReadFile(dir / "response_raw.html"), Raw(item.m_lstResponseContent));

  ASSERT_TRUE(SaveSideFiles(ID_FILE_SAVE_CONTENT_DECODED, item, dir.string()));
  EXPECT_EQ(ReadFile(dir / "request_decoded.log"), "");
  // Decoded gives the plain page.
  EXPECT_EQ(ReadFile(dir / "response_decoded.html"), kPage);

  ASSERT_TRUE(SaveSideFiles(ID_FILE_SAVE_HEADER_CONTENT_RAW, item, dir.string()));
  EXPECT_EQ(ReadFile(dir / "request_raw.log"), kRequestHeader);
  // With headers, the header text comes first, then the content in the same form.
  EXPECT_EQ(ReadFile(dir / "response_raw.log"), item.m_strResponseHeader.str() + Raw(item.m_lstResponseContent));

  ASSERT_TRUE(SaveSideFiles(ID_FILE_SAVE_HEADER_CONTENT_DECODED, item, dir.string()));
  EXPECT_EQ(ReadFile(dir / "response_decoded.log"), item.m_strResponseHeader.str() + kPage);
}

TEST_F(SideFilesTest, MissingResponseGivesEmptyFilesAndSavingTwiceOverwrites) {
  CHTTPItem item;
  item.m_strRequestHeader = kRequestHeader;
  // With no response at all, the response file is still created, empty.
  ASSERT_TRUE(SaveSideFiles(ID_FILE_SAVE_CONTENT_DECODED, item, dir.string()));
  EXPECT_TRUE(fs::exists(dir / "response_decoded.log"));
  EXPECT_EQ(ReadFile(dir / "response_decoded.log"), "");

  item.m_strRequestHeader = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_TRUE(SaveSideFiles(ID_FILE_SAVE_HEADER_CONTENT_RAW, item, dir.string()));
  // A second save over the same names replaces the files instead of appending to them.
  ASSERT_TRUE(SaveSideFiles(ID_FILE_SAVE_HEADER_CONTENT_RAW, item, dir.string()));
  EXPECT_EQ(ReadFile(dir / "request_raw.log"), "GET / HTTP/1.0\r\n\r\n");
}

TEST_F(SideFilesTest, FolderThatCannotBeWrittenFails) {
  CHTTPItem item = GzipChunkedHtmlItem();
  for (int command : {ID_FILE_SAVE_CONTENT_RAW, ID_FILE_SAVE_CONTENT_DECODED}) {
    // A folder that does not exist makes both content forms fail.
    EXPECT_FALSE(SaveSideFiles(command, item, (dir / "nope").string())) << command;
  }
  // The lower-level raw save fails on a missing folder too.
  EXPECT_FALSE(SaveRawSide(true, item, (dir / "x").string(), 2));
}

// The extension comes from the server: no byte of it may lead out of the folder.
TEST_F(SideFilesTest, ExtensionFromAHostileTypeStaysInTheFolder) {
  // With these folders in place, "x/../../" in a name climbs out of "inner".
  fs::create_directories(dir / "inner" / "request_raw.x");
  fs::create_directories(dir / "inner" / "response_raw.x");
  fs::create_directories(dir / "inner" / "request_decoded.x");
  fs::create_directories(dir / "inner" / "response_decoded.x");
  CHTTPItem item;
  // Both headers carry a subtype that would climb two levels if it were used verbatim.
  item.m_strRequestHeader = "POST / HTTP/1.1\r\nContent-Type: a/x/../../req.sh\r\n\r\n";
  item.m_strResponseHeader = "HTTP/1.1 200 OK\r\nContent-Type: a/x/../../escaped.sh\r\n\r\n";
  AddBlocks(item.m_lstResponseContent, "#!/bin/sh\n", 4);
  for (int command : {ID_FILE_SAVE_CONTENT_RAW, ID_FILE_SAVE_CONTENT_DECODED}) {
    ASSERT_TRUE(SaveSideFiles(command, item, (dir / "inner").string())) << command;
    // Neither side's file lands outside "inner", in either form.
    EXPECT_FALSE(fs::exists(dir / "escaped.sh")) << command;
    EXPECT_FALSE(fs::exists(dir / "req.sh")) << command;
  }
  // Each slash in the subtype becomes an underscore, turning "x/../../escaped.sh" into one plain
  // name with its dots kept.
  EXPECT_EQ(SideFileName(ID_FILE_SAVE_CONTENT_RAW, item, 1), "response_raw.x_.._.._escaped.sh");
  EXPECT_EQ(ReadFile(dir / "inner" / "response_raw.x_.._.._escaped.sh"), "#!/bin/sh\n");
  // Safe bytes and "+" stay: the name is the type's own.
  item.m_strResponseHeader = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.a-b_c+xml\r\n\r\n";
  // Letters, digits, dots, hyphens, underscores and plus signs pass through unchanged.
  EXPECT_EQ(SideFileName(ID_FILE_SAVE_CONTENT_RAW, item, 1), "response_raw.vnd.a-b_c+xml");
}
