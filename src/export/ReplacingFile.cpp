#include "export/ReplacingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace wirelens {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBuffer = 256 * 1024;

// Where a new file for path is written before it takes path's place: hidden, in the same folder.
std::string SiblingTemplate(const std::string& path) {
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  return (folder / name).string();
}

// Flushes the written file to the disk and closes it; false when any of it failed.
bool Store(std::FILE* file) {
  bool ok = std::fflush(file) == 0 && !std::ferror(file) && ::fsync(::fileno(file)) == 0;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

CReplacingFile::~CReplacingFile() { Abandon(); }

bool CReplacingFile::Open(const std::string& path) {
  Abandon();
  m_path = path;
  m_temp = SiblingTemplate(path);
  // mkostemp creates the file exclusively, mode 0600.
  const int fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
  if (fd < 0) {
    m_temp.clear();
    return false;
  }
  m_file = ::fdopen(fd, "wb");
  if (!m_file) {
    const int error = errno;
    ::close(fd);
    Abandon();
    errno = error;
    return false;
  }
  std::setvbuf(m_file, nullptr, _IOFBF, kFileBuffer);
  m_sink = CFileSink(m_file);
  return true;
}

bool CReplacingFile::Commit() {
  if (!m_file) return false;
  std::FILE* file = m_file;
  m_file = nullptr;
  if (Store(file) && std::rename(m_temp.c_str(), m_path.c_str()) == 0) {
    m_temp.clear();
    return true;
  }
  const int error = errno;
  Abandon();
  errno = error;
  return false;
}

void CReplacingFile::Abandon() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
  m_temp.clear();
}

}  // namespace wirelens
