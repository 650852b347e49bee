/*
 * Checks the launch side of the monitor. ProxyUrlFor and NoProxyWarning are pure functions,
 * checked against tables. LaunchEnvironment and CProgramLauncher are exercised by starting real
 * sh, python3 and sleep processes. A launched program often writes what it saw, such as its
 * environment or its open descriptors, to a file in a fresh mkdtemp directory, and the test reads
 * that file back after PollUntilEnded has seen the exit code. Every start passes an explicit
 * environment list to StartWith, so the child sees only those variables, and a PATH must be among
 * them for the program to be found.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "launch/LaunchEnvironment.h"
#include "launch/ProgramLauncher.h"

namespace wirelens {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Polls (bounded) until the program ends; kills it when it does not.
std::optional<int> PollUntilEnded(CProgramLauncher& launcher, std::chrono::seconds limit = std::chrono::seconds(10)) {
  // The deadline is measured on the steady clock, so a change of the wall clock during the test
  // can neither lengthen nor shorten the wait.
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // Poll gives nothing while the program runs and its exit code once it has ended, so the first
    // code seen is returned at once.
    if (auto code = launcher.Poll()) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On timeout the program is killed and then reaped by Wait, so no child outlives the test; the
  // nullopt makes the caller's equality check fail.
  launcher.Forward(SIGKILL);
  launcher.Wait();
  return std::nullopt;
}

// Reads the NUL-terminated KEY=VALUE records that the Python child writes, in binary mode because
// values may hold any byte but NUL. Each record is split at its first '=', so "KEEP=a=b" gives the
// key KEEP and the value "a=b".
std::map<std::string, std::string> ReadEnvironmentDump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::map<std::string, std::string> env;
  for (std::string entry; std::getline(in, entry, '\0');) {
    std::size_t eq = entry.find('=');
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

TEST(ProxyUrlFor, PointsAtTheListeningAddressWithUnspecifiedOnesMadeLoopback) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1:8888", "http://127.0.0.1:8888"}, {"0.0.0.0:9000", "http://127.0.0.1:9000"},
      {"[::]:9000", "http://[::1]:9000"},          {"[::1]:41000", "http://[::1]:41000"},
      {"192.168.1.5:8080", "http://192.168.1.5:8080"},
  };
  for (const auto& [listen, url] : cases) EXPECT_EQ(ProxyUrlFor(listen), url) << listen;
}

// The child dumps os.environb to the file, which shows the environment exactly as the launched
// process received it. The user's HTTPS_PROXY and SSL_CERT_FILE must be overridden by the
// settings, while NO_PROXY and KEEP must reach the child untouched.
TEST(LaunchEnvironment, TheProgramSeesTheProxyAndCaVariablesOverTheUsersAndKeepsTheRest) {
  char pattern[] = "/tmp/wl-launch-XXXXXX";
  const fs::path tmp = ::mkdtemp(pattern);
  const std::string dump = (tmp / "env").string();
  LaunchSettings settings;
  settings.argv = {"python3", "-c",
                   "import os,sys\n"
                   "open(sys.argv[1],'wb').write(b''.join(k+b'='+v+b'\\0' for k,v in os.environb.items()))",
                   dump};
  settings.proxyUrl = "http://127.0.0.1:4321";
  // The space in the bundle path checks that the value is passed verbatim, with no quoting or
  // splitting.
  settings.caBundle = "/ca dir/bundle.pem";
  settings.wgetSettings = "/run/wgetrc-1";
  // PATH is copied from the test's own environment so that python3 can be found.
  const std::vector<std::string> base = {"PATH=" + std::string(std::getenv("PATH")), "HTTPS_PROXY=http://elsewhere:1",
                                         "SSL_CERT_FILE=/etc/other.pem", "NO_PROXY=example.org", "KEEP=a=b"};

  CProgramLauncher launcher;
  std::string error;
  ASSERT_TRUE(launcher.StartWith(settings.argv, LaunchEnvironment(settings, base), error)) << error;
  ASSERT_EQ(PollUntilEnded(launcher), 0);
  auto env = ReadEnvironmentDump(dump);
  // The directory is removed as soon as the dump is read, before any expectation can fail.
  fs::remove_all(tmp);

  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
    EXPECT_EQ(env[name], "http://127.0.0.1:4321") << name;
  for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE", "REQUESTS_CA_BUNDLE", "GIT_SSL_CAINFO"})
    EXPECT_EQ(env[name], "/ca dir/bundle.pem") << name;
  EXPECT_EQ(env["NODE_EXTRA_CA_CERTS"], "/ca dir/bundle.pem");
  EXPECT_EQ(env["NODE_USE_ENV_PROXY"], "1");
  EXPECT_EQ(env["WGETRC"], "/run/wgetrc-1");
  EXPECT_EQ(env["NO_PROXY"], "example.org");
  EXPECT_EQ(env["KEEP"], "a=b");
}

// Without a caBundle or wgetSettings, no CA, Node or wget variable may be added, and the user's
// own SSL_CERT_FILE survives.
TEST(LaunchEnvironment, WithoutABundleNoCaVariableIsSet) {
  LaunchSettings settings;
  settings.proxyUrl = "http://127.0.0.1:1";
  for (const std::string& entry : LaunchEnvironment(settings, {"SSL_CERT_FILE=/mine.pem"}))
    EXPECT_TRUE(entry.rfind("NODE_EXTRA", 0) != 0 && entry.rfind("CURL_CA", 0) != 0 && entry.rfind("WGETRC", 0) != 0)
        << entry;
  // The user's entry is still the first element, so LaunchEnvironment places the base entries
  // ahead of anything it adds.
  EXPECT_EQ(LaunchEnvironment(settings, {"SSL_CERT_FILE=/mine.pem"}).front(), "SSL_CERT_FILE=/mine.pem");
}

// A warning is expected when a no_proxy or NO_PROXY entry, in either case, names localhost, a
// loopback address or "*", even after a comma and a space. An empty value gets no warning, and
// neither does a variable whose name only contains NO_PROXY.
TEST(NoProxyWarning, WarnsOnlyWhenLoopbackOriginsWouldBypassTheProxy) {
  const std::pair<const char*, bool> cases[] = {
      {"no_proxy=localhost", true},  {"NO_PROXY=example.org, 127.0.0.1", true}, {"no_proxy=*", true},
      {"NO_PROXY=::1", true},        {"NO_PROXY=example.org,.corp", false},      {"no_proxy=", false},
      {"NOT_NO_PROXY=localhost", false},
  };
  for (const auto& [entry, warns] : cases) EXPECT_EQ(!NoProxyWarning({entry}).empty(), warns) << entry;
}

// The shell either exits with a status or kills itself. A death by signal must come back as 128
// plus the signal number, so SIGKILL (9) gives 137.
TEST(ProgramLauncher, GivesTheExitCodeOrOneHundredTwentyEightPlusTheSignal) {
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"sh", "-c", "exit 0"}, 0},
      {{"sh", "-c", "exit 7"}, 7},
      {{"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
      {{"sh", "-c", "kill -SEGV $$"}, 128 + SIGSEGV},
  };
  for (const auto& [argv, code] : cases) {
    CProgramLauncher launcher;
    std::string error;
    ASSERT_TRUE(launcher.StartWith(argv, {"PATH=/usr/bin:/bin"}, error)) << error;
    EXPECT_EQ(PollUntilEnded(launcher), code) << argv.back();
    // Wait after a successful Poll must return the same code rather than wait again.
    EXPECT_EQ(launcher.Wait(), code);  // the code stays once known
  }
}

// A program that PATH cannot resolve must make StartWith fail synchronously, with an error naming
// the program and no started process.
TEST(ProgramLauncher, AMissingProgramIsAnErrorNotALaunch) {
  CProgramLauncher launcher;
  std::string error;
  EXPECT_FALSE(launcher.StartWith({"wirelens-no-such-program"}, {"PATH=/usr/bin:/bin"}, error));
  EXPECT_NE(error.find("wirelens-no-such-program"), std::string::npos);
  EXPECT_FALSE(launcher.Started());
}

// The monitor blocks SIGINT/SIGTERM in all its threads and ignores SIGPIPE;
// its program must not inherit either, or a forwarded stop would never land.
TEST(ProgramLauncher, AForwardedSignalReachesAProgramStartedWhileTheCallerBlocksIt) {
  std::optional<int> code;
  // The test runs in its own thread so the blocked signal mask applies to that thread only, not to
  // the thread running the tests.
  std::thread([&] {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // A child forked from this thread inherits this mask, so the launcher has to unblock the
    // signals in the child before it runs the program.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    // SIGINT is ignored only while StartWith runs. An ignored disposition survives exec, so the
    // launcher must reset it for the forwarded SIGINT to end sleep.
    sigaction(SIGINT, &ignore, &before);
    CProgramLauncher launcher;
    std::string error;
    bool started = launcher.StartWith({"sleep", "30"}, {"PATH=/usr/bin:/bin"}, error);
    // The previous disposition is restored right after the start, so later tests run with the
    // default handling.
    sigaction(SIGINT, &before, nullptr);
    if (!started) return;
    // The short pause lets sleep get going, so the Poll below sees a running program rather than a
    // start still in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(launcher.Poll());  // still running
    EXPECT_TRUE(launcher.Forward(SIGINT));
    code = PollUntilEnded(launcher, std::chrono::seconds(5));
    EXPECT_FALSE(launcher.Forward(SIGTERM));  // ended: nothing to send to
  }).join();
  // sleep killed by SIGINT (2) must report 130.
  EXPECT_EQ(code, 128 + SIGINT);
}

// A descriptor some library left inheritable, a listening socket above all,
// must not reach the program: it would keep the port after we are gone.
TEST(ProgramLauncher, TheProgramGetsOnlyStandardInputOutputAndError) {
  // Created without close-on-exec, this socket would cross exec unless the launcher closes every
  // descriptor above 2.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);  // no SOCK_CLOEXEC
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  // sin_port stays zero from value-initialisation, so bind takes any free port.
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  const int file = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(file, 0);
  char pattern[] = "/tmp/wl-launch-XXXXXX";
  const fs::path tmp = ::mkdtemp(pattern);
  const std::string listing = (tmp / "fds").string();

  CProgramLauncher launcher;
  std::string error;
  // The probe calls fstat on descriptors 0 to 1023 and writes the open ones, separated by spaces.
  // The list is built before the output file is opened, so that file's descriptor is not counted.
  const char* program =
      "import os, sys\n"
      "def is_open(fd):\n"
      "    try:\n"
      "        return os.fstat(fd) is not None\n"
      "    except OSError:\n"
      "        return False\n"
      "found = ' '.join(str(fd) for fd in range(1024) if is_open(fd))\n"
      "open(sys.argv[1], 'w').write(found)\n";
  // The socket and the file are closed only after the start, so both are open in the parent when
  // the child is created.
  const bool started =
      launcher.StartWith({"python3", "-c", program, listing}, {"PATH=" + std::string(std::getenv("PATH"))}, error);
  ::close(listener);
  ::close(file);
  ASSERT_TRUE(started) << error;
  ASSERT_EQ(PollUntilEnded(launcher), 0);
  std::ifstream in(listing);
  std::string fds((std::istreambuf_iterator<char>(in)), {});
  fs::remove_all(tmp);
  // Only standard input, output and error may remain.
  EXPECT_EQ(fds, "0 1 2");
}

}  // namespace
}  // namespace wirelens
