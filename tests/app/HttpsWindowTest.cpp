// The window's HTTPS parts: the HTTPS dialog over fake store commands, the
// Launch Program dialog's splitting, and the saved Intercept HTTPS switch.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <mutex>

#include "app/CHttpsDlg.h"
#include "app/HttpsCommands.h"
#include "app/HttpsTrustText.h"
#include "base/CommandIds.h"
#include "app/CLaunchProgramDlg.h"
#include "capture/CaptureLibrary.h"
#include "trust/TrustTestSupport.h"

namespace wirelens {
namespace {

using testing::CTempFolder;
using testing::WriteText;

// Answers like a machine without pkexec or sudo rights and with certutil:
// elevated commands cannot run, certutil does what it is asked.
class CScriptedRunner : public ICommandRunner {
 public:
  CommandResult Run(const std::vector<std::string>& argv) override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(argv);
    if (argv[0] == "sudo") return {false, -1, "sudo: not found"};
    if (argv[0] == "certutil" && argv[1] == "-L") return {true, 255, "certutil: could not find certificate named"};
    return {true, 0, ""};
  }
  std::vector<std::vector<std::string>> Calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::vector<std::string>> m_calls;
};

// Hands the dialog's worker runners that all record into one script.
class ForwardingRunner : public ICommandRunner {
 public:
  explicit ForwardingRunner(std::shared_ptr<CScriptedRunner> to) : m_to(std::move(to)) {}
  CommandResult Run(const std::vector<std::string>& argv) override { return m_to->Run(argv); }

 private:
  std::shared_ptr<CScriptedRunner> m_to;
};

class HttpsDialogTest : public ::testing::Test {
 protected:
  HttpsDialogSetup MakeSetup() {
    HttpsDialogSetup setup;
    // A space and a quote in the path: the terminal commands must quote it.
    setup.certificatePath = folder / "it's ca/ca.pem";
    WriteText(setup.certificatePath, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    setup.roots.systemCaFolder = folder / "system";
    setup.roots.nssDb = folder / "nssdb";
    setup.roots.userName = "alice";
    setup.roots.elevate = {"sudo", "-n"};
    setup.makeRunner = [runner = runner] { return std::make_unique<ForwardingRunner>(runner); };
    return setup;
  }
  static void WaitForTask(CHttpsDlg& dialog, QSignalSpy& spy, int count) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= count; }, 10000));
    EXPECT_FALSE(dialog.IsBusy());
  }

  CTempFolder folder;
  std::shared_ptr<CScriptedRunner> runner = std::make_shared<CScriptedRunner>();
};

TEST_F(HttpsDialogTest, ShowsTheAuthorityAndTheStateOfEachStore) {
  HttpsDialogSetup setup = MakeSetup();
  setup.interceptSaved = true;
  CHttpsDlg dialog(setup);
  QSignalSpy finished(&dialog, &CHttpsDlg::taskFinished);
  EXPECT_TRUE(dialog.IsBusy());  // the state is read on the worker
  EXPECT_FALSE(dialog.TrustButton()->isEnabled());
  WaitForTask(dialog, finished, 1);
  EXPECT_EQ(dialog.PathEdit()->text().toStdString(), setup.certificatePath);
  EXPECT_EQ(dialog.SystemState()->text(), "not trusted");
  EXPECT_EQ(dialog.NssState()->text(), "not trusted");
  EXPECT_TRUE(dialog.FirefoxText()->toPlainText().contains(QString::fromStdString(setup.certificatePath)));
  EXPECT_EQ(dialog.findChild<QLabel*>("interception")->text(), "off now; on from the next start");
  EXPECT_TRUE(dialog.TrustButton()->isEnabled());
  EXPECT_TRUE(dialog.Outcome()->toPlainText().isEmpty());
}

// Trust runs every step and reports each: the system store could not be
// reached without rights, so the dialog gives the commands to run by hand
// (the path quoted for the shell); the NSS database got the certificate.
TEST_F(HttpsDialogTest, TrustReportsEachStepAndTheCommandsTheSystemStoreNeeds) {
  HttpsDialogSetup setup = MakeSetup();
  CHttpsDlg dialog(setup);
  QSignalSpy finished(&dialog, &CHttpsDlg::taskFinished);
  WaitForTask(dialog, finished, 1);
  dialog.Trust();
  EXPECT_TRUE(dialog.IsBusy());
  QProgressBar* busy = dialog.findChild<QProgressBar*>();
  EXPECT_FALSE(busy->isHidden());
  EXPECT_FALSE(dialog.UntrustButton()->isEnabled());
  WaitForTask(dialog, finished, 2);
  EXPECT_TRUE(busy->isHidden());

  const QString outcome = dialog.Outcome()->toPlainText();
  EXPECT_TRUE(outcome.contains("FAILED  system store: could not run sudo")) << outcome.toStdString();
  EXPECT_TRUE(outcome.contains("OK      NSS database: added Wirelens CA (alice)")) << outcome.toStdString();
  const std::string installed = folder / "system/wirelens-alice.crt";
  const std::string quoted = "'" + (folder / "it'\\''s ca/ca.pem") + "'";
  EXPECT_TRUE(outcome.contains(QString::fromStdString("sudo install -m 0644 " + quoted + " " + installed)))
      << outcome.toStdString();
  EXPECT_TRUE(outcome.contains("sudo update-ca-certificates")) << outcome.toStdString();

  bool elevatedInstall = false;
  for (const auto& call : runner->Calls())
    elevatedInstall |= call.size() > 3 && call[0] == "sudo" && call[1] == "-n" && call[2] == "install";
  EXPECT_TRUE(elevatedInstall);
}

TEST_F(HttpsDialogTest, WithoutAnAuthorityItSaysWhyAndOnlyUntrustIsOffered) {
  HttpsDialogSetup setup = MakeSetup();
  setup.certificatePath.clear();
  setup.error = "the capture library libtapline.so cannot make a certificate authority";
  CHttpsDlg dialog(setup);
  EXPECT_FALSE(dialog.IsBusy());
  EXPECT_FALSE(dialog.TrustButton()->isEnabled());
  EXPECT_FALSE(dialog.CopyPathButton()->isEnabled());
  EXPECT_TRUE(dialog.UntrustButton()->isEnabled());
  EXPECT_TRUE(dialog.Outcome()->toPlainText().contains("cannot make a certificate authority"));
}

TEST(HttpsTrustText, ElevationOfTheWindow) {
  EXPECT_EQ(WindowElevation(true, true), std::vector<std::string>{});
  EXPECT_EQ(WindowElevation(false, true), std::vector<std::string>{"pkexec"});
  EXPECT_EQ(WindowElevation(false, false), (std::vector<std::string>{"sudo", "-n"}));
}

TEST(LaunchProgramDialog, SplitsTheLineAndRefusesWhatDoesNotSplit) {
  struct Case {
    QString line;
    std::vector<std::string> argv;
    bool problem;
  };
  const Case cases[] = {
      {"curl -s 'https://127.0.0.1:8443/a b'", {"curl", "-s", "https://127.0.0.1:8443/a b"}, false},
      {"python3 -c \"print('hi')\"", {"python3", "-c", "print('hi')"}, false},
      {"", {}, false},
      {"   ", {}, true},
      {"curl 'unfinished", {}, true},
  };
  CLaunchProgramDlg dialog;
  for (const Case& c : cases) {
    dialog.CommandLine()->setText(c.line);
    EXPECT_EQ(dialog.Arguments(), c.argv) << c.line.toStdString();
    EXPECT_EQ(dialog.LaunchButton()->isEnabled(), !c.argv.empty()) << c.line.toStdString();
    EXPECT_EQ(!dialog.Problem()->text().isEmpty(), c.problem && !c.line.trimmed().isEmpty())
        << c.line.toStdString();
  }
}

class HttpsCommandsTest : public ::testing::Test {
 protected:
  CTempFolder folder;
  QSettings settings{QString::fromStdString(folder / "window.ini"), QSettings::IniFormat};
  CCaptureLibrary library;  // not loaded: no authority, no status
  QWidget window;
};

// The switch is kept in the settings and read when capture starts: a proxy
// then intercepts, a replay never does; switching while capturing says when
// it takes effect.
TEST_F(HttpsCommandsTest, InterceptSwitchIsSavedAndReadAtTheNextStart) {
  CHttpsCommands commands(settings, library, &window);
  QSignalSpy messages(&commands, &CHttpsCommands::message);
  CaptureOptions proxy;
  CaptureOptions replay;
  replay.replay = "x.har";
  EXPECT_FALSE(commands.WithSavedInterception(proxy).interceptTls);
  commands.SetCaptureOptions(proxy, true);

  ASSERT_TRUE(commands.OnCommand(ID_HTTPS_INTERCEPT));
  EXPECT_TRUE(settings.value(CHttpsCommands::kInterceptKey).toBool());
  ASSERT_EQ(messages.count(), 1);
  EXPECT_EQ(messages.at(0).at(0).toString(), "Intercept HTTPS takes effect the next time Wirelens starts.");

  CHttpsCommands next(settings, library, &window);
  EXPECT_TRUE(next.WithSavedInterception(proxy).interceptTls);
  EXPECT_FALSE(next.WithSavedInterception(replay).interceptTls);
}

// The saved origin authorities and hosts left unread reach a proxy's options
// unless the command line gave its own; a replay takes none.
TEST_F(HttpsCommandsTest, SavedUpstreamCaAndNoInterceptApplyUnlessGiven) {
  settings.setValue(CHttpsCommands::kUpstreamCaKey, "/saved/origins.pem");
  settings.setValue(CHttpsCommands::kNoInterceptKey, "*.pinned.test,bank.test");
  CHttpsCommands commands(settings, library, &window);
  CaptureOptions proxy;
  CaptureOptions saved = commands.WithSavedInterception(proxy);
  EXPECT_EQ(saved.upstreamCa, "/saved/origins.pem");
  EXPECT_EQ(saved.noIntercept, "*.pinned.test,bank.test");

  proxy.upstreamCa = "/given.pem";
  proxy.noIntercept = "given.test";
  CaptureOptions given = commands.WithSavedInterception(proxy);
  EXPECT_EQ(given.upstreamCa, "/given.pem");
  EXPECT_EQ(given.noIntercept, "given.test");

  CaptureOptions replay;
  replay.replay = "x.har";
  EXPECT_TRUE(commands.WithSavedInterception(replay).upstreamCa.empty());
  EXPECT_TRUE(commands.WithSavedInterception(replay).noIntercept.empty());
}

// A launched program's end shows in the status bar with its exit code.
TEST_F(HttpsCommandsTest, LaunchedProgramsExitIsReported) {
  CHttpsCommands commands(settings, library, &window);
  commands.SetCaptureOptions(CaptureOptions{}, true);
  QSignalSpy messages(&commands, &CHttpsCommands::message);
  std::string error;
  ASSERT_TRUE(commands.Launch({"/bin/sh", "-c", "exit 3"}, error)) << error;
  EXPECT_EQ(commands.RunningPrograms(), 1u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return commands.RunningPrograms() == 0; }, 10000));
  ASSERT_GE(messages.count(), 2);
  EXPECT_EQ(messages.last().at(0).toString(), "sh exited with code 3.");

  EXPECT_FALSE(commands.Launch({"/nonexistent/program"}, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace wirelens
