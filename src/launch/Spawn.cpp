/*
 * Starts a program through posix_spawnp with a reset signal state and chosen descriptors, then
 * turns its wait status into one exit code. SpawnProgram fills a SpawnSetup's attributes with
 * ResetSignals and its file actions with the redirection and the close of every descriptor above
 * 2. It then hands the null-terminated arrays from Pointers to the spawn. WaitForExit waits for
 * that pid and passes the status to ExitCodeOf.
 */
#include "launch/Spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace wirelens {
namespace {

// The pointers borrow each string's buffer, so they stay good only while strings lives unchanged;
// the trailing null ends the array as exec expects.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

void ResetSignals(posix_spawnattr_t& attr) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Each of these six goes back to its default action in the program, whatever this process does
  // with it.
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

bool SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>* env, int outputFd,
                  pid_t& pid, std::string& error) {
  if (argv.empty() || argv[0].empty()) {
    error = "no program to run";
    return false;
  }
  SpawnSetup setup;
  ResetSignals(setup.attr);
  // The dup2 actions come before the close above 2, so an outputFd above 2 is copied onto 1 and 2
  // first and only then closed.
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, outputFd, STDERR_FILENO);
  }
  // The program gets standard input, output and error only: a descriptor a
  // library left inheritable (a listening socket) must not outlive us in it.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = env ? Pointers(*env) : std::vector<char*>();
  int rc = ::posix_spawnp(&pid, argv[0].c_str(), &setup.actions, &setup.attr, args.data(),
                          env ? envp.data() : environ);
  if (rc != 0) {
    error = "cannot run " + argv[0] + ": " + std::strerror(rc);
    pid = -1;
    return false;
  }
  return true;
}

int ExitCodeOf(int waitStatus) {
  // A kill by signal 9 gives 128 + 9 = 137; a status showing neither exit nor signal gives -1.
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitCodeOf(status);
}

}  // namespace wirelens
