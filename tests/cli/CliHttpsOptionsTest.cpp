#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "cli/CaCommands.h"
#include "cli/CliOptions.h"
#include "trust/TrustStore.h"

using namespace wirelens;

TEST(CliHttpsOptions, ParseTheHttpsOptionsAndTheProgramAfterTheDashes) {
  std::string error;
  auto o = ParseCliOptions({"--intercept-tls", "--upstream-insecure", "--ca-dir=/ca", "--upstream-ca", "/o.pem",
                            "--no-intercept", ".bank.test, pinned.test"},
                           error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->interceptTls);
  EXPECT_TRUE(o->upstreamInsecure);
  EXPECT_EQ(o->caDir, "/ca");
  EXPECT_EQ(o->upstreamCa, "/o.pem");
  EXPECT_EQ(o->noIntercept, ".bank.test, pinned.test");

  // What follows "--" is the program's, options of ours included.
  o = ParseCliOptions({"--quiet", "--launch", "--", "curl", "--listen", "-s", "--", "x"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->launch, (std::vector<std::string>{"curl", "--listen", "-s", "--", "x"}));
  EXPECT_TRUE(o->interceptTls);  // the program trusts the authority through its bundle
  EXPECT_TRUE(o->listen.empty());

  o = ParseCliOptions({"--ca-path"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->caPath);
  EXPECT_FALSE(o->interceptTls);

  const std::string usage = CliUsage();
  for (const char* name : {"--intercept-tls", "--upstream-insecure", "--upstream-ca FILE", "--no-intercept HOSTS",
                           "--ca-dir", "--ca-path", "--trust-ca", "--untrust-ca", "--launch -- PROGRAM"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
}

TEST(CliHttpsOptions, RefuseCommandLinesThatCannotWork) {
  struct Case { std::vector<std::string> args; const char* reason; };
  const Case cases[] = {
      {{"--launch"}, "needs a program after --"},
      {{"--launch", "--"}, "needs a program after --"},
      {{"--", "curl"}, "needs --launch"},
      {{"--launch", "--replay", "a.har", "--", "curl"}, "excludes --replay"},
      {{"--launch", "--count", "3", "--", "curl"}, "excludes --duration and --count"},
      // A launched program's traffic is read by the proxy alone.
      {{"--launch", "--read-pcap", "x.pcap", "--", "curl"}, "exclude the proxy's options"},
      {{"--ca-path", "--trust-ca"}, "use one of"},
      {{"--untrust-ca", "--launch", "--", "curl"}, "use one of"},
      {{"--replay", "a.har", "--intercept-tls"}, "exclude"},
      {{"--replay", "a.har", "--ca-dir", "/ca"}, "exclude"},
      {{"--replay", "a.har", "--upstream-ca", "/o.pem"}, "--upstream-ca, --no-intercept"},
      {{"--read-pcap", "x.pcap", "--no-intercept", "a.test"}, "exclude the proxy's options"},
      {{"--ca-dir"}, "needs a value"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseCliOptions(c.args, error)) << c.args[0];
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

namespace {

class CScriptedRunner : public ICommandRunner {
 public:
  int exitCode = 0;
  CommandResult Run(const std::vector<std::string>&) override { return CommandResult{true, exitCode, "denied\n"}; }
};

std::string Captured(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

}  // namespace

TEST(CliHttpsOptions, UntrustPrintsEveryStepAndFailsWhenOneFailed) {
  char pattern[] = "/tmp/wl-untrust-XXXXXX";
  const std::string tmp = ::mkdtemp(pattern);
  TrustRoots roots{tmp, tmp + "/nssdb", "ann", false, {"sudo"}};
  std::FILE* planted = std::fopen((tmp + "/wirelens-ann.crt").c_str(), "w");
  std::fclose(planted);
  CliOptions options;
  options.untrustCa = true;
  for (int runnerExit : {0, 1}) {
    CScriptedRunner runner;
    runner.exitCode = runnerExit;
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(RunCaCommand(options, roots, runner, out, stderr), runnerExit == 0 ? 0 : 1);
    const std::string text = Captured(out);
    std::fclose(out);
    EXPECT_NE(text.find(runnerExit == 0 ? "ok      system store: removed" : "FAILED  system store: sudo rm"),
              std::string::npos) << text;
    EXPECT_NE(text.find("NSS database"), std::string::npos) << text;
    EXPECT_NE(text.find("Firefox"), std::string::npos) << text;
  }
  std::remove((tmp + "/wirelens-ann.crt").c_str());
  std::remove(tmp.c_str());
}
