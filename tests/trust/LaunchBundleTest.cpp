#include "trust/LaunchBundle.h"

#include <sys/stat.h>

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
    WriteText(cert, "OURS\n");
    WriteText(roots, "ROOT A\nROOT B");  // no final line end
  }
  void Age(const std::string& path, int seconds) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  }
  CTempFolder tmp;
  std::string cert = tmp / "ca/ca.pem";
  std::string roots = tmp / "etc/ca-certificates.crt";
  std::string bundle, error;
};

TEST_F(LaunchBundleTest, HoldsTheSystemRootsThenOursBesideTheCertificateReadableByAll) {
  ASSERT_TRUE(PrepareLaunchBundle(cert, roots, bundle, error)) << error;
  EXPECT_EQ(bundle, tmp / "ca/bundle.pem");
  EXPECT_EQ(ReadText(bundle), "ROOT A\nROOT B\nOURS\n");
  struct stat st {};
  ASSERT_EQ(::stat(bundle.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "ca"), fs::directory_iterator()), 2);  // no leftovers
}

TEST_F(LaunchBundleTest, IsRebuiltOnlyWhenAnInputIsNewer) {
  Age(cert, 100);
  Age(roots, 100);
  ASSERT_TRUE(PrepareLaunchBundle(cert, roots, bundle, error)) << error;
  WriteText(bundle, "KEPT");  // fresher than both inputs
  ASSERT_TRUE(PrepareLaunchBundle(cert, roots, bundle, error)) << error;
  EXPECT_EQ(ReadText(bundle), "KEPT");

  for (const std::string& input : {cert, roots}) {
    Age(bundle, 50);
    WriteText(input, ReadText(input));  // touched: newer than the bundle
    ASSERT_TRUE(PrepareLaunchBundle(cert, roots, bundle, error)) << error;
    EXPECT_EQ(ReadText(bundle), "ROOT A\nROOT B\nOURS\n") << input;
    WriteText(bundle, "KEPT");
    Age(cert, 100);
    Age(roots, 100);
  }
}

TEST_F(LaunchBundleTest, WithoutSystemRootsHoldsOursAloneAndWithoutOursFails) {
  ASSERT_TRUE(PrepareLaunchBundle(cert, tmp / "none.crt", bundle, error)) << error;
  EXPECT_EQ(ReadText(bundle), "OURS\n");
  EXPECT_FALSE(PrepareLaunchBundle(tmp / "missing.pem", roots, bundle, error));
  EXPECT_NE(error.find("missing.pem"), std::string::npos);
}

}  // namespace
}  // namespace wirelens
