/*
 * Builds the wget settings file for a launched program. It reads the user's own settings from
 * $WGETRC or else $HOME/.wgetrc, appends proxy and CA bundle lines after them so they take effect,
 * and writes the result with mode 0600 into the given folder under a name derived from the proxy
 * and the bundle.
 */
#include "trust/WgetSettings.h"

#include "launch/LaunchEnvironment.h"
#include "trust/LaunchFolder.h"
#include "capture/WholeFile.h"

namespace wirelens {

std::string WgetSettingsText(const std::string& userSettings, const std::string& proxyUrl,
                             const std::string& caBundle) {
  std::string text = userSettings;
  // A last line without its newline would run into the added comment line; empty settings get no
  // blank line first, so "a = 1" becomes "a = 1\n".
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "# Added for a program started by wirelens: its proxy and the bundle that trusts it.\n";
  text += "use_proxy = on\nhttp_proxy = " + proxyUrl + "\nhttps_proxy = " + proxyUrl + "\n";
  text += "ca_certificate = " + caBundle + "\n";
  return text;
}

std::string UserWgetSettingsPath(const std::vector<std::string>& env) {
  std::string path = EnvironmentValue(env, "WGETRC");
  if (!path.empty()) return path;
  const std::string home = EnvironmentValue(env, "HOME");
  return home.empty() ? std::string() : home + "/.wgetrc";
}

bool PrepareWgetSettings(const std::string& folder, const std::string& proxyUrl, const std::string& caBundle,
                         const std::vector<std::string>& env, std::string& path, std::string& error) {
  std::string user;
  const std::string userPath = UserWgetSettingsPath(env);
  // The result is ignored, so an unreadable or missing file never stops the launch.
  if (!userPath.empty()) ReadWholeFile(userPath, user);  // none is fine
  // The name is derived from the proxy and the bundle joined by a newline, so each pair gets a
  // file of its own.
  path = folder + "/" + LaunchFileName("wgetrc-", proxyUrl + "\n" + caBundle, "");
  return ReplaceWholeFile(path, WgetSettingsText(user, proxyUrl, caBundle), 0600, error);
}

}  // namespace wirelens
