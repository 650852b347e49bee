// Starting a program from an argument vector (PATH lookup, no shell) with
// default signal handling and an empty signal mask, whatever the caller
// blocked or ignored (the monitor blocks SIGINT/SIGTERM and ignores SIGPIPE).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wirelens {

// env null: the caller's environment. outputFd >= 0 becomes the program's
// standard output and error. The program inherits no descriptor above 2. False with error set when it cannot be started.
bool SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>* env, int outputFd,
                  pid_t& pid, std::string& error);
// 128+n for a death by signal n, else the exit status.
int ExitCodeOf(int waitStatus);
// Waits for pid (retrying on EINTR); its exit code, or -1 when it cannot be waited for.
int WaitForExit(pid_t pid);

}  // namespace wirelens
