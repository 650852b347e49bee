/*
 * Checks how a CA bundle for launched programs is built and where it is kept. PrepareLaunchBundle
 * joins the system roots file and one authority certificate into a bundle inside a launch folder,
 * and reports the bundle's path or an error. LaunchFolderFor and LaunchFolder choose that folder
 * from runtime, cache and home locations, and LaunchFolder also makes it private. Each fixture
 * test gets a fresh temporary tree holding a certificate, a roots file and a launch folder. The
 * rebuild test works by moving file times rather than by waiting.
 */
#include "trust/LaunchBundle.h"
#include "trust/LaunchFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TrustTestSupport.h"

namespace wirelens {
namespace {

using testing::CTempFolder;
using testing::ReadText;
using testing::WriteText;
namespace fs = std::filesystem;

class LaunchBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // WriteText creates any missing parent folders, so the ca and etc folders come into being
    // here.
    fs::create_directories(folder);
    WriteText(cert, "OURS\n");
    // The roots file has no final line end, so the expected "ROOT B\nOURS" shows that a line end
    // is added before our certificate.
    WriteText(roots, "ROOT A\nROOT B");  // no final line end
  }
  // Sets the modification time the given number of seconds in the past, so tests can order files
  // by age without sleeping.
  void Age(const std::string& path, int seconds) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  }
  CTempFolder tmp;
  std::string cert = tmp / "ca/ca.pem";
  std::string roots = tmp / "etc/ca-certificates.crt";
  std::string folder = tmp / "run";
  std::string bundle, error;
};

// Counts every entry in the folder, files and subfolders alike, to show that nothing extra was
// written.
std::size_t Entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The authority's folder is only read: it may be another user's or read-only.
TEST_F(LaunchBundleTest, HoldsTheSystemRootsThenOursInTheLaunchFolderReadableByAll) {
  ASSERT_TRUE(PrepareLaunchBundle(cert, roots, folder, bundle, error)) << error;
  EXPECT_EQ(fs::path(bundle).parent_path(), fs::path(folder));
  // The system roots come first and our certificate last.
  EXPECT_EQ(ReadText(bundle), "ROOT A\nROOT B\nOURS\n");
  struct stat st {};
  ASSERT_EQ(::stat(bundle.c_str(), &st), 0);
  // The bundle must be readable by every user but writable only by its owner.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // The certificate's own folder still holds only ca.pem, so the bundle was not written beside it.
  EXPECT_EQ(Entries(tmp / "ca"), 1u) << "nothing is written beside the certificate";
  EXPECT_EQ(Entries(folder), 1u) << "no leftovers";
}

TEST_F(LaunchBundleTest, EachAuthorityHasABundleOfItsOwn) {
  const std::string other = tmp / "other/ca.pem";
  WriteText(other, "OTHER\n");
  std::string otherBundle;
  ASSERT_TRUE(PrepareLaunchBundle(cert, roots, folder, bundle, error)) << error;
  ASSERT_TRUE(PrepareLaunchBundle(other, roots, folder, otherBundle, error)) << error;
  // Each certificate gets a different bundle path, so two authorities sharing one launch folder
  // never overwrite each other.
  EXPECT_NE(bundle, otherBundle);
  EXPECT_EQ(ReadText(bundle), "ROOT A\nROOT B\nOURS\n");
  EXPECT_EQ(ReadText(otherBundle), "ROOT A\nROOT B\nOTHER\n");
}

// The certificate is read without following another user's link: one in a
// shared folder could be pointed at another authority for launched programs.
TEST_F(LaunchBundleTest, RefusesACertificateReachedThroughALinkOfAnotherUser) {
  const std::string shared = tmp / "shared";
  // The link belongs to the user running the test, so this first call follows it.
  std::filesystem::create_directory_symlink(tmp / "ca", shared);
  ASSERT_TRUE(PrepareLaunchBundle(shared + "/ca.pem", roots, folder, bundle, error)) << error;  // ours: followed
  // Removed so that the later exists check shows the refused call made no new bundle.
  fs::remove(bundle);
  // Gives the link itself, not its target, another owner. Without the rights to do that, the
  // refusal cannot be shown.
  if (::lchown(shared.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "only root can make a link of another user";
  EXPECT_FALSE(PrepareLaunchBundle(shared + "/ca.pem", roots, folder, bundle, error));
  // The error names the link's path as the user gave it.
  EXPECT_NE(error.find(shared + " is a symbolic link of another user"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(bundle));
}

TEST(LaunchFolderTest, TheRuntimeFolderFirstThenTheCache) {
  // An absolute runtime folder wins over the cache and home arguments.
  EXPECT_EQ(LaunchFolderFor("/run/user/7", "/c", "/h"), "/run/user/7/wirelens");
  // Without a runtime folder, the cache folder is used.
  EXPECT_EQ(LaunchFolderFor(nullptr, "/c", "/h"), "/c/wirelens");
  // A relative runtime folder and an empty cache are both passed over, falling back to .cache
  // under home.
  EXPECT_EQ(LaunchFolderFor("relative", "", "/h"), "/h/.cache/wirelens");
  // With nothing given there is no folder, which shows as an empty string.
  EXPECT_EQ(LaunchFolderFor(nullptr, nullptr, nullptr), "");
}

TEST(LaunchFolderTest, IsMadePrivateAndRefusedWhenOthersCanReachIt) {
  CTempFolder tmp;
  const std::string runtime = tmp / "run";
  // The value is copied into kept at once, because setenv may invalidate the pointer that getenv
  // returned.
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  const std::string kept = before ? before : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::string error;
  // LaunchFolder reads XDG_RUNTIME_DIR, creates the wirelens folder under it and returns its path.
  const std::string folder = LaunchFolder(error);
  EXPECT_EQ(folder, runtime + "/wirelens") << error;
  struct stat st {};
  // lstat checks the folder itself, not a link's target.
  EXPECT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(LaunchFolder(error), "");
  EXPECT_NE(error.find("chmod 700 " + folder), std::string::npos) << error;
  // This runs even when an EXPECT above failed, since EXPECT does not return, so the environment
  // is always put back.
  if (before) ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(LaunchBundleTest, IsRebuiltOnlyWhenAnInputIsNewer) {
  // Both inputs are made 100 seconds old, so the bundle written next is newer than both.
  Age(cert, 100);
  Age(roots, 100);
  ASSERT_TRUE(PrepareLaunchBundle(cert, roots, folder, bundle, error)) << error;
  // The marker content shows whether the next call rewrote the bundle.
  WriteText(bundle, "KEPT");  // fresher than both inputs
  ASSERT_TRUE(PrepareLaunchBundle(cert, roots, folder, bundle, error)) << error;
  EXPECT_EQ(ReadText(bundle), "KEPT");

  // Each input is touched in turn. The bundle, aged 50 seconds, is still newer than the untouched
  // input at 100 seconds but older than the touched one. The inputs are then aged again so the
  // next round starts from the same order.
  for (const std::string& input : {cert, roots}) {
    Age(bundle, 50);
    WriteText(input, ReadText(input));  // touched: newer than the bundle
    ASSERT_TRUE(PrepareLaunchBundle(cert, roots, folder, bundle, error)) << error;
    EXPECT_EQ(ReadText(bundle), "ROOT A\nROOT B\nOURS\n") << input;
    WriteText(bundle, "KEPT");
    Age(cert, 100);
    Age(roots, 100);
  }
}

TEST_F(LaunchBundleTest, WithoutSystemRootsHoldsOursAloneAndWithoutOursFails) {
  // A missing roots file is not an error; the bundle holds our certificate alone.
  ASSERT_TRUE(PrepareLaunchBundle(cert, tmp / "none.crt", folder, bundle, error)) << error;
  EXPECT_EQ(ReadText(bundle), "OURS\n");
  // A missing certificate fails, and the error names the missing file.
  EXPECT_FALSE(PrepareLaunchBundle(tmp / "missing.pem", roots, folder, bundle, error));
  EXPECT_NE(error.find("missing.pem"), std::string::npos);
}

}  // namespace
}  // namespace wirelens
