// Making the user's authority trusted, or no longer trusted, by this
// machine's system store and the user's NSS database (Chromium and other
// NSS programs), and telling where each stands. Firefox keeps its own store:
// FirefoxInstructions says how to add the certificate there.
#pragma once

#include <string>
#include <vector>

#include "trust/CommandRunner.h"

namespace wirelens {

// Where things live; tests point them at temporary folders.
struct TrustRoots {
  std::string systemCaFolder = "/usr/local/share/ca-certificates";
  std::string nssDb;              // the folder of the NSS database (~/.pki/nssdb)
  std::string userName;           // names the files and the NSS nickname
  bool isRoot = false;            // false: system steps go through `elevate`
  std::vector<std::string> elevate = {"sudo"};  // a window may use {"pkexec"}
};
// The real places for the current user.
TrustRoots DefaultTrustRoots();

enum class TrustPresence {
  Absent,     // not there
  Present,    // there, and the same certificate
  Different,  // a file of that name holds another certificate (system store)
  Unknown,    // could not tell (certutil missing or failing)
};

struct TrustState {
  TrustPresence system = TrustPresence::Unknown;
  TrustPresence nss = TrustPresence::Unknown;
  std::string nssDetail;  // why nss is Unknown
};

// One step of trusting or untrusting: what was done, or why it failed.
struct TrustStep {
  std::string what;    // "system store", "system store update", "NSS database" ...
  bool ok = false;
  std::string detail;  // a sentence for the user
};

class CTrustStore {
 public:
  CTrustStore(TrustRoots roots, ICommandRunner& runner);

  // systemCaFolder/wirelens-<user>.crt
  std::string SystemCertificatePath() const;
  // The nickname of our certificate in the NSS database.
  std::string NssNickname() const;

  TrustState State(const std::string& certificatePath);
  // Adds certificatePath (a PEM file) to both stores. Every step is reported;
  // a step that failed says so.
  std::vector<TrustStep> Trust(const std::string& certificatePath);
  // Removes our certificate from both stores.
  std::vector<TrustStep> Untrust();

 private:
  std::vector<std::string> Elevated(std::vector<std::string> argv) const;
  TrustStep RunStep(const std::string& what, const std::vector<std::string>& argv, const std::string& done);
  TrustPresence SystemPresence(const std::string& certificatePath) const;
  std::vector<TrustStep> TrustSystem(const std::string& certificatePath);
  std::vector<TrustStep> UntrustSystem();
  std::vector<TrustStep> TrustNss(const std::string& certificatePath);
  TrustStep UntrustNss();

  TrustRoots m_roots;
  ICommandRunner& m_runner;
};

// True when every step succeeded.
bool AllSucceeded(const std::vector<TrustStep>& steps);
// How to make Firefox trust certificatePath (it does not read the system store).
std::string FirefoxInstructions(const std::string& certificatePath);

}  // namespace wirelens
