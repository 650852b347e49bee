#include "trust/TrustStore.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "capture/WholeFile.h"

namespace wirelens {
namespace {

namespace fs = std::filesystem;

// Few of the NSS database's commands need more than a handful of tries.
constexpr int kMaxNssDeletes = 4;

std::string ReadFile(const std::string& path, bool& ok) {
  std::string text;
  ok = ReadWholeFile(path, text);
  return text;
}

// PEM texts compared without line-end and trailing-space differences.
std::string Normalized(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool SameCertificate(const std::string& a, const std::string& b) { return Normalized(a) == Normalized(b); }

// File names and nicknames carry the user's name: keep it to safe bytes.
std::string SafeName(const std::string& name) {
  std::string out;
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') ? c : '_';
  return out.empty() ? "user" : out;
}

std::string LastLine(const std::string& output) {
  std::string text = Normalized(output);
  std::size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

std::string FailureText(const std::vector<std::string>& argv, const CommandResult& r) {
  std::string text = argv.empty() ? std::string("command") : argv[0];
  for (std::size_t i = 1; i < argv.size() && i < 3; ++i) text += " " + argv[i];
  if (!r.started) return "could not run " + text + (r.output.empty() ? "" : ": " + r.output);
  std::string why = LastLine(r.output);
  return text + " failed (exit " + std::to_string(r.exitCode) + ")" + (why.empty() ? "" : ": " + why);
}

std::string NssDbArgument(const std::string& folder) { return "sql:" + folder; }

// certutil's words for a nickname it does not hold.
bool SaysNotFound(const CommandResult& r) {
  std::string text = r.output;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return r.started && text.find("could not find") != std::string::npos;
}

bool HasNssDb(const std::string& folder) { return fs::exists(fs::path(folder) / "cert9.db"); }

}  // namespace

TrustRoots DefaultTrustRoots() {
  TrustRoots roots;
  const passwd* pw = ::getpwuid(::geteuid());
  const char* home = std::getenv("HOME");
  std::string homeDir = home && *home ? home : (pw ? pw->pw_dir : "");
  roots.userName = pw ? pw->pw_name : (std::getenv("USER") ? std::getenv("USER") : "user");
  roots.nssDb = homeDir + "/.pki/nssdb";
  roots.isRoot = ::geteuid() == 0;
  return roots;
}

CTrustStore::CTrustStore(TrustRoots roots, ICommandRunner& runner) : m_roots(std::move(roots)), m_runner(runner) {}

std::string CTrustStore::SystemCertificatePath() const {
  return (fs::path(m_roots.systemCaFolder) / ("wirelens-" + SafeName(m_roots.userName) + ".crt")).string();
}

std::string CTrustStore::NssNickname() const { return "Wirelens CA (" + SafeName(m_roots.userName) + ")"; }

std::vector<std::string> CTrustStore::Elevated(std::vector<std::string> argv) const {
  if (m_roots.isRoot) return argv;
  std::vector<std::string> out = m_roots.elevate;
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

TrustStep CTrustStore::RunStep(const std::string& what, const std::vector<std::string>& argv, const std::string& done) {
  CommandResult r = m_runner.Run(argv);
  bool ok = r.started && r.exitCode == 0;
  return TrustStep{what, ok, ok ? done : FailureText(argv, r)};
}

TrustPresence CTrustStore::SystemPresence(const std::string& certificatePath) const {
  std::error_code ec;
  const std::string installed = SystemCertificatePath();
  if (!fs::exists(installed, ec)) return ec ? TrustPresence::Unknown : TrustPresence::Absent;
  bool readOurs = false, readTheirs = false;
  std::string ours = ReadFile(certificatePath, readOurs), theirs = ReadFile(installed, readTheirs);
  if (!readOurs || !readTheirs) return TrustPresence::Unknown;
  return SameCertificate(ours, theirs) ? TrustPresence::Present : TrustPresence::Different;
}

TrustState CTrustStore::State(const std::string& certificatePath) {
  TrustState state;
  state.system = SystemPresence(certificatePath);
  if (!HasNssDb(m_roots.nssDb)) {
    state.nss = TrustPresence::Absent;
    return state;
  }
  std::vector<std::string> argv = {"certutil", "-L", "-d", NssDbArgument(m_roots.nssDb), "-n", NssNickname(), "-a"};
  CommandResult r = m_runner.Run(argv);
  bool readOurs = false;
  std::string ours = ReadFile(certificatePath, readOurs);
  if (r.started && r.exitCode == 0) {
    state.nss = readOurs && Normalized(r.output).find(Normalized(ours)) != std::string::npos ? TrustPresence::Present
                                                                                   : TrustPresence::Different;
  } else if (SaysNotFound(r)) {
    state.nss = TrustPresence::Absent;
  } else {
    state.nssDetail = FailureText(argv, r);
  }
  return state;
}

std::vector<TrustStep> CTrustStore::TrustSystem(const std::string& certificatePath) {
  TrustPresence presence = SystemPresence(certificatePath);
  if (presence == TrustPresence::Present)
    return {{"system store", true, "already holds " + SystemCertificatePath()}};
  TrustStep copy = RunStep("system store", Elevated({"install", "-m", "0644", certificatePath, SystemCertificatePath()}),
                           "copied to " + SystemCertificatePath());
  if (!copy.ok) return {copy};
  return {copy, RunStep("system store update", Elevated({"update-ca-certificates"}), "update-ca-certificates done")};
}

std::vector<TrustStep> CTrustStore::UntrustSystem() {
  std::error_code ec;
  if (!fs::exists(SystemCertificatePath(), ec) && !ec)
    return {{"system store", true, "did not hold " + SystemCertificatePath()}};
  TrustStep remove = RunStep("system store", Elevated({"rm", "-f", "--", SystemCertificatePath()}),
                             "removed " + SystemCertificatePath());
  if (!remove.ok) return {remove};
  return {remove, RunStep("system store update", Elevated({"update-ca-certificates", "--fresh"}),
                          "update-ca-certificates done")};
}

std::vector<TrustStep> CTrustStore::TrustNss(const std::string& certificatePath) {
  std::vector<TrustStep> steps;
  const std::string db = NssDbArgument(m_roots.nssDb);
  if (!HasNssDb(m_roots.nssDb)) {
    std::error_code ec;
    fs::create_directories(m_roots.nssDb, ec);
    fs::permissions(m_roots.nssDb, fs::perms::owner_all, ec);
    steps.push_back(RunStep("NSS database", {"certutil", "-N", "-d", db, "--empty-password"}, "created " + m_roots.nssDb));
    if (!steps.back().ok) return steps;
  }
  TrustState state = State(certificatePath);
  if (state.nss == TrustPresence::Present) {
    steps.push_back({"NSS database", true, "already trusts " + NssNickname()});
    return steps;
  }
  if (state.nss == TrustPresence::Different) steps.push_back(UntrustNss());
  steps.push_back(RunStep("NSS database", {"certutil", "-A", "-d", db, "-t", "C,,", "-n", NssNickname(), "-i", certificatePath},
                          "added " + NssNickname() + " to " + m_roots.nssDb));
  return steps;
}

TrustStep CTrustStore::UntrustNss() {
  if (!HasNssDb(m_roots.nssDb)) return {"NSS database", true, "there is no NSS database at " + m_roots.nssDb};
  const std::vector<std::string> remove = {"certutil", "-D", "-d", NssDbArgument(m_roots.nssDb), "-n", NssNickname()};
  TrustStep step{"NSS database", true, NssNickname() + " was not there"};
  // A nickname can name more than one certificate: delete until none is left.
  for (int i = 0; i < kMaxNssDeletes; ++i) {
    CommandResult r = m_runner.Run(remove);
    if (r.started && r.exitCode == 0) {
      step.detail = "removed " + NssNickname();
      continue;
    }
    if (SaysNotFound(r)) return step;
    return {"NSS database", false, FailureText(remove, r)};
  }
  return {"NSS database", false, NssNickname() + " is still there after " + std::to_string(kMaxNssDeletes) + " removals"};
}

std::vector<TrustStep> CTrustStore::Trust(const std::string& certificatePath) {
  bool readable = false;
  ReadFile(certificatePath, readable);
  if (!readable || !fs::is_regular_file(certificatePath))
    return {{"certificate", false, "cannot read " + certificatePath}};
  std::vector<TrustStep> steps = TrustSystem(certificatePath);
  for (TrustStep& step : TrustNss(certificatePath)) steps.push_back(std::move(step));
  return steps;
}

std::vector<TrustStep> CTrustStore::Untrust() {
  std::vector<TrustStep> steps = UntrustSystem();
  steps.push_back(UntrustNss());
  return steps;
}

bool AllSucceeded(const std::vector<TrustStep>& steps) {
  for (const TrustStep& step : steps)
    if (!step.ok) return false;
  return !steps.empty();
}

std::string FirefoxInstructions(const std::string& certificatePath) {
  return "Firefox keeps its own certificate store. Either import the certificate there:\n"
         "  Settings > Privacy & Security > Certificates > View Certificates > Authorities >\n"
         "  Import " + certificatePath + ", tick \"Trust this CA to identify websites\";\n"
         "or let Firefox read the system store (after --trust-ca): set\n"
         "  security.enterprise_roots.enabled to true in about:config, or add to policies.json\n"
         "  {\"policies\": {\"Certificates\": {\"Install\": [\"" + certificatePath + "\"]}}}\n";
}

}  // namespace wirelens
