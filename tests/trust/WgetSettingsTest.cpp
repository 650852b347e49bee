/*
 * Checks how wget is pointed at the proxy and the bundle. WgetSettingsText copies the user's
 * settings and adds proxy and CA lines after them. UserWgetSettingsPath finds the user's file from
 * an environment list, preferring WGETRC over HOME. PrepareWgetSettings reads that file, writes
 * the combined text to a private file named after the proxy, and returns its path.
 */
#include "trust/WgetSettings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TrustTestSupport.h"

namespace wirelens {
namespace {

using testing::CTempFolder;
using testing::ReadText;
using testing::WriteText;

TEST(WgetSettings, KeepTheUsersSettingsAndAddTheProxyAndTheBundleAfterThem) {
  const std::string text = WgetSettingsText("tries = 3\nhttps_proxy = http://corp:1", "http://127.0.0.1:4321",
                                            "/run/wl/bundle-1.pem");
  // The user's text comes first, with a line end added after its last line.
  EXPECT_EQ(text.rfind("tries = 3\nhttps_proxy = http://corp:1\n", 0), 0u) << text;
  for (const char* line : {"\nuse_proxy = on\n", "\nhttp_proxy = http://127.0.0.1:4321\n",
                           "\nhttps_proxy = http://127.0.0.1:4321\n", "\nca_certificate = /run/wl/bundle-1.pem\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Our https_proxy line comes after the user's, so it is the later line for the same setting.
  EXPECT_GT(text.rfind("https_proxy = http://127.0.0.1"), text.find("https_proxy = http://corp")) << "ours win";
}

TEST(WgetSettings, TheUsersFileIsWgetrcElseTheOneInHome) {
  // WGETRC wins over HOME.
  EXPECT_EQ(UserWgetSettingsPath({"HOME=/h", "WGETRC=/etc/mine"}), "/etc/mine");
  EXPECT_EQ(UserWgetSettingsPath({"HOME=/h"}), "/h/.wgetrc");
  // With neither variable set there is no file, shown as an empty path.
  EXPECT_EQ(UserWgetSettingsPath({}), "");
}

TEST(WgetSettings, AreWrittenPrivateOnePerProxy) {
  CTempFolder tmp;
  WriteText(tmp / "home/.wgetrc", "user = me\npassword = secret\n");
  const std::vector<std::string> env = {"HOME=" + (tmp / "home")};
  std::string first, second, again, error;
  ASSERT_TRUE(PrepareWgetSettings(tmp.Path(), "http://127.0.0.1:1", "/b.pem", env, first, error)) << error;
  ASSERT_TRUE(PrepareWgetSettings(tmp.Path(), "http://127.0.0.1:2", "/b.pem", env, second, error)) << error;
  ASSERT_TRUE(PrepareWgetSettings(tmp.Path(), "http://127.0.0.1:1", "/b.pem", env, again, error)) << error;
  // Different proxies give different files, and the same proxy gives the same path again.
  EXPECT_NE(first, second);
  EXPECT_EQ(first, again);
  // The file holds the user's settings read from HOME, joined exactly as WgetSettingsText does.
  EXPECT_EQ(ReadText(first), WgetSettingsText("user = me\npassword = secret\n", "http://127.0.0.1:1", "/b.pem"));
  struct stat st {};
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  // Only the owner may read the file, since it copies the user's settings.
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "the user's settings may hold passwords";
}

}  // namespace
}  // namespace wirelens
