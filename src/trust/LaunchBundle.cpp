#include "trust/LaunchBundle.h"

#include <filesystem>

#include "capture/SafeFolder.h"
#include "capture/WholeFile.h"
#include "trust/LaunchFolder.h"

namespace wirelens {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxCertificateBytes = 64 * 1024;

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
  // Read without following links of other users: one on the way could give
  // launched programs another authority to trust.
  if (!ReadSafeFile(certificatePath, kMaxCertificateBytes, ours, error)) {
    error = "cannot read the certificate: " + error;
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
