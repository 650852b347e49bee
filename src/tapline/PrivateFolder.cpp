/*
 * Keeps a folder for secret files behind descriptors. Open checks that an existing folder belongs
 * to the user and is closed to group and others; Read, Has and Create then work on names relative
 * to m_fd. MakeTemporaryBeside builds a new 0700 folder under a unique hidden name in the target's
 * parent. That folder is filled through Create and published by MoveIntoPlace with one rename.
 * While m_strTemporary is set, the destructor's Discard empties and removes it.
 */
#include "tapline/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "capture/SafeFolder.h"
#include "capture/WholeFile.h"

namespace tapline {
namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

// Closes its descriptor on scope exit, so every early return in Read and WriteTemporary releases
// the file.
struct CFd {
  int fd;
  ~CFd() {
    if (fd >= 0) close(fd);
  }
};

std::string Octal(mode_t mode) {
  char text[8];
  // Only the permission, setuid, setgid and sticky bits are shown, as four octal digits: 0750
  // reads "0750".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The user's own, with no access for group or others; fix is the chmod mode.
bool CheckPrivate(const struct stat& st, const std::string& path, const char* fix, std::string& error) {
  if (st.st_uid != geteuid()) {
    error = path + " belongs to another user";
    return false;
  }
  // Any group or other bit fails the check: mode 0750 is refused with the hint "chmod 700".
  if ((st.st_mode & 077) != 0) {
    error = path + " can be read or changed by other users (mode " + Octal(st.st_mode) + "): chmod " + fix + " " + path;
    return false;
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    // A write interrupted by a signal is retried; a write of zero bytes counts as a failure, so
    // the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string TemporaryName(std::string_view name) {
  static std::atomic<unsigned> counter{0};
  // The process id and a process-wide counter keep names apart across processes and across this
  // process's threads, e.g. ".ca.new-4242-0".
  return std::string(name) + ".new-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

CPrivateFolder::~CPrivateFolder() {
  if (!m_strTemporary.empty()) Discard();
  Close();
}

void CPrivateFolder::Close() {
  if (m_fd >= 0) close(m_fd);
  if (m_parentFd >= 0) close(m_parentFd);
  m_fd = m_parentFd = -1;
}

bool CPrivateFolder::Open(const std::string& path, std::string& error) {
  Close();
  if (path.empty()) {
    error = "no folder given for the certificate authority";
    return false;
  }
  wirelens::CSafeFolder folder = wirelens::OpenSafeFolder(path, false, error);
  m_fd = folder.fd;
  m_path = folder.path;
  m_bMissing = folder.missing;
  if (m_fd < 0) return false;
  struct stat st;
  if (fstat(m_fd, &st) != 0) {
    error = "cannot read " + m_path + ": " + Reason(errno);
    return false;
  }
  return CheckPrivate(st, m_path, "700", error);
}

bool CPrivateFolder::MakeTemporaryBeside(const std::string& target, std::string& error) {
  Close();
  // With no slash, npos + 1 wraps to 0: the whole target becomes the name and the parent is the
  // empty string.
  const std::size_t slash = target.rfind('/');
  m_strTarget = target.substr(slash + 1);
  m_strTargetPath = target;
  wirelens::CSafeFolder parent = wirelens::OpenSafeFolder(target.substr(0, slash + 1), true, error);
  m_parentFd = parent.fd;
  if (m_parentFd < 0) return false;
  const std::string temporary = TemporaryName("." + m_strTarget);
  m_path = parent.path + (parent.path.ends_with('/') ? "" : "/") + temporary;
  // mkdirat fails when the name exists, so the folder is never one that was there before.
  if (mkdirat(m_parentFd, temporary.c_str(), 0700) != 0) {
    error = "cannot create " + m_path + ": " + Reason(errno);
    return false;
  }
  // Set only after mkdirat succeeded, so Discard never removes a folder this call did not create.
  m_strTemporary = temporary;
  m_fd = openat(m_parentFd, temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The umask may have taken bits away; the owner's are meant.
  if (m_fd < 0 || fchmod(m_fd, 0700) != 0) {
    error = "cannot open " + m_path + ": " + Reason(errno);
    return false;
  }
  return true;
}

bool CPrivateFolder::MoveIntoPlace(std::string& error) {
  // Flushes the folder's entries before the rename publishes them.
  fsync(m_fd);
  // A plain rename: it takes the place of a missing or empty folder, never of one with files.
  if (renameat(m_parentFd, m_strTemporary.c_str(), m_parentFd, m_strTarget.c_str()) != 0) {
    // ENOTEMPTY or EEXIST means a filled folder already holds the place; error is not set, so the
    // caller can tell this from a real failure.
    if (errno != ENOTEMPTY && errno != EEXIST) error = "cannot create " + m_strTargetPath + ": " + Reason(errno);
    Discard();
    return false;
  }
  // Cleared so that the destructor leaves the published folder alone.
  m_strTemporary.clear();
  fsync(m_parentFd);
  return true;
}

// Only what this process put there: files, no folders.
void CPrivateFolder::Discard() {
  if (m_fd >= 0) {
    // fdopendir gets a duplicate, because closedir closes the descriptor it was given and m_fd
    // must stay open.
    if (DIR* listing = fdopendir(fcntl(m_fd, F_DUPFD_CLOEXEC, 0))) {
      while (const dirent* entry = readdir(listing)) unlinkat(m_fd, entry->d_name, 0);
      closedir(listing);
    }
  }
  // The rmdir succeeds only on an empty folder, so a subfolder left inside keeps it.
  unlinkat(m_parentFd, m_strTemporary.c_str(), AT_REMOVEDIR);
  m_strTemporary.clear();
}

std::string CPrivateFolder::PathOf(std::string_view name) const {
  return m_path + (m_path.ends_with('/') ? "" : "/") + std::string(name);
}

bool CPrivateFolder::Has(std::string_view name) const {
  struct stat st;
  return fstatat(m_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool CPrivateFolder::Read(std::string_view name, bool secret, std::size_t maxBytes, std::string& bytes,
                          std::string& error) const {
  const std::string path = PathOf(name);
  struct stat st;
  CFd file{wirelens::OpenPlainFileAt(m_fd, std::string(name), path, maxBytes, st, error)};
  // A secret file must pass the same owner and mode check as the folder, with the hint "chmod
  // 600".
  if (file.fd < 0 || (secret && !CheckPrivate(st, path, "600", error))) return false;
  if (wirelens::ReadOpenFile(file.fd, bytes)) return true;
  error = "cannot read " + path + ": " + Reason(errno);
  return false;
}

bool CPrivateFolder::Create(std::string_view name, std::string_view bytes, mode_t mode, std::string& error) const {
  std::string temporary = TemporaryName(name);
  if (!WriteTemporary(temporary, bytes, mode, error)) return false;
  // On failure (EEXIST when name is taken) the temporary is removed, so nothing is left behind.
  if (renameat2(m_fd, temporary.c_str(), m_fd, std::string(name).c_str(), RENAME_NOREPLACE) != 0) {
    error = "cannot create " + PathOf(name) + ": " + Reason(errno);
    unlinkat(m_fd, temporary.c_str(), 0);
    return false;
  }
  // Flushes the folder so that the new name is on disk, after WriteTemporary flushed the contents.
  fsync(m_fd);
  return true;
}

bool CPrivateFolder::WriteTemporary(const std::string& temporary, std::string_view bytes, mode_t mode,
                                    std::string& error) const {
  // O_EXCL with O_NOFOLLOW refuses any name already present, including a symbolic link placed
  // there.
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
