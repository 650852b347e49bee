#include "trust/LaunchBundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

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

bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  text = out.str();
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Written beside the target and renamed over it: a program starting meanwhile
// reads the old bundle or the new one, never half of one.
bool ReplaceFile(const fs::path& target, const std::string& text, std::string& error) {
  std::string temp = target.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot write beside " + target.string() + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  error = "cannot write " + target.string() + ": " + std::strerror(errno);
  ::unlink(temp.c_str());
  return false;
}

}  // namespace

bool PrepareLaunchBundle(const std::string& certificatePath, const std::string& systemRoots,
                         std::string& bundlePath, std::string& error) {
  const fs::path bundle = fs::path(certificatePath).parent_path() / "bundle.pem";
  bundlePath = bundle.string();
  std::string ours, roots;
  if (!ReadWhole(certificatePath, ours)) {
    error = "cannot read the certificate " + certificatePath;
    return false;
  }
  std::error_code ec;
  bool haveRoots = !systemRoots.empty() && fs::exists(systemRoots, ec);
  if (fs::exists(bundle, ec) && NewerThan(bundle, certificatePath) && (!haveRoots || NewerThan(bundle, systemRoots)))
    return true;
  if (haveRoots && !ReadWhole(systemRoots, roots)) {
    error = "cannot read the system roots " + systemRoots;
    return false;
  }
  if (!roots.empty() && roots.back() != '\n') roots += '\n';
  return ReplaceFile(bundle, roots + ours, error);
}

}  // namespace wirelens
