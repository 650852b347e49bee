/*
 * Keeps a folder that only the effective user owns and can access, for the certificate authority's
 * files. Open makes any missing folders, holds the folder open and checks its owner and mode.
 * Read, Has and Create then work relative to that descriptor and refuse symbolic links. Create
 * writes and syncs a temporary file and renames it into place only when the name is free, and Lock
 * takes an exclusive flock on the folder.
 */
#include "tapline/TlsPrivateFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tapline {
namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

struct CFd {
  int fd;
  ~CFd() {
    if (fd >= 0) close(fd);
  }
};

// Each missing folder of path is made 0700: a new ~/.local/share is as private
// as the key it will hold.
bool MakeFolders(const std::string& path, std::string& error) {
  // Prefixes end at each '/' after the first byte, so "/a/b/c" tries "/a", then "/a/b", then
  // "/a/b/c" once find gives npos.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string prefix = path.substr(0, end);
    struct stat st;
    // EEXIST covers a folder made by someone else between stat and mkdir.
    if (stat(prefix.c_str(), &st) != 0 && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot create " + prefix + ": " + Reason(errno);
      return false;
    }
    if (end == std::string::npos) return true;
  }
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The user's own, with no access for group or others; fix is the chmod mode.
bool CheckPrivate(const struct stat& st, const std::string& path, const char* fix, std::string& error) {
  if (st.st_uid != geteuid()) {
    error = path + " belongs to another user";
    return false;
  }
  // Any group or other bit fails: 0755 & 077 is 055, so the error suggests "chmod 700 path".
  if ((st.st_mode & 077) != 0) {
    error = path + " can be read or changed by other users (mode " + Octal(st.st_mode) + "): chmod " + fix + " " + path;
    return false;
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is treated as failure so the loop cannot spin.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ReadAll(int fd, std::string& bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file that shrank since fstat leaves bytes shorter; one that grew is read only up to its
  // earlier size.
  bytes.resize(got);
  return true;
}

std::string TemporaryName(std::string_view name) {
  static std::atomic<unsigned> counter{0};
  // The process id and a per-process counter keep names apart, giving for example
  // "name.new-1234-0".
  return std::string(name) + ".new-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

CPrivateFolder::~CPrivateFolder() {
  if (m_fd >= 0) close(m_fd);
}

bool CPrivateFolder::Open(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no folder given for the certificate authority";
    return false;
  }
  if (!MakeFolders(path, error)) return false;
  // Later calls use this descriptor with the *at functions, so they act on the folder opened here
  // even if path is renamed or replaced afterwards.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + Reason(errno);
    return false;
  }
  if (m_fd >= 0) close(m_fd);
  m_fd = fd;
  m_path = path;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = "cannot read " + path + ": " + Reason(errno);
    return false;
  }
  return CheckPrivate(st, path, "700", error);
}

bool CPrivateFolder::Lock(std::string& error) const {
  // Blocks until no other holder has the lock, and retries when a signal interrupts the wait.
  while (flock(m_fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error = "cannot lock " + m_path + ": " + Reason(errno);
    return false;
  }
  return true;
}

std::string CPrivateFolder::PathOf(std::string_view name) const {
  return m_path + (m_path.ends_with('/') ? "" : "/") + std::string(name);
}

bool CPrivateFolder::Has(std::string_view name) const {
  struct stat st;
  // Any stat failure, not only a missing name, reads as absent; a symbolic link counts as present.
  return fstatat(m_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool CPrivateFolder::Read(std::string_view name, bool secret, std::size_t maxBytes, std::string& bytes,
                          std::string& error) const {
  std::string path = PathOf(name);
  // Non-blocking, so a FIFO put in its place cannot hang the open.
  CFd file{openat(m_fd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    error = errno == ELOOP ? path + " is a symbolic link; it must be a plain file" : "cannot read " + path + ": " + Reason(errno);
    return false;
  }
  struct stat st;
  // The checks run on the opened descriptor, so the type, owner, mode and size tested belong to
  // the very file that is read.
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + " is not a plain file";
    return false;
  }
  if (secret && !CheckPrivate(st, path, "600", error)) return false;
  if (static_cast<std::size_t>(st.st_size) > maxBytes) {
    error = path + " is too large (" + std::to_string(st.st_size) + " bytes)";
    return false;
  }
  bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
  if (!ReadAll(file.fd, bytes)) {
    error = "cannot read " + path + ": " + Reason(errno);
    return false;
  }
  return true;
}

bool CPrivateFolder::Create(std::string_view name, std::string_view bytes, mode_t mode, std::string& error) const {
  std::string temporary = TemporaryName(name);
  if (!WriteTemporary(temporary, bytes, mode, error)) return false;
  // RENAME_NOREPLACE never overwrites an existing file, and readers see either no file or the
  // whole synced contents.
  if (renameat2(m_fd, temporary.c_str(), m_fd, std::string(name).c_str(), RENAME_NOREPLACE) != 0) {
    error = "cannot create " + PathOf(name) + ": " + Reason(errno);
    unlinkat(m_fd, temporary.c_str(), 0);
    return false;
  }
  // Syncing the folder makes the new name itself durable.
  fsync(m_fd);
  return true;
}

bool CPrivateFolder::WriteTemporary(const std::string& temporary, std::string_view bytes, mode_t mode,
                                    std::string& error) const {
  // O_EXCL fails if a file of that name is already there rather than writing into it.
  CFd file{openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
  if (file.fd < 0) {
    error = "cannot create " + PathOf(temporary) + ": " + Reason(errno);
    return false;
  }
  // The umask may have taken bits away; the mode asked for is the one meant.
  bool written = fchmod(file.fd, mode) == 0 && WriteAll(file.fd, bytes) && fsync(file.fd) == 0;
  if (!written) {
    error = "cannot write " + PathOf(temporary) + ": " + Reason(errno);
    unlinkat(m_fd, temporary.c_str(), 0);
  }
  return written;
}

}  // namespace tapline
