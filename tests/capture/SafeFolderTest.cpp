// Folders reached one name at a time: links of this user (or root) are
// followed and leave no trace in the path, a link of another user stops the walk.
#include "capture/SafeFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../support/TempFolder.h"

namespace wirelens {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

constexpr uid_t kOtherUser = 65534;  // nobody

class SafeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every path below hangs off this folder, so SetUp stops if it can't be made.
    ASSERT_TRUE(m_temp.Make("wirelens-safe-path-"));
    // Resolving the temp path leaves m_root free of links, so expected paths can be built and
    // compared as plain strings.
    m_root = fs::canonical(m_temp.Path()).string();
    fs::create_directories(m_root + "/real/inner");
    std::ofstream(m_root + "/real/inner/file.pem") << "PEM\n";
    std::ofstream(m_root + "/plain-file") << "x";
    fs::create_directory_symlink(m_root + "/real", m_root + "/absolute-link");
    fs::create_directory_symlink("real/inner", m_root + "/relative-link");
    // A relative target is read from the link's own folder, so this one leads from real back to
    // real.
    fs::create_directory_symlink("../real", m_root + "/real/up-link");
  }
  // A link to real that another user owns: only root can make one.
  bool MakeForeignLink(const std::string& path) {
    fs::create_directory_symlink(m_root + "/real", path);
    // lchown changes the link, not its target. Giving a file to another user needs root, and a
    // false return becomes a skip.
    return lchown(path.c_str(), kOtherUser, kOtherUser) == 0;
  }

  TempFolder m_temp;
  std::string m_root;
};

TEST_F(SafeFolderTest, OwnLinksAreFollowedToAPathWithoutLinks) {
  struct Case {
    std::string path;
    std::string real;  // relative to the root
  } cases[] = {
      {"/real/inner", "/real/inner"},
      {"/absolute-link/inner", "/real/inner"},
      {"/relative-link", "/real/inner"},
      {"/real/up-link/inner/../inner/./", "/real/inner"},
      {"//real///inner", "/real/inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    CSafeFolder folder = OpenSafeFolder(m_root + c.path, false, error);
    ASSERT_GE(folder.fd, 0) << error;
    EXPECT_EQ(folder.path, m_root + c.real);
    struct stat st {};
    // Looking up the file through the descriptor shows the fd is open on the resolved folder, not
    // only that the string matches.
    EXPECT_EQ(fstatat(folder.fd, "file.pem", &st, 0), 0);
    close(folder.fd);
  }
}

TEST_F(SafeFolderTest, MissingFoldersAreToldOrMadePrivate) {
  std::string error;
  CSafeFolder missing = OpenSafeFolder(m_root + "/absolute-link/new/deeper", false, error);
  EXPECT_EQ(missing.fd, -1);
  EXPECT_TRUE(missing.missing);
  // A missing folder still reports where it would be: the resolved part with the unwalked names
  // appended.
  EXPECT_EQ(missing.path, m_root + "/real/new/deeper");

  CSafeFolder made = OpenSafeFolder(m_root + "/absolute-link/new/deeper", true, error);
  ASSERT_GE(made.fd, 0) << error;
  close(made.fd);
  EXPECT_EQ(made.path, m_root + "/real/new/deeper");
  for (const char* folder : {"/real/new", "/real/new/deeper"})
    EXPECT_EQ(fs::status(m_root + folder).permissions() & fs::perms::mask, fs::perms::owner_all) << folder;

  CSafeFolder file = OpenSafeFolder(m_root + "/plain-file/below", true, error);
  EXPECT_EQ(file.fd, -1);
  EXPECT_FALSE(file.missing);
  // A plain file in the way is an error with missing false, unlike a name that isn't there yet.
  EXPECT_EQ(error, m_root + "/plain-file is not a folder");
}

TEST_F(SafeFolderTest, ALinkOfAnotherUserOnTheWayIsRefused) {
  if (!MakeForeignLink(m_root + "/shared-link")) GTEST_SKIP() << "only root can make a link of another user";
  std::string error, bytes;
  // The second path reaches the link only through up-link and .., so every link met on the walk is
  // checked.
  for (const std::string& path : {m_root + "/shared-link/inner", m_root + "/real/up-link/../shared-link"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(OpenSafeFolder(path, true, error).fd, -1);
    EXPECT_EQ(error, m_root + "/shared-link is a symbolic link of another user: refused");
  }
  EXPECT_FALSE(ReadSafeFile(m_root + "/shared-link/inner/file.pem", 1024, bytes, error));
  EXPECT_NE(error.find("symbolic link of another user"), std::string::npos) << error;
  EXPECT_TRUE(ReadSafeFile(m_root + "/absolute-link/inner/file.pem", 1024, bytes, error)) << error;
  EXPECT_EQ(bytes, "PEM\n");
}

}  // namespace
}  // namespace wirelens
