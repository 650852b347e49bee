// The monitor's one-shot authority commands: --ca-path, --trust-ca, --untrust-ca.
#pragma once

#include <cstdio>

#include "cli/CliOptions.h"

namespace wirelens {

class ICommandRunner;
struct TrustRoots;

// Runs the command the options ask for; its exit code (0, or 1 when anything
// failed). Outcomes go to out, errors to err.
int RunCaCommand(const CliOptions& options, std::FILE* out = stdout, std::FILE* err = stderr);
// The same with the trust store's places and command runner given (tests).
int RunCaCommand(const CliOptions& options, const TrustRoots& roots, ICommandRunner& runner, std::FILE* out,
                 std::FILE* err);

}  // namespace wirelens
