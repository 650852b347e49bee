#include "trust/LaunchTrust.h"

#include "launch/BrowserArguments.h"
#include "trust/LaunchBundle.h"
#include "trust/LaunchFolder.h"
#include "trust/WgetSettings.h"

namespace wirelens {
namespace {

bool PrepareTrust(CCaptureLibrary& library, const std::string& folder, const std::vector<std::string>& env,
                  LaunchSettings& settings, std::string& error) {
  std::string certificate;
  if (!library.PrepareAuthority(certificate, error) ||
      !PrepareLaunchBundle(certificate, kSystemRootsFile, folder, settings.caBundle, error) ||
      !PrepareWgetSettings(folder, settings.proxyUrl, settings.caBundle, env, settings.wgetSettings, error))
    return false;
  const bool chromium = !settings.argv.empty() && IsChromium(settings.argv.front());
  return !chromium || library.AuthorityPin(settings.publicKeyPin, error);
}

}  // namespace

bool PrepareLaunchTrust(CCaptureLibrary& library, bool interceptTls, LaunchSettings& settings, std::string& error) {
  const std::vector<std::string> env = CurrentEnvironment();
  const bool ownProfile = BrowserProfileInUse(settings.argv, env);
  if (!interceptTls && !ownProfile) return true;
  const std::string folder = LaunchFolder(error);
  if (folder.empty()) return false;
  if (ownProfile) settings.browserProfile = folder + "/chromium-profile";
  return !interceptTls || PrepareTrust(library, folder, env, settings, error);
}

}  // namespace wirelens
