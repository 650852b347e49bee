#include "trust/LaunchBundle.h"

#include <filesystem>

#include "trust/LaunchFolder.h"
#include "capture/WholeFile.h"

namespace wirelens {
namespace {

namespace fs = std::filesystem;

bool NewerThan(const fs::path& target, const fs::path& source) {
  std::error_code ec;
  if (!fs::exists(source, ec)) return true;
  auto sourceTime = fs::last_write_time(source, ec);
  if (ec) return false;
  auto targetTime = fs::last_write_time(target, ec);
  return !ec && targetTime > sourceTime;
}

}  // namespace

bool PrepareLaunchBundle(const std::string& certificatePath, const std::string& systemRoots,
                         const std::string& folder, std::string& bundlePath, std::string& error) {
  const fs::path bundle = fs::path(folder) / LaunchFileName("bundle-", certificatePath, ".pem");
  bundlePath = bundle.string();
  std::string ours, roots;
  if (!ReadWholeFile(certificatePath, ours)) {
    error = "cannot read the certificate " + certificatePath;
    return false;
  }
  std::error_code ec;
  bool haveRoots = !systemRoots.empty() && fs::exists(systemRoots, ec);
  if (fs::exists(bundle, ec) && NewerThan(bundle, certificatePath) && (!haveRoots || NewerThan(bundle, systemRoots)))
    return true;
  if (haveRoots && !ReadWholeFile(systemRoots, roots)) {
    error = "cannot read the system roots " + systemRoots;
    return false;
  }
  if (!roots.empty() && roots.back() != '\n') roots += '\n';
  return ReplaceWholeFile(bundlePath, roots + ours, 0644, error);
}

}  // namespace wirelens
