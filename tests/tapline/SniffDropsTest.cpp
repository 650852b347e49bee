// A live capture whose host stops taking events: the kernel's ring fills and
// drops packets, and the capture's status says how many while it runs. Needs
// CAP_NET_RAW (skipped without it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tapline/TaplineApi.h"

namespace {

using Clock = std::chrono::steady_clock;

// Holds the capture thread in the host's callback until opened.
struct CGate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
  static int32_t Callback(void*, const CAPTURE_EVENT*, void* context) {
    auto* gate = static_cast<CGate*>(context);
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [gate] { return gate->open; });
    return 1;
  }
};

std::string Status() {
  char text[2048] = {};
  GetCaptureStatus(text, sizeof text);
  return text;
}

int Listen(uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    return -1;
  port = ntohs(a.sin_port);
  return fd;
}

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : -1;
}

class SniffDrops : public testing::Test {
 protected:
  void TearDown() override {
    m_gate.Open();
    CloseHTTP();
    SetCaptureOption("sniff", "");
    for (int fd : {m_client, m_listener}) if (fd >= 0) close(fd);
    if (m_sink.joinable()) m_sink.join();
  }
  CGate m_gate;
  int m_listener = -1, m_client = -1;
  std::thread m_sink;
};

TEST_F(SniffDrops, TheStatusCountsPacketsTheKernelDroppedWhileTheCaptureRuns) {
  uint16_t port = 0;
  ASSERT_GE(m_listener = Listen(port), 0);
  ASSERT_EQ(SetCaptureOption("sniff", "lo"), 0);
  ASSERT_EQ(SetCaptureOption("sniff-filter", ("tcp port " + std::to_string(port)).c_str()), 0);
  if (InitHTTP(&CGate::Callback, &m_gate) != 0) GTEST_SKIP() << Status();
  m_sink = std::thread([this] {  // reads and forgets
    int fd = accept(m_listener, nullptr, nullptr);
    std::vector<char> buffer(1 << 16);
    while (fd >= 0 && read(fd, buffer.data(), buffer.size()) > 0) {}
    if (fd >= 0) close(fd);
  });
  ASSERT_GE(m_client = Connect(port), 0);
  // Its header holds the capture thread in the callback; the body then fills
  // the kernel's ring (well over its size) with nobody taking packets off it.
  const std::string header = "POST /flood HTTP/1.1\r\nHost: sink\r\nContent-Length: 100000000000\r\n\r\n";
  ASSERT_EQ(write(m_client, header.data(), header.size()), static_cast<ssize_t>(header.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<char> block(1 << 16, 'x');
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < 8192 && Clock::now() < deadline; ++i)  // 512 MiB
    ASSERT_EQ(write(m_client, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  m_gate.Open();
  std::string status;
  for (int i = 0; i < 100 && (status = Status()).find("packets (the capture fell behind)") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(status.find("; warning: the kernel dropped "), std::string::npos) << status;
  EXPECT_EQ(status.rfind("capturing on lo", 0), 0u) << status;
}

}  // namespace
