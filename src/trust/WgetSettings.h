// wget's settings for a launched program: wget is built with GnuTLS, which
// reads no SSL_CERT_FILE, so it gets a WGETRC of its own that names the
// bundle and the proxy.
#pragma once

#include <string>
#include <vector>

namespace wirelens {

// The user's settings (kept: WGETRC replaces ~/.wgetrc) with ours after them,
// where they win.
std::string WgetSettingsText(const std::string& userSettings, const std::string& proxyUrl,
                             const std::string& caBundle);
// The user's settings file in env: $WGETRC, else $HOME/.wgetrc; empty when none.
std::string UserWgetSettingsPath(const std::vector<std::string>& env);
// Writes the settings into folder (0600: the user's may hold passwords), one
// file per proxy and bundle, replaced atomically; path is where. False with
// error set.
bool PrepareWgetSettings(const std::string& folder, const std::string& proxyUrl, const std::string& caBundle,
                         const std::vector<std::string>& env, std::string& path, std::string& error);

}  // namespace wirelens
