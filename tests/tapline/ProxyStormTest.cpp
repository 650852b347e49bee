// A burst of short connections through the real proxy (in this process, with
// the real look-up behind a gate): the next client's request is answered by a
// look-up of its own connection alone, however many came and went before it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "ProxyFixture.h"
#include "tapline/ProxyServer.h"

namespace {

using namespace std::chrono_literals;

// Holds the first look-up until released (bounded, so a failed test cannot
// hang the proxy's shutdown), and notes how many clients each one was asked.
class CGatedLookUp {
 public:
  std::vector<tapline::CClientIdentity> operator()(const std::vector<tapline::CSocketEnds>& clients) {
    {
      std::unique_lock lock(m_mutex);
      m_sizes.push_back(clients.size());
      m_changed.notify_all();
      m_changed.wait_for(lock, 30s, [this] { return m_bOpen; });
    }
    return tapline::LookUpClients(clients);
  }
  bool WaitForFirst() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 10s, [this] { return !m_sizes.empty(); });
  }
  void Open() {
    std::lock_guard lock(m_mutex);
    m_bOpen = true;
    m_changed.notify_all();
  }
  std::vector<std::size_t> Sizes() {
    std::lock_guard lock(m_mutex);
    return m_sizes;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::size_t> m_sizes;
  bool m_bOpen = false;
};

// Opens the gate when it goes out of scope, before the proxy stops.
struct GateOpener {
  CGatedLookUp& gate;
  ~GateOpener() { gate.Open(); }
};

// Waits (bounded) until the proxy's attribution counts satisfy done.
bool WaitFor(tapline::CProxyServer& proxy, const std::function<bool(const tapline::CAttributionWorker::Counts&)>& done) {
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    if (done(proxy.AttributionCounts())) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

void ConnectAndClose(uint16_t port, int times) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  for (int i = 0; i < times; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << i;
    ::close(fd);
  }
}

TEST(ProxyStorm, ShortConnectionsAreNotLookedUpAheadOfTheNextClient) {
  constexpr int kStorm = 5000;
  COriginServer origin([](int fd, const COriginServer::Request&) {
    return Reply(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  });
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> requests;  // user, program
  auto emit = [&](const CAPTURE_EVENT& e) {
    std::lock_guard lock(mutex);
    if (e.nKind == CE_REQUEST_HEADER)
      requests.emplace_back(std::string(wirelens::EventUser(e)), std::string(wirelens::EventProgram(e)));
    return 1;
  };
  CGatedLookUp gate;
  tapline::CProxySettings settings;
  settings.maxConnections = 2 * kStorm;  // none refused: every one of them is queued
  tapline::CProxyServer proxy(emit, settings, nullptr, std::ref(gate));
  GateOpener opener{gate};
  std::string error;
  ASSERT_TRUE(proxy.Start({asio::ip::make_address("127.0.0.1"), 0}, error)) << error;
  const uint16_t port = proxy.Bound().port();

  // An open client's look-up holds the worker while the burst comes and goes.
  CRawClient holder(std::to_string(port));
  ASSERT_TRUE(holder.Connected());
  ASSERT_TRUE(gate.WaitForFirst());
  ConnectAndClose(port, kStorm);
  ASSERT_TRUE(WaitFor(proxy, [](const auto& c) { return c.queued == 1 + kStorm && c.waiting == 0; }))
      << "the closed connections' look-ups are still waiting: " << proxy.AttributionCounts().waiting;

  auto curl = std::async(std::launch::async, [&] {
    return Shell("curl -s --noproxy '' --max-time 60 -x http://127.0.0.1:" + std::to_string(port) +
                 " http://127.0.0.1:" + std::to_string(origin.Port()) + "/after-the-storm 2>&1");
  });
  ASSERT_TRUE(WaitFor(proxy, [](const auto& c) { return c.waiting == 1; }));
  gate.Open();
  EXPECT_EQ(curl.get(), "hello");

  EXPECT_EQ(gate.Sizes(), (std::vector<std::size_t>{1, 1})) << "one look-up each for the holder and curl";
  tapline::CAttributionWorker::Counts counts = proxy.AttributionCounts();
  EXPECT_EQ(counts.rounds, 2u);
  EXPECT_EQ(counts.answered, 2u);
  EXPECT_EQ(counts.refused, 0u);

  std::lock_guard lock(mutex);
  ASSERT_EQ(requests.size(), 1u);
  passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(requests[0].first, pw->pw_name);
  std::string curlPath = Shell("command -v curl");
  curlPath.erase(curlPath.find_last_not_of('\n') + 1);
  EXPECT_EQ(requests[0].second, std::filesystem::canonical(curlPath).string());
}

}  // namespace
