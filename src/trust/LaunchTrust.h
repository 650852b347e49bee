// What a launched program needs beyond the proxy's address: with HTTPS read,
// the authority's certificate, the bundle and wget's settings (in the user's
// launch folder), and Chromium's pin; for Chromium, a profile of its own
// when a running browser holds the user's.
#pragma once

#include <string>

#include "capture/CaptureLibrary.h"
#include "launch/LaunchEnvironment.h"

namespace wirelens {

// settings.argv and proxyUrl are set; fills the rest. False with error set.
bool PrepareLaunchTrust(CCaptureLibrary& library, bool interceptTls, LaunchSettings& settings, std::string& error);

}  // namespace wirelens
