// Trust and untrust against a real NSS database in a temporary folder, with
// the real certutil; the system store is a temporary folder too and its
// update command is never run.
#include <gtest/gtest.h>

#include "TrustTestSupport.h"
#include "trust/TrustStore.h"

namespace wirelens {
namespace {

using testing::CTempFolder;

// Runs certutil, openssl, install and rm for real, and only inside folder.
class CConfinedRunner : public ICommandRunner {
 public:
  // m_folder is the only path under which install and rm may act.
  explicit CConfinedRunner(std::string folder) : m_folder(std::move(folder)) {}
  CommandResult Run(const std::vector<std::string>& argv) override {
    const std::string& program = argv.at(0);
    // Reported as succeeded without running, so the machine's trust store is never rebuilt.
    if (program == "update-ca-certificates") return CommandResult{true, 0, ""};
    // rfind with position 0 is a prefix test on the last argument, the target path. certutil and
    // openssl are not limited, since every call passes paths inside the folder.
    bool allowed = program == "certutil" || program == "openssl" ||
                   ((program == "install" || program == "rm") && argv.back().rfind(m_folder, 0) == 0);
    if (!allowed) return CommandResult{false, -1, "not allowed in this test"};
    // Allowed commands run as real processes.
    return m_real.Run(argv);
  }

 private:
  std::string m_folder;
  CProcessRunner m_real;
};

bool Installed(const char* program) {
  // Asks the shell whether the program can be found on PATH; exit code 0 means it was found.
  return CProcessRunner().Run({"sh", "-c", std::string("command -v ") + program}).exitCode == 0;
}

TEST(RealNss, TrustThenUntrustRoundTrips) {
  if (!Installed("certutil") || !Installed("openssl")) GTEST_SKIP() << "certutil or openssl missing";
  CTempFolder tmp;
  CConfinedRunner runner(tmp.Path().string());
  const std::string cert = tmp / "ca.pem";
  // Makes a self-signed P-256 authority with an unencrypted key, valid for one day and marked
  // CA:TRUE, so that certutil accepts it as an authority.
  auto made = runner.Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                          "-keyout", tmp / "ca.key", "-out", cert, "-days", "1", "-subj", "/CN=Wirelens test CA",
                          "-addext", "basicConstraints=critical,CA:TRUE"});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::filesystem::create_directories(tmp / "system");
  // Sets isRoot so that no elevation prefix is added: the runner then sees install and rm as the
  // program itself.
  TrustRoots roots{tmp / "system", tmp / "home/.pki/nssdb", "ann", true, {"sudo"}};
  CTrustStore store(roots, runner);

  // In fresh folders, neither the system folder nor the NSS database holds the certificate.
  TrustState before = store.State(cert);
  EXPECT_EQ(before.system, TrustPresence::Absent);
  EXPECT_EQ(before.nss, TrustPresence::Absent);

  auto trusted = store.Trust(cert);
  for (const TrustStep& step : trusted) EXPECT_TRUE(step.ok) << step.what << ": " << step.detail;
  TrustState after = store.State(cert);
  EXPECT_EQ(after.system, TrustPresence::Present);
  EXPECT_EQ(after.nss, TrustPresence::Present) << after.nssDetail;
  auto flags = runner.Run({"certutil", "-L", "-d", "sql:" + roots.nssDb});
  // In certutil's listing, "C,," marks a certificate as a trusted CA for TLS servers, with no
  // email or code-signing trust.
  EXPECT_NE(flags.output.find("C,,"), std::string::npos) << flags.output;

  // Untrust takes no certificate; it removes by our file name and nickname.
  auto untrusted = store.Untrust();
  for (const TrustStep& step : untrusted) EXPECT_TRUE(step.ok) << step.what << ": " << step.detail;
  TrustState gone = store.State(cert);
  EXPECT_EQ(gone.system, TrustPresence::Absent);
  EXPECT_EQ(gone.nss, TrustPresence::Absent) << gone.nssDetail;
}

}  // namespace
}  // namespace wirelens
