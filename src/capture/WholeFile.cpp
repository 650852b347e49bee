/*
 * Reads files whole into strings, and replaces a file by writing a temporary beside it, syncing it
 * and renaming it over the target. ReadWholeFile opens the path and hands the descriptor to
 * ReadOpenFile, which reads until end of file.
 */
#include "capture/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace wirelens {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes would loop forever, so it fails like any error.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ReadOpenFile(fd, bytes);
  ::close(fd);
  return ok;
}

bool ReadOpenFile(int fd, std::string& bytes) {
  // Sized once from the file, so a 50 MB file is one allocation; files of
  // /proc say 0 and grow as they are read.
  struct stat st {};
  std::size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  // The spare byte leaves room for the final read that returns 0, so a file of exactly its stated
  // size needs no resize.
  bytes.resize(size + 1);
  std::size_t done = 0;
  ssize_t n = 0;
  for (;;) {
    // A full buffer grows to twice its size plus 16 KiB: a /proc file's 1-byte buffer becomes
    // 16386 bytes.
    if (done == bytes.size()) bytes.resize(bytes.size() * 2 + 16384);
    n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EINTR) break;
  }
  bytes.resize(done);
  // Only a read that reached end of file succeeds; after another error the bytes read so far are
  // kept but false is returned.
  return n == 0;
}

bool ReplaceWholeFile(const std::string& path, const std::string& bytes, mode_t mode, std::string& error) {
  std::string temp = path + ".XXXXXX";
  // mkostemp fills in the XXXXXX, so the temporary lies in path's folder and the rename never
  // crosses file systems.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write beside " + path + ": " + std::strerror(errno);
    return false;
  }
  // fchmod, not the umask's mode: a bundle others' programs read must be 0644.
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // Close runs even after an earlier failure, and its own failure counts too.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  error = "cannot write " + path + ": " + std::strerror(errno);
  ::unlink(temp.c_str());
  return false;
}

}  // namespace wirelens
