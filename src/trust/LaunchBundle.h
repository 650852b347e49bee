// The CA bundle a launched program is pointed at: the system's roots plus the
// user's authority, so both real origins and intercepted ones verify.
#pragma once

#include <string>

namespace wirelens {

constexpr const char* kSystemRootsFile = "/etc/ssl/certs/ca-certificates.crt";

// Writes the bundle of the authority whose certificate is certificatePath into
// folder (LaunchFolder: the authority's own folder may be read-only to us),
// one per authority, mode 0644, replaced atomically, unless it is already
// newer than both inputs. systemRoots may be missing. False with error set.
bool PrepareLaunchBundle(const std::string& certificatePath, const std::string& systemRoots,
                         const std::string& folder, std::string& bundlePath, std::string& error);

}  // namespace wirelens
