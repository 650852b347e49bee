// The proxy in this process with its events collected, curl or a raw socket
// as the client, origins from OriginServer.h on loopback.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OriginServer.h"
#include "capture/CaptureEvent.h"
#include "tapline/TaplineApi.h"

struct Event {
  int kind;
  uint32_t id;
  std::string user, program, text, data;  // data: a header, a block, or a failure's reason
  int32_t headerSize, contentSize;
};

std::string Shell(const std::string& command);

// Writes the bytes and keeps the connection.
bool Reply(int fd, const std::string& bytes);

class ProxyEndToEnd : public ::testing::Test {
 protected:
  using Options = std::vector<std::pair<std::string, std::string>>;
  void SetUp() override;
  void TearDown() override;
  // Options for this fixture on top of the defaults; "listen" among them replaces 127.0.0.1:0.
  virtual Options ExtraOptions() const { return {}; }

  static int32_t Collect(void*, const CAPTURE_EVENT* e, void* context);

  // Runs curl through the proxy; returns what -w and the body printed.
  std::string Curl(const std::string& args);
  std::string Origin(const COriginServer& o, const std::string& path);

  // Every event but the end markers; texts whole, through the record's extension.
  std::vector<Event> Events();
  // For each end marker: its capture id and how many events came before it.
  // The proxy ends an exchange once its last bytes are written to the client,
  // so a marker may follow the client's return: waits (bounded) for atLeast.
  std::vector<std::pair<uint32_t, std::size_t>> EndMarkers(std::size_t atLeast = 0);
  std::vector<Event> OfKind(int kind);
  std::string Joined(int kind);

  std::string m_port;
  std::atomic<bool> m_closed{false};
  std::atomic<int> m_lateCalls{0};
  std::mutex m_mutex;
  std::vector<Event> m_events;
  std::vector<std::pair<uint32_t, std::size_t>> m_endMarkers;
};

// A plain TCP client of the proxy on 127.0.0.1, for what curl would not send.
class CRawClient {
 public:
  explicit CRawClient(const std::string& port);
  ~CRawClient();
  CRawClient(const CRawClient&) = delete;
  CRawClient& operator=(const CRawClient&) = delete;

  bool Connected() const { return m_fd >= 0; }
  // False once the proxy has closed or reset the connection.
  bool Send(std::string_view bytes);
  // Reads until text holds marker, the proxy closes, or limit passes.
  std::string ReadUntil(std::string_view marker, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads until the proxy closes (true) or limit passes (false); out gets what came.
  bool ReadToClose(std::string& out, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  int m_fd = -1;
  bool m_ended = false;
  std::string m_pending;  // read past a marker
};
