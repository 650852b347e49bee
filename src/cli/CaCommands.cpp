/*
 * Carries out the authority commands. Untrusting removes the authority from the trust store;
 * --ca-path and trusting first ask the capture library for the certificate's path. Each trust step
 * prints as ok or FAILED, and the exit code is 1 when any step failed.
 */
#include "cli/CaCommands.h"

#include "capture/CaptureLibrary.h"
#include "export/TextEscaping.h"
#include "trust/TrustStore.h"

namespace wirelens {
namespace {

// Paths and step details are escaped so that nothing in them drives the terminal.
void Say(std::FILE* to, const std::string& text) { std::fprintf(to, "%s\n", EscapeForTerminal(text).c_str()); }

// The authority's certificate, made by the capture library on first use.
bool CertificatePath(const CliOptions& options, std::string& path, std::string& error) {
  CCaptureLibrary library;
  if (!library.Load(error)) return false;
  // An empty caDir leaves the option unset.
  if (!options.caDir.empty() && !library.SetOption("ca-dir", options.caDir, error)) return false;
  return library.PrepareAuthority(path, error);
}

int PrintSteps(const std::vector<TrustStep>& steps, std::FILE* out) {
  for (const TrustStep& step : steps) Say(out, std::string(step.ok ? "ok      " : "FAILED  ") + step.what + ": " + step.detail);
  return AllSucceeded(steps) ? 0 : 1;
}

}  // namespace

int RunCaCommand(const CliOptions& options, std::FILE* out, std::FILE* err) {
  CProcessRunner runner;
  return RunCaCommand(options, DefaultTrustRoots(), runner, out, err);
}

int RunCaCommand(const CliOptions& options, const TrustRoots& roots, ICommandRunner& runner, std::FILE* out,
                 std::FILE* err) {
  CTrustStore store(roots, runner);
  // Untrusting needs no certificate path, so the library is never loaded for it.
  if (options.untrustCa) {
    int code = PrintSteps(store.Untrust(), out);
    std::fputs("Firefox: remove it under Settings > Privacy & Security > Certificates > View Certificates >\n"
               "Authorities if you imported it there.\n", out);
    return code;
  }
  std::string path, error;
  if (!CertificatePath(options, path, error)) {
    Say(err, "wirelens-cli: " + error);
    return 1;
  }
  if (options.caPath) {
    Say(out, path);
    // A failed flush is reported through the exit code.
    return std::fflush(out) == 0 ? 0 : 1;
  }
  int code = PrintSteps(store.Trust(path), out);
  std::fputs(FirefoxInstructions(EscapeForTerminal(path)).c_str(), out);
  return code;
}

}  // namespace wirelens
