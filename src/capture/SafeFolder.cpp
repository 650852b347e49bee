/*
 * Opens a folder by walking its absolute path one name at a time from "/" through descriptors,
 * never handing the kernel a whole path. Each name is opened with O_NOFOLLOW relative to the
 * folder before it; a symbolic link is read, and its names are queued ahead of those still to
 * walk. Links owned by anyone but root or the effective user are refused, and at most 40 are
 * followed. The result carries the resolved path, whether a name was missing, and a descriptor,
 * which is readable when possible. OpenPlainFileAt and ReadSafeFile build on this to read a
 * regular file of bounded size inside such a folder.
 */
#include "capture/SafeFolder.h"
#include "capture/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

namespace wirelens {
namespace {

// Once more links than this have been followed, the walk fails with ELOOP's message.
constexpr int kMaxLinks = 40;  // as the kernel's own limit

// Owns one descriptor, with -1 meaning none. Reset closes the old one before taking the next, and
// Release hands the descriptor out so the destructor no longer closes it.
struct CFd {
  int fd = -1;
  ~CFd() {
    if (fd >= 0) ::close(fd);
  }
  void Reset(int next) {
    if (fd >= 0) ::close(fd);
    fd = next;
  }
  int Release() {
    int out = fd;
    fd = -1;
    return out;
  }
};

// The names of path, in order, after the ones already in names.
void PushNames(const std::string& path, std::deque<std::string>& names) {
  std::deque<std::string> mine;
  // The <= bound makes the name after the last slash count too. Empty names from "//" or a
  // trailing slash are dropped, and so is "."; ".." is kept for Step, so "a//b/./.." gives a, b
  // and "..".
  for (std::size_t begin = 0; begin <= path.size();) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(begin, end - begin);
    if (!name.empty() && name != ".") mine.push_back(name);
    begin = end + 1;
  }
  // The names go in at the front, so a link's target is walked before the names that followed the
  // link.
  names.insert(names.begin(), mine.begin(), mine.end());
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += "/" + name;
  // No names at all means the root, "/".
  return out.empty() ? "/" : out;
}

std::string Absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  char cwd[PATH_MAX];
  // When getcwd fails, for example on a working directory longer than PATH_MAX, the relative path
  // is kept as it is and walked from "/".
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

class CWalk {
 public:
  CSafeFolder Run(const std::string& path, bool create, std::string& error) {
    CSafeFolder out;
    PushNames(Absolute(path), m_todo);
    // If this open fails, m_fd stays -1 and the first openat in Step fails, setting error.
    m_fd.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // The loop ends at the first failing step, which sets error, or when every name has been
    // entered.
    while (!m_todo.empty() && Step(create, error)) {
    }
    std::vector<std::string> where = m_real;
    where.insert(where.end(), m_todo.begin(), m_todo.end());
    out.path = Joined(where);
    out.missing = m_missing;
    if (!error.empty()) return out;
    // Readable when it can be: flock, fsync and listing need more than O_PATH.
    int readable = ::openat(m_fd.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Falls back to the O_PATH descriptor, released so that ownership passes to the caller.
    out.fd = readable >= 0 ? readable : m_fd.Release();
    return out;
  }

 private:
  bool Fail(const std::string& what, std::string& error) {
    error = what;
    return false;
  }

  bool Step(bool create, std::string& error) {
    const std::string name = m_todo.front();
    const std::string here = Joined(m_real) + (m_real.empty() ? "" : "/") + name;
    // ".." is opened from the current folder rather than dropped as text, so it reaches the real
    // parent of wherever links led; at "/" it stays at "/".
    if (name == "..") return Enter(::openat(m_fd.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC), "", here, error);
    // O_PATH with O_NOFOLLOW opens a final symbolic link itself rather than its target, so fstat
    // below sees S_ISLNK.
    CFd entry{::openat(m_fd.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    if (entry.fd < 0 && errno == ENOENT && create) {
      // Creates the folder with mode 0700 and accepts EEXIST. Returning true without popping the
      // name makes the next step open and check it like any other name.
      if (::mkdirat(m_fd.fd, name.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail("cannot create " + here + ": " + std::strerror(errno), error);
      return true;  // the same name again, now there
    }
    if (entry.fd < 0) {
      // missing is set only for ENOENT, which with create set never reaches here.
      m_missing = errno == ENOENT;
      return Fail("cannot open " + here + ": " + std::strerror(errno), error);
    }
    struct stat st {};
    if (::fstat(entry.fd, &st) != 0) return Fail("cannot read " + here + ": " + std::strerror(errno), error);
    if (S_ISLNK(st.st_mode)) return FollowLink(entry.fd, st, here, error);
    if (!S_ISDIR(st.st_mode)) return Fail(here + " is not a folder", error);
    // The folder is opened through entry, so it is the same object that fstat just checked.
    return Enter(::openat(entry.fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC), name, here, error);
  }

  bool Enter(int next, const std::string& name, const std::string& here, std::string& error) {
    if (next < 0) return Fail("cannot open " + here + ": " + std::strerror(errno), error);
    m_fd.Reset(next);
    m_todo.pop_front();
    // An empty name stands for "..": drop the last real name, if any.
    if (name.empty() && !m_real.empty()) m_real.pop_back();
    if (!name.empty()) m_real.push_back(name);
    return true;
  }

  // Read through the link's own descriptor: the link checked is the one read.
  bool FollowLink(int link, const struct stat& st, const std::string& here, std::string& error) {
    // Only links owned by root or by the effective user are followed.
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
      return Fail(here + " is a symbolic link of another user: refused", error);
    if (++m_links > kMaxLinks) return Fail("cannot open " + here + ": " + std::strerror(ELOOP), error);
    char target[PATH_MAX];
    // An empty path with a link's descriptor reads that link itself. A result filling the whole
    // buffer may be truncated, so it is refused, and so is an empty result.
    ssize_t n = ::readlinkat(link, "", target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target))
      return Fail("cannot read the link " + here + ": " + std::strerror(errno), error);
    m_todo.pop_front();
    std::string to(target, static_cast<std::size_t>(n));
    // An absolute target restarts from "/" and forgets the real names; a relative one continues
    // from the link's folder.
    if (to.starts_with('/')) {
      m_fd.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      m_real.clear();
    }
    PushNames(to, m_todo);
    return true;
  }

  CFd m_fd;
  std::deque<std::string> m_todo;
  std::vector<std::string> m_real;
  int m_links = 0;
  bool m_missing = false;
};

}  // namespace

CSafeFolder OpenSafeFolder(const std::string& path, bool create, std::string& error) {
  error.clear();
  // An empty path fails before any walk.
  if (path.empty()) {
    error = "no folder given";
    return {};
  }
  return CWalk().Run(path, create, error);
}

int OpenPlainFileAt(int dir, const std::string& name, const std::string& shown, std::size_t maxBytes,
                    struct stat& st, std::string& error) {
  // Non-blocking, so a FIFO put in its place cannot hang the open.
  CFd file{::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    // With O_NOFOLLOW, a symbolic link as the final name fails with ELOOP, which gets its own
    // message.
    error = errno == ELOOP ? shown + " is a symbolic link; it must be a plain file"
                           : "cannot read " + shown + ": " + std::strerror(errno);
  } else if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = shown + " is not a plain file";
  } else if (static_cast<std::size_t>(st.st_size) > maxBytes) {
    error = shown + " is too large (" + std::to_string(st.st_size) + " bytes)";
  } else {
    // The descriptor is returned only on success; every failure closes it and returns -1 with
    // error set.
    return file.Release();
  }
  return -1;
}

bool ReadSafeFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& error) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The folder part keeps its trailing slash, and a bare name is looked up in ".", which Absolute
  // joins to the working directory.
  CSafeFolder folder = OpenSafeFolder(slash == std::string::npos ? "." : path.substr(0, slash + 1), false, error);
  // dir takes ownership of the folder descriptor, so it is closed on every return.
  CFd dir{folder.fd};
  if (dir.fd < 0) return false;
  struct stat st {};
  CFd file{OpenPlainFileAt(dir.fd, name, path, maxBytes, st, error)};
  if (file.fd < 0) return false;
  // The size limit was checked at open; here ReadOpenFile reads the bytes, and on failure errno
  // supplies the reason.
  if (ReadOpenFile(file.fd, bytes)) return true;
  error = "cannot read " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace wirelens
