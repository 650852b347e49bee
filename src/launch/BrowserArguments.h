// Chromium and Chrome take neither a CA bundle (they read NSS) nor, under a
// desktop with proxy settings, the proxy variables: a launched one is told
// on its command line.
#pragma once

#include <string>
#include <vector>

#include "launch/LaunchEnvironment.h"

namespace wirelens {

// Whether program (a name or a path) starts Chromium or Chrome.
bool IsChromium(const std::string& program);
// settings.argv, for Chromium with the proxy (loopback origins included), the
// authority's pin and the profile folder when given, placed before the
// user's own arguments so that those win.
std::vector<std::string> LaunchArguments(const LaunchSettings& settings);
// Whether a browser already runs on the profile argv would use: it would take
// the new window and ignore our arguments, so the launch needs a profile of
// its own. env gives XDG_CONFIG_HOME and HOME.
bool BrowserProfileInUse(const std::vector<std::string>& argv, const std::vector<std::string>& env);

}  // namespace wirelens
