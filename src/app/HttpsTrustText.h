// What the HTTPS dialog says about trust, as plain text: the state of each
// store, each step's outcome, and the commands a user can run in a terminal
// when the window could not run the system store's steps itself.
#pragma once

#include <string>
#include <vector>

#include "trust/TrustStore.h"

namespace wirelens {

std::string PresenceText(TrustPresence presence);
// One line per step: "OK  what: detail" or "FAILED  what: detail".
std::string StepLines(const std::vector<TrustStep>& steps);
// Whether a step of the system store failed (its commands need root).
bool SystemStepFailed(const std::vector<TrustStep>& steps);
// The system store's steps as terminal commands with sudo, arguments quoted
// for a POSIX shell.
std::string SystemTrustCommands(const std::string& certificatePath, const std::string& installedPath);
std::string SystemUntrustCommands(const std::string& installedPath);
// How the window raises its rights for the system store: nothing as root,
// pkexec (a graphical password prompt) when it is installed, else sudo that
// never waits on a terminal nobody watches (-n: fails at once when it would
// ask for a password).
std::vector<std::string> WindowElevation(bool isRoot, bool hasPkexec);
// Whether a program of that name is on PATH.
bool OnPath(const std::string& program);

}  // namespace wirelens
