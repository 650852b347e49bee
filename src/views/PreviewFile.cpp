#include "views/PreviewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "http/ContentDecoding.h"
#include "http/ContentType.h"

namespace wirelens {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string TempRoot() {
  const char* dir = std::getenv("TMPDIR");
  std::string root = dir && *dir ? dir : "/tmp";
  if (root.back() != '/') root += '/';
  return root;
}

// A folder others can neither write into nor swap for a link to elsewhere.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

std::string MakeRunFolder() {
  std::string path = TempRoot() + "wirelens-XXXXXX";
  if (!mkdtemp(path.data())) return {};
  return path + '/';
}

}  // namespace

std::string PreviewExtension(std::string_view headerText) {
  std::string ext = ContentTypeToExtension(headerText);
  if (std::size_t plus = ext.find('+'); plus != std::string::npos) ext.resize(plus);
  if (EqualsNoCase(ext, "rss")) ext = "xml";
  return SafeExtension(ext);
}

std::string PreviewFolder() {
  std::string folder = TempRoot() + "wirelens-" + std::to_string(geteuid());
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
    if (IsPrivateFolder(folder)) return folder + '/';
  }
  // Someone else holds the usual name: use a folder of our own for this run.
  static const std::string runFolder = MakeRunFolder();
  return runFolder;
}

bool WritePreviewFile(const std::string& path, std::string_view headerText,
                      const ContentBlocks& blocks) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    return false;
  }
  CFileSink sink(file);
  bool wrote = WriteMessage(headerText, blocks, sink, false, false);
  std::fclose(file);
  return wrote;
}

}  // namespace wirelens
