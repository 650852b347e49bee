// The user's folder for the files a launched program reads (the CA bundle,
// wget's settings), apart from the authority's folder, which may be read-only
// to us: $XDG_RUNTIME_DIR/wirelens, else $XDG_CACHE_HOME/wirelens, else
// ~/.cache/wirelens.
#pragma once

#include <string>

namespace wirelens {

// The choice for these variables (null or relative ones do not count); empty
// when there is none.
std::string LaunchFolderFor(const char* runtimeDir, const char* cacheHome, const char* home);
// The folder for this process's environment, made 0700 when missing. Empty,
// with error set, when it cannot be made or is not the user's, closed to
// others (whoever can write there could swap the bundle).
std::string LaunchFolder(std::string& error);
// prefix + a hash of key (FNV-1a, 16 hex digits) + suffix: files of different
// authorities or proxies get names of their own in the shared folder.
std::string LaunchFileName(const std::string& prefix, const std::string& key, const std::string& suffix);

}  // namespace wirelens
