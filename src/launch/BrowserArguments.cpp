/*
 * Builds a Chromium or Chrome command line that routes traffic through the proxy, and checks
 * whether the profile it would use is held by a running browser. ConfigName decides both whether a
 * program counts as Chromium and which folder under the configuration home holds its default
 * profile. ProfileFolder locates that profile, and LockHeld reads its SingletonLock link.
 */
#include "launch/BrowserArguments.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace wirelens {
namespace {

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
std::string BaseName(const std::string& program) { return program.substr(program.rfind('/') + 1); }

// The folder under the configuration home each one keeps its profiles in.
std::string ConfigName(const std::string& program) {
  const std::string name = BaseName(program);
  if (name == "chromium" || name == "chromium-browser") return "chromium";
  if (name == "google-chrome" || name == "google-chrome-stable" || name == "chrome") return "google-chrome";
  if (name == "google-chrome-beta" || name == "google-chrome-unstable") return name;
  return {};
}


std::string ProfileFolder(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  static const std::string kFlag = "--user-data-dir=";
  // The first --user-data-dir= argument names the profile outright and skips the environment.
  for (const std::string& arg : argv)
    if (arg.compare(0, kFlag.size(), kFlag) == 0) return arg.substr(kFlag.size());
  std::string config = EnvironmentValue(env, "XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME/.config.
  if (config.empty() || config[0] != '/') {
    const std::string home = EnvironmentValue(env, "HOME");
    if (home.empty()) return {};
    config = home + "/.config";
  }
  // This is only reached after IsChromium, so ConfigName is never empty here.
  return config + "/" + ConfigName(argv.front());
}

// The lock is a link to "HOST-PID" of the browser holding the profile; one
// left by a browser that died does not count.
bool LockHeld(const std::string& lock) {
  char target[PATH_MAX];
  // readlink does not end its text with a NUL; n gives the length.
  const ssize_t n = ::readlink(lock.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string text(target, static_cast<std::size_t>(n));
  const std::size_t dash = text.rfind('-');
  char host[HOST_NAME_MAX + 1] = {};
  ::gethostname(host, sizeof host - 1);
  if (dash == std::string::npos || text.substr(0, dash) != host) return true;  // another host's: cannot tell
  const long pid = std::strtol(text.c_str() + dash + 1, nullptr, 10);
  // Signal 0 only tests whether the process exists; EPERM means it exists but belongs to another
  // user, so the lock still counts as held.
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

bool IsChromium(const std::string& program) { return !ConfigName(program).empty(); }

std::vector<std::string> LaunchArguments(const LaunchSettings& settings) {
  const std::vector<std::string>& argv = settings.argv;
  if (argv.empty() || !IsChromium(argv.front())) return argv;
  // "<-loopback>" removes Chromium's built-in bypass for loopback hosts, so requests to them go
  // through the proxy too.
  std::vector<std::string> out{argv.front(), "--proxy-server=" + settings.proxyUrl,
                               "--proxy-bypass-list=<-loopback>"};
  if (!settings.publicKeyPin.empty()) out.push_back("--ignore-certificate-errors-spki-list=" + settings.publicKeyPin);
  if (!settings.browserProfile.empty()) out.push_back("--user-data-dir=" + settings.browserProfile);
  out.insert(out.end(), argv.begin() + 1, argv.end());
  return out;
}

bool BrowserProfileInUse(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  if (argv.empty() || !IsChromium(argv.front())) return false;
  const std::string folder = ProfileFolder(argv, env);
  return !folder.empty() && LockHeld(folder + "/SingletonLock");
}

}  // namespace wirelens
