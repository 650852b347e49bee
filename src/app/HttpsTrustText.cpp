/*
 * Builds the user-facing text of the HTTPS trust dialog and the shell commands for trusting our
 * certificate system-wide, and picks how to elevate. Paths put into commands are quoted for a
 * POSIX shell; OnPath searches PATH for executables.
 */
#include "app/HttpsTrustText.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace wirelens {
namespace {

bool IsShellSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
         c == '_' || c == '-' || c == '+' || c == ':' || c == '=' || c == ',';
}

// A word a POSIX shell reads back as exactly these bytes.
std::string ShellQuoted(std::string_view word) {
  // An empty word is never left bare: it becomes '' so the shell still sees an argument.
  bool safe = !word.empty();
  for (char c : word) safe = safe && IsShellSafe(c);
  if (safe) return std::string(word);
  std::string out = "'";
  // Each single quote closes the quote, adds an escaped quote and reopens: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string PresenceText(TrustPresence presence) {
  switch (presence) {
    case TrustPresence::Present: return "trusted";
    case TrustPresence::Absent: return "not trusted";
    case TrustPresence::Different: return "holds another certificate of ours (Trust replaces it)";
    // Unknown falls through to the shared "cannot tell", as does any other value.
    case TrustPresence::Unknown: break;
  }
  return "cannot tell";
}

std::string StepLines(const std::vector<TrustStep>& steps) {
  std::string text;
  for (const TrustStep& step : steps) {
    if (!text.empty()) text += '\n';
    // Both status labels pad to eight characters, so the whats line up in one column.
    text += (step.ok ? "OK      " : "FAILED  ") + step.what + ": " + step.detail;
  }
  return text;
}

bool SystemStepFailed(const std::vector<TrustStep>& steps) {
  for (const TrustStep& step : steps)
    if (!step.ok && step.what.rfind("system store", 0) == 0) return true;
  return false;
}

std::string SystemTrustCommands(const std::string& certificatePath, const std::string& installedPath) {
  return "sudo install -m 0644 " + ShellQuoted(certificatePath) + " " + ShellQuoted(installedPath) +
         "\nsudo update-ca-certificates";
}

std::string SystemUntrustCommands(const std::string& installedPath) {
  return "sudo rm -f -- " + ShellQuoted(installedPath) + "\nsudo update-ca-certificates --fresh";
}

std::vector<std::string> WindowElevation(bool isRoot, bool hasPkexec) {
  if (isRoot) return {};
  if (hasPkexec) return {"pkexec"};
  return {"sudo", "-n"};
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // With PATH unset, only /usr/bin and /bin are searched.
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    // Empty entries, as in "a::b" or a trailing colon, are skipped; a hit needs execute
    // permission.
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace wirelens
