/*
 * Drives CTrustStore through CFakeRunner and checks the exact commands it issues, step by step.
 * Trust copies the certificate into the system folder and updates the store, both elevated unless
 * running as root. It then creates the NSS database if it is missing, lists our nickname and adds
 * the certificate. State compares the installed file with ours and reads certutil's listing.
 * Untrust removes the file and deletes the nickname until certutil reports it gone. The fixture
 * makes install, rm and certutil -N act on the temporary folder for real, so the file checks see
 * real results.
 */
#include "trust/TrustStore.h"

#include <gtest/gtest.h>

#include "TrustTestSupport.h"

namespace wirelens {
namespace {

using testing::CFakeRunner;
using testing::CTempFolder;
using testing::Exited;
using testing::ReadText;
using testing::WriteText;
using Argv = std::vector<std::string>;
namespace fs = std::filesystem;

// The two PEM texts differ only in their body, which is enough for the comparison in State to tell
// them apart.
const char* kPem = "-----BEGIN CERTIFICATE-----\nMIIBours\n-----END CERTIFICATE-----\n";
const char* kOtherPem = "-----BEGIN CERTIFICATE-----\nMIIBtheirs\n-----END CERTIFICATE-----\n";
// The NSS nickname expected for the user "ann".
const char* kNick = "Wirelens CA (ann)";

// In "certutil -N -d sql:DIR", argument 3 is "sql:DIR"; the four characters of "sql:" are cut off.
std::string DbPathOf(const Argv& argv) { return argv.at(3).substr(4); }  // "sql:" DIR

class TrustStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(cert, kPem);
    fs::create_directories(roots.systemCaFolder);
    roots.userName = "ann";
    // The file steps act on the temporary folder for real; certutil -N makes the database.
    runner.handlers["install"] = [](const Argv& a) { fs::copy_file(a.at(3), a.at(4)); return Exited(0); };
    runner.handlers["rm"] = [](const Argv& a) { fs::remove(a.back()); return Exited(0); };
    // Creating cert9.db stands for a made database, so later State calls find it.
    runner.handlers["certutil -N"] = [](const Argv& a) { WriteText(DbPathOf(a) + "/cert9.db", ""); return Exited(0); };
    // By default, the nickname is unknown to certutil, which answers with exit code 255.
    runner.handlers["certutil -L"] = [](const Argv&) { return Exited(255, "certutil: Could not find cert: x\n"); };
  }
  // The system copy is named after the user.
  std::string SystemFile() const { return roots.systemCaFolder + "/wirelens-ann.crt"; }
  void MakeNssDb() { WriteText(roots.nssDb + "/cert9.db", ""); }

  CTempFolder tmp;
  CFakeRunner runner;
  // A path with a space must stay one argument, which the exact argv comparison shows.
  std::string cert = tmp / "ca dir/ca.pem";  // a space: still one argument
  TrustRoots roots{tmp / "system", tmp / "home/.pki/nssdb", "", false, {"sudo"}};
};

TEST_F(TrustStoreTest, TrustRunsEachStepAsOneArgumentVectorElevatedOnlyForTheSystemStore) {
  struct Case { bool isRoot; Argv elevate; Argv prefix; };
  // The cases are: not root with sudo, not root with pkexec, and root, which gets no prefix even
  // though sudo is configured.
  for (const Case& c : {Case{false, {"sudo"}, {"sudo"}}, Case{false, {"pkexec"}, {"pkexec"}}, Case{true, {"sudo"}, {}}}) {
    SCOPED_TRACE(c.prefix.empty() ? "root" : c.prefix[0]);
    // Each case starts with no database and no system copy, so every step runs again.
    fs::remove_all(tmp / "home");
    fs::remove(SystemFile());
    runner.calls.clear();
    // The fake runner strips this prefix before choosing a handler, so it must match the one the
    // store uses.
    runner.elevation = c.elevate;
    roots.isRoot = c.isRoot;
    roots.elevate = c.elevate;
    CTrustStore store(roots, runner);
    auto steps = store.Trust(cert);

    auto elevated = [&](Argv argv) { argv.insert(argv.begin(), c.prefix.begin(), c.prefix.end()); return argv; };
    const std::string db = "sql:" + roots.nssDb;
    // Only the two system-store commands carry the prefix. certutil -N runs because the home
    // folder was removed, and the certificate is added with "C,," trust.
    std::vector<Argv> expected = {
        elevated({"install", "-m", "0644", cert, SystemFile()}),
        elevated({"update-ca-certificates"}),
        {"certutil", "-N", "-d", db, "--empty-password"},
        {"certutil", "-L", "-d", db, "-n", kNick, "-a"},
        {"certutil", "-A", "-d", db, "-t", "C,,", "-n", kNick, "-i", cert},
    };
    EXPECT_EQ(runner.calls, expected);
    EXPECT_TRUE(AllSucceeded(steps));
    EXPECT_EQ(ReadText(SystemFile()), kPem);
  }
}

TEST_F(TrustStoreTest, AFailedStepIsReportedWithItsReasonAndLaterStepsStillRun) {
  // The store update exits with 1, and database creation fails to launch at all, shown by a false
  // first field.
  runner.handlers["update-ca-certificates"] = [](const Argv&) { return Exited(1, "warning\nboom: read-only\n"); };
  runner.handlers["certutil -N"] = [](const Argv&) { return CommandResult{false, -1, "No such file or directory"}; };
  auto steps = CTrustStore(roots, runner).Trust(cert);

  // Three steps in all: after the database cannot be made, no listing or add step follows.
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_TRUE(steps[0].ok);  // the copy
  EXPECT_FALSE(steps[1].ok);
  EXPECT_NE(steps[1].detail.find("exit 1"), std::string::npos) << steps[1].detail;
  EXPECT_NE(steps[1].detail.find("boom: read-only"), std::string::npos) << steps[1].detail;
  EXPECT_FALSE(steps[2].ok);
  // A command that could not be started is reported as such, not as an exit code.
  EXPECT_NE(steps[2].detail.find("could not run certutil"), std::string::npos) << steps[2].detail;
  EXPECT_FALSE(AllSucceeded(steps));
}

TEST_F(TrustStoreTest, AFailedCopyIsNotFollowedByTheStoreUpdate) {
  runner.handlers["install"] = [](const Argv&) { return Exited(1, "install: Permission denied\n"); };
  auto steps = CTrustStore(roots, runner).Trust(cert);
  EXPECT_FALSE(steps.at(0).ok);
  // back() holds the program's name here, since the update takes no arguments after the prefix.
  for (const Argv& call : runner.calls) EXPECT_NE(call.back(), "update-ca-certificates");
  EXPECT_FALSE(AllSucceeded(steps));
}

TEST_F(TrustStoreTest, AnUnreadableCertificateTrustsNothing) {
  // If the certificate cannot be read, no command runs at all.
  auto steps = CTrustStore(roots, runner).Trust(tmp / "missing.pem");
  EXPECT_FALSE(AllSucceeded(steps));
  EXPECT_TRUE(runner.calls.empty());
}

TEST_F(TrustStoreTest, StateComparesTheInstalledFileAndAsksCertutilForTheNickname) {
  struct Case {
    const char* name;
    const char* systemFile;  // null: none
    bool nssDb;
    CommandResult listing;
    TrustPresence system, nss;
  };
  // The same certificate with CRLF line ends must still count as ours.
  const std::string crlfPem = "-----BEGIN CERTIFICATE-----\r\nMIIBours\r\n-----END CERTIFICATE-----\r\n";
  const Case cases[] = {
      {"nothing anywhere", nullptr, false, Exited(0), TrustPresence::Absent, TrustPresence::Absent},
      {"both hold ours", kPem, true, Exited(0, crlfPem), TrustPresence::Present, TrustPresence::Present},
      {"both hold another", kOtherPem, true, Exited(0, kOtherPem), TrustPresence::Different, TrustPresence::Different},
      {"nickname unknown", kPem, true, Exited(255, "certutil: Could not find cert: x"), TrustPresence::Present,
       TrustPresence::Absent},
      {"certutil missing", kPem, true, CommandResult{false, -1, "No such file"}, TrustPresence::Present,
       TrustPresence::Unknown},
      {"certutil broken", kPem, true, Exited(1, "SEC_ERROR_BAD_DATABASE"), TrustPresence::Present,
       TrustPresence::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "home");
    fs::remove(SystemFile());
    if (c.systemFile) WriteText(SystemFile(), c.systemFile);
    if (c.nssDb) MakeNssDb();
    // The handler holds c by reference and is replaced on each pass, so it always answers for the
    // current case.
    runner.handlers["certutil -L"] = [&](const Argv&) { return c.listing; };
    TrustState state = CTrustStore(roots, runner).State(cert);
    EXPECT_EQ(state.system, c.system);
    EXPECT_EQ(state.nss, c.nss);
    // nssDetail is filled exactly when the NSS state is Unknown.
    EXPECT_EQ(state.nssDetail.empty(), c.nss != TrustPresence::Unknown) << state.nssDetail;
  }
}

TEST_F(TrustStoreTest, AUserNameCannotLeadTheFileOutOfTheSystemFolder) {
  // Slashes and the space become underscores in the file name, so the file stays in the system
  // folder; the dots are kept.
  roots.userName = "../../etc/evil name";
  CTrustStore store(roots, runner);
  EXPECT_EQ(fs::path(store.SystemCertificatePath()).parent_path(), fs::path(roots.systemCaFolder));
  EXPECT_EQ(fs::path(store.SystemCertificatePath()).filename(), "wirelens-.._.._etc_evil_name.crt");
}

TEST_F(TrustStoreTest, TrustingWhatIsAlreadyTrustedChangesNothing) {
  WriteText(SystemFile(), kPem);
  MakeNssDb();
  // Both stores already hold our certificate, so only one listing runs: no copy, update or add.
  runner.handlers["certutil -L"] = [](const Argv&) { return Exited(0, kPem); };
  auto steps = CTrustStore(roots, runner).Trust(cert);
  EXPECT_TRUE(AllSucceeded(steps));
  ASSERT_EQ(runner.calls.size(), 1u);  // the listing only
  EXPECT_EQ(runner.calls[0][1], "-L");
}

TEST_F(TrustStoreTest, AnotherCertificateUnderOurNicknameIsReplaced) {
  MakeNssDb();
  int listed = 0;
  // The first listing shows another certificate under our nickname; any later listing shows
  // nothing.
  runner.handlers["certutil -L"] = [&](const Argv&) { return ++listed == 1 ? Exited(0, kOtherPem) : Exited(0); };
  int deleted = 0;
  // The first delete succeeds and the second reports that the nickname is gone, so exactly two
  // deletes run before the add.
  runner.handlers["certutil -D"] = [&](const Argv&) {
    return ++deleted == 1 ? Exited(0) : Exited(255, "certutil: could not find certificate named");
  };
  auto steps = CTrustStore(roots, runner).Trust(cert);
  EXPECT_TRUE(AllSucceeded(steps));
  EXPECT_EQ(runner.calls.back()[1], "-A");
  EXPECT_EQ(deleted, 2);
}

TEST_F(TrustStoreTest, UntrustRemovesTheFileAndEveryCertificateUnderOurNickname) {
  WriteText(SystemFile(), kPem);
  MakeNssDb();
  int deleted = 0;
  // Two copies are deleted, then the third call reports none left. That makes three -D calls,
  // which shows Untrust deletes until certutil says the nickname is not found.
  runner.handlers["certutil -D"] = [&](const Argv&) {
    return ++deleted <= 2 ? Exited(0) : Exited(255, "certutil: could not find certificate named \"x\"");
  };
  auto steps = CTrustStore(roots, runner).Untrust();

  EXPECT_TRUE(AllSucceeded(steps));
  EXPECT_FALSE(fs::exists(SystemFile()));
  const std::string db = "sql:" + roots.nssDb;
  // "--" stops rm from reading the path as an option, and --fresh rebuilds the store from scratch
  // after the removal.
  std::vector<Argv> expected = {{"sudo", "rm", "-f", "--", SystemFile()},
                                {"sudo", "update-ca-certificates", "--fresh"},
                                {"certutil", "-D", "-d", db, "-n", kNick},
                                {"certutil", "-D", "-d", db, "-n", kNick},
                                {"certutil", "-D", "-d", db, "-n", kNick}};
  EXPECT_EQ(runner.calls, expected);
}

// With no system file and no database, Untrust runs no command and still succeeds.
TEST_F(TrustStoreTest, UntrustWithNothingThereRunsNothingAndSucceeds) {
  auto steps = CTrustStore(roots, runner).Untrust();
  EXPECT_TRUE(AllSucceeded(steps));
  EXPECT_TRUE(runner.calls.empty());
}

TEST_F(TrustStoreTest, UntrustFailuresAreFailures) {
  WriteText(SystemFile(), kPem);
  MakeNssDb();
  runner.handlers["rm"] = [](const Argv&) { return Exited(1, "rm: Permission denied"); };
  // A delete that always succeeds would loop forever, so the store must cap its attempts.
  runner.handlers["certutil -D"] = [](const Argv&) { return Exited(0); };  // never runs out
  auto steps = CTrustStore(roots, runner).Untrust();
  // One failed step for the file removal and one for NSS, which never reported the nickname gone.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_FALSE(steps[0].ok);
  EXPECT_FALSE(steps[1].ok);
  EXPECT_LE(runner.calls.size(), 6u);  // bounded removal attempts
}

}  // namespace
}  // namespace wirelens
