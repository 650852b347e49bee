// The preview file's name, folder and writer, without a browser.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../support/TempFolder.h"
#include "views/PreviewFile.h"

namespace wirelens {
namespace {

using wirelens::testing::ReadFile;

// One row of the extension table: the Content-Type value, or none, and the extension the test
// expects.
struct ExtensionCase {
  const char* contentType;  // nullptr: no Content-Type field
  const char* extension;
};

TEST(PreviewExtension, FollowsContentTypeWithShortening) {
  // The expected extensions ignore case, so "RSS" gives "xml". A "+xml" suffix gives "xml" only
  // for rss; xhtml, svg and xslt keep their own name. A missing field gives "log". The last two
  // rows expect each '/' or '\' after the type's first slash to become '_'.
  const ExtensionCase cases[] = {
      {"text/html; charset=utf-8", "html"},
      {"application/rss+xml", "xml"},
      {"application/RSS", "xml"},
      {"application/xhtml+xml", "xhtml"},
      {"image/svg+xml", "svg"},
      {"application/xslt+xml", "xslt"},
      {"text/plain", "txt"},
      {nullptr, "log"},
      // The type comes from the network: no path separators may survive.
      {"text/../../home/x", ".._.._home_x"},
      {"text/a\\b", "a_b"},
  };
  for (const ExtensionCase& c : cases) {
    std::string header = "HTTP/1.1 200 OK\r\n";
    // A null type leaves the whole field out, which differs from sending an empty value.
    if (c.contentType) header += std::string("Content-Type: ") + c.contentType + "\r\n";
    header += "\r\n";
    // The streamed type names the failing row.
    EXPECT_EQ(PreviewExtension(header), c.extension) << (c.contentType ? c.contentType : "(none)");
  }
}

TEST(PreviewFolder, IsPrivateAndAvoidsAFolderOthersCanWrite) {
  const std::string folder = PreviewFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  struct stat info {};
  // lstat rather than stat, so a symbolic link in place of the folder fails the directory check.
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Neither group nor others may have any permission on the folder.
  EXPECT_EQ(info.st_mode & 077, 0u);

  // A folder of the usual name that others may write into is not used.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  const std::string fallback = PreviewFolder();
  // The mode is restored before the assertions below, so a failing check does not leave the folder
  // writable by all.
  chmod(folder.c_str(), 0700);
  ASSERT_FALSE(fallback.empty());
  EXPECT_NE(fallback, folder);
  ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST(WritePreviewFile, WritesDecodedContentAndNeverFollowsALink) {
  const std::string folder = PreviewFolder();
  ASSERT_FALSE(folder.empty());
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
  ContentBlocks blocks;
  blocks.emplace_back("<p>one</p>");
  blocks.emplace_back("<p>two</p>");

  const std::string path = folder + "wlprev.html";
  ASSERT_TRUE(WritePreviewFile(path, header, blocks));
  EXPECT_EQ(ReadFile(path), "<p>one</p><p>two</p>");

  const std::string victim = folder + "victim.txt";
  std::ofstream(victim) << "keep";
  const std::string link = folder + "wlprev.htm";
  // Clears a link left by an earlier run, because symlink fails if the name already exists.
  std::remove(link.c_str());
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  // The writer must refuse a path that is a link, and the target must keep its content.
  EXPECT_FALSE(WritePreviewFile(link, header, blocks));
  EXPECT_EQ(ReadFile(victim), "keep");
  std::remove(link.c_str());
  std::remove(victim.c_str());
}

TEST(WritePreviewFile, BlocksOfLengthZeroLeaveAnEmptyFileAndReportNothingWritten) {
  const std::string path = PreviewFolder() + "wlprev.txt";
  // Three default-constructed blocks hold no bytes. The test expects the file to be created empty
  // while the call returns false.
  ContentBlocks blocks(3);
  EXPECT_FALSE(WritePreviewFile(path, "HTTP/1.1 200 OK\r\n\r\n", blocks));
  EXPECT_EQ(ReadFile(path), "");
}

}  // namespace
}  // namespace wirelens
