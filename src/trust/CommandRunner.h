// Runs helper programs (update-ca-certificates, certutil, sudo) from an
// argument vector, never through a shell, so paths stay single arguments.
#pragma once

#include <string>
#include <vector>

namespace wirelens {

struct CommandResult {
  bool started = false;   // false: the program could not be run at all
  int exitCode = -1;      // 128+n when ended by signal n
  std::string output;     // standard output and error, as one text
};

class ICommandRunner {
 public:
  virtual ~ICommandRunner() = default;
  // argv[0] is looked up on PATH. Standard input stays the caller's, so sudo
  // can still ask for a password on the terminal.
  virtual CommandResult Run(const std::vector<std::string>& argv) = 0;
};

// The real runner: posix_spawnp, output read through a pipe.
class CProcessRunner : public ICommandRunner {
 public:
  CommandResult Run(const std::vector<std::string>& argv) override;
};

}  // namespace wirelens
