#include "trust/CommandRunner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "launch/Spawn.h"

namespace wirelens {
namespace {

// A helper that floods its output must not grow our memory without end.
constexpr std::size_t kOutputLimit = 64 * 1024;

std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out.size() < kOutputLimit) out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

CommandResult CProcessRunner::Run(const std::vector<std::string>& argv) {
  CommandResult result;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.output = "cannot make a pipe";
    return result;
  }
  pid_t pid = -1;
  std::string error;
  bool spawned = SpawnProgram(argv, nullptr, fds[1], pid, error);
  ::close(fds[1]);
  if (!spawned) {
    ::close(fds[0]);
    result.output = error;
    return result;
  }
  result.output = ReadAll(fds[0]);
  ::close(fds[0]);
  result.started = true;
  result.exitCode = WaitForExit(pid);
  return result;
}

}  // namespace wirelens
