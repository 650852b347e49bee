/*
 * Reads a whole file through a close-on-exec descriptor in 16 KiB chunks.
 */
#include "trust/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace wirelens {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[16384];
  ssize_t n = 0;
  // EINTR retries the read; any other error leaves n negative, so the result is false.
  while ((n = ::read(fd, chunk, sizeof chunk)) != 0) {
    if (n > 0) bytes.append(chunk, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(fd);
  return n == 0;
}

}  // namespace wirelens
