#include "content/PrivateTempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace wirelens {
namespace {

std::string TempRoot() {
  const char* dir = std::getenv("TMPDIR");
  std::string root = dir && *dir ? dir : "/tmp";
  if (root.back() != '/') root += '/';
  return root;
}

// lstat, not stat: a link planted under our name does not count as ours.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::string PrivateTempFolder() {
  const std::string folder = TempRoot() + "wirelens-" + std::to_string(geteuid());
  if ((mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) && IsPrivateFolder(folder)) return folder + '/';
  // Someone else holds the usual name: one folder of our own for this run.
  static std::mutex mutex;
  static std::string run;
  std::lock_guard lock(mutex);
  if (run.empty() || !IsPrivateFolder(run.substr(0, run.size() - 1))) {
    std::string path = TempRoot() + "wirelens-XXXXXX";
    run = mkdtemp(path.data()) ? path + '/' : std::string();
  }
  return run;
}

}  // namespace wirelens
