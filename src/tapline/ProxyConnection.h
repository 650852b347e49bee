// One client connection of the forward proxy: carries out what its engine
// (CProxyEngine) decides. It holds the two streams and their buffers, the
// resolver and the upstream's candidate addresses, and the one timer that
// wakes the engine's clock; every decision (what to forward, when to reuse,
// reject, linger, tunnel or intercept) is the engine's. Lives on one I/O
// thread; its lifetime is held by its pending operations (shared_from_this)
// and by the connection manager (the attribution worker knows it by id only).
#pragma once

#include <asio.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tapline/ClientAttribution.h"
#include "tapline/Http2Relay.h"
#include "tapline/ProxyEngine.h"
#include "tapline/ProxySettings.h"
#include "tapline/ProxyStream.h"
#include "tapline/TlsContexts.h"

namespace tapline {

class CConnectionManager;
class CAttributionWorker;

struct CProxyShared {
  EmitEvent emit;
  CConnectionManager* manager = nullptr;
  CAttributionWorker* attribution = nullptr;
  CProxySettings settings;
  std::shared_ptr<CTlsContexts> tls;  // set when CONNECT tunnels are read
  std::atomic<uint32_t> nextId{1};
};

class CProxyConnection : public std::enable_shared_from_this<CProxyConnection> {
 public:
  CProxyConnection(asio::ip::tcp::socket client, CProxyShared& shared);
  void Start();
  asio::any_io_executor Executor() { return m_client.Socket().get_executor(); }
  uint32_t Id() const { return m_nId; }
  // The client's user and program, from the attribution worker; on the connection's executor.
  void OnIdentity(CClientIdentity identity);
  // Closes both sockets; used at shutdown once the I/O threads have stopped.
  void Stop();

 private:
  // One read takes what a large body has ready (events still carry at most
  // CAPTURE_DATA_SIZE bytes each): many times fewer reads, writes and
  // wake-ups than a record's worth at a time. Responses are where large
  // bodies mostly are; beyond 256 KiB the gain is gone.
  template <std::size_t N>
  using Buffer = std::array<char, N>;
  using RequestBuffer = Buffer<64 * 1024>;
  using ResponseBuffer = Buffer<256 * 1024>;

  // Carries out the engine's actions in order, then sets the clock's timer.
  void Run();
  void Execute(const CProxyAction& a);
  void ReadClient(std::string_view keep);
  void ReadUpstream();
  void WriteClient(std::string_view bytes, std::string_view more);
  void WriteUpstream(std::string_view bytes);
  // The upstream connection.
  void OpenUpstream(const CProxyAction& a);
  bool UpstreamIdle();
  void ConnectTo(const std::vector<asio::ip::tcp::endpoint>& candidates);
  void ConnectToCandidate(std::size_t index, const asio::error_code& previous);
  void OnUpstreamConnected(const asio::error_code& ec);
  // TLS with the client (interception) and with the origin.
  void StartClientTls(std::string_view early, bool h2);
  void OnClientHandshake(const asio::error_code& ec);
  void StartOriginTls(std::string_view host, bool h2);
  void EndClientTls();
  // Both TLS sides on h2: the relay takes the connection over from the engine.
  void StartRelay(const CProxyAction& a);
  void RunRelay();
  void RelayRead(CHttp2Relay::Side side);
  void RelayWrite(CHttp2Relay::Side side, std::string_view bytes);
  void Close(bool withdraw);
  // The clock's timer wakes the engine when it has something due.
  void WakeClock();
  void OnClockTick();

  CProxyShared& m_shared;
  CProxyStream m_client;
  CProxyStream m_upstream;
  asio::ip::tcp::resolver m_resolver;
  asio::steady_timer m_clockTimer;
  CProxyEngine::TimePoint m_clockWake{};  // when m_clockTimer is due, if waiting
  bool m_bClockWaiting = false;
  // Not zeroed: an idle connection's buffers cost no memory until read into.
  RequestBuffer m_reqBuf;
  ResponseBuffer m_respBuf;
  uint32_t m_nId;
  CProxyEngine m_engine;
  std::unique_ptr<CHttp2Relay> m_relay;
  std::vector<asio::ip::tcp::endpoint> m_candidates;
  std::string m_strUpstreamHost;  // what the upstream is being opened to
  std::string m_strUpstreamKey;   // host:port, for the failure texts
  std::string m_strOriginName;    // the name the origin's certificate must prove
};

}  // namespace tapline
