#include "trust/LaunchFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace wirelens {
namespace {

bool Absolute(const char* path) { return path && path[0] == '/'; }

// lstat: a link planted under our name is not our folder.
bool CheckPrivate(const std::string& path, std::string& error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) error = "cannot read " + path + ": " + std::strerror(errno);
  else if (!S_ISDIR(st.st_mode)) error = path + " is not a folder";
  else if (st.st_uid != ::geteuid()) error = path + " belongs to another user";
  else if ((st.st_mode & 077) != 0) error = path + " can be read or changed by other users: chmod 700 " + path;
  return error.empty();
}

}  // namespace

std::string LaunchFolderFor(const char* runtimeDir, const char* cacheHome, const char* home) {
  if (Absolute(runtimeDir)) return std::string(runtimeDir) + "/wirelens";
  if (Absolute(cacheHome)) return std::string(cacheHome) + "/wirelens";
  if (Absolute(home)) return std::string(home) + "/.cache/wirelens";
  return {};
}

std::string LaunchFileName(const std::string& prefix, const std::string& key, const std::string& suffix) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return prefix + hex + suffix;
}

std::string LaunchFolder(std::string& error) {
  const std::string folder =
      LaunchFolderFor(std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
  if (folder.empty()) {
    error = "no folder for the launch files: neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor HOME is set";
    return {};
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + folder + ": " + std::strerror(errno);
    return {};
  }
  return CheckPrivate(folder, error) ? folder : std::string();
}

}  // namespace wirelens
