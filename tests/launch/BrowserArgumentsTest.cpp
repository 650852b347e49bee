/*
 * Checks how launch settings become a browser command line, and when a browser profile counts as
 * held. LaunchArguments recognises Chromium and Chrome program names, bare or by path. It puts the
 * proxy, the loopback bypass, the key pin and the profile directory right after the program name,
 * and passes any other program's arguments untouched. BrowserProfileInUse reads the profile's
 * SingletonLock link, made of a host name and a process id, and needs that process alive on this
 * host.
 */
#include "launch/BrowserArguments.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include <gtest/gtest.h>

namespace wirelens {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(LaunchArguments, ChromiumIsToldTheProxyThePinAndTheProfileBeforeTheUsersArguments) {
  LaunchSettings settings;
  settings.proxyUrl = "http://127.0.0.1:4321";
  settings.publicKeyPin = "abc+/=";
  settings.browserProfile = "/run/wl/chromium-profile";
  const Args ours = {"--proxy-server=http://127.0.0.1:4321", "--proxy-bypass-list=<-loopback>",
                     "--ignore-certificate-errors-spki-list=abc+/=", "--user-data-dir=/run/wl/chromium-profile"};
  for (const char* program : {"chromium", "/usr/bin/chromium", "chromium-browser", "google-chrome",
                              "/opt/google/chrome/google-chrome-stable", "google-chrome-beta"}) {
    settings.argv = {program, "--headless", "http://example.test/"};
    Args expected = {program};
    expected.insert(expected.end(), ours.begin(), ours.end());
    expected.insert(expected.end(), {"--headless", "http://example.test/"});
    EXPECT_EQ(LaunchArguments(settings), expected) << program;
  }
  settings.argv = {"chromium"};
  settings.publicKeyPin.clear();  // not intercepting
  settings.browserProfile.clear();
  // With the pin and profile empty, only the two proxy flags are added.
  EXPECT_EQ(LaunchArguments(settings), Args({"chromium", ours[0], ours[1]}));
}

TEST(LaunchArguments, OtherProgramsAreStartedAsTyped) {
  LaunchSettings settings;
  settings.proxyUrl = "http://127.0.0.1:4321";
  settings.publicKeyPin = "abc";
  // A wrapper whose name merely starts with chromium, and an empty argv, also pass through
  // unchanged.
  for (const Args& argv : {Args{"curl", "-v"}, Args{"/usr/bin/chromium-wrapper"}, Args{"firefox"}, Args{}}) {
    settings.argv = argv;
    EXPECT_EQ(LaunchArguments(settings), argv);
  }
}

// A running browser holding the profile takes the new window and drops our
// arguments; a lock left by one that died does not count.
TEST(BrowserProfileInUse, OnlyWhenALiveBrowserOfThisHostHoldsTheProfile) {
  // mkdtemp fills in the X's in place, so the pattern has to be a writable array.
  char pattern[] = "/tmp/wl-browser-XXXXXX";
  const fs::path home = ::mkdtemp(pattern);
  const fs::path profile = home / ".config/chromium";
  fs::create_directories(profile);
  // The array starts zeroed and gethostname is given one byte less, so the name stays
  // NUL-terminated even when truncated.
  char host[HOST_NAME_MAX + 1] = {};
  ::gethostname(host, sizeof host - 1);
  const Args env = {"HOME=" + home.string()};
  const Args chromium = {"chromium"};

  EXPECT_FALSE(BrowserProfileInUse(chromium, env)) << "no lock";
  // The lock names this test's own process, which is running.
  fs::create_symlink(std::string(host) + "-" + std::to_string(::getpid()), profile / "SingletonLock");
  EXPECT_TRUE(BrowserProfileInUse(chromium, env));
  EXPECT_FALSE(BrowserProfileInUse({"curl"}, env));
  EXPECT_FALSE(BrowserProfileInUse({"google-chrome"}, env)) << "another browser's profile";
  EXPECT_FALSE(BrowserProfileInUse({"chromium", "--user-data-dir=" + (home / "other").string()}, env));
  // XDG_CONFIG_HOME takes the place of HOME/.config when the chromium profile is looked up.
  EXPECT_TRUE(BrowserProfileInUse({"chromium"}, {"XDG_CONFIG_HOME=" + (home / ".config").string()}));

  fs::remove(profile / "SingletonLock");
  // A process id this large is not running, so the lock counts as stale.
  fs::create_symlink(std::string(host) + "-999999999", profile / "SingletonLock");
  EXPECT_FALSE(BrowserProfileInUse(chromium, env)) << "left by a browser that died";
  fs::remove_all(home);
}

}  // namespace
}  // namespace wirelens
