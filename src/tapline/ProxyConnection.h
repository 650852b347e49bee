// One client connection of the forward proxy: reads requests, forwards them
// to their origin, streams both bodies and reports every step as capture
// events. With interception on, a CONNECT is answered here and the client's
// first bytes decide the rest: TLS turns the client side into TLS and the
// requests inside take the same path, to the tunnel's origin over TLS; plain
// HTTP is read the same way without TLS; anything else (or a client that
// waits for the server to speak) is relayed untouched. Lives on one I/O
// thread; its lifetime is held by its pending operations (shared_from_this)
// and by the connection manager (the attribution worker knows it by id only).
//
// Each direction (client to upstream, upstream to client) has one buffer and
// at most one pending operation on it, read or write; a pump that finds its
// direction busy returns, and the pending operation's completion pumps on.
// What an exchange is and what it tells the host is CExchange's, as for the
// passive capture; when to give up is CConnectionClock's, woken by one timer.
#pragma once

#include <asio.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tapline/ClientAttribution.h"
#include "tapline/ConnectionClock.h"
#include "tapline/Exchange.h"
#include "tapline/HttpFramer.h"
#include "tapline/ProxyRequest.h"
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
  using Step = void (CProxyConnection::*)();
  enum class Op { None, Reading, Writing };

  // The request side: client to upstream.
  void ReadRequest();
  void OnRequestRead(const asio::error_code& ec, std::size_t n);
  void PumpRequest();
  void SendRequestBlock(std::string_view block);
  void OnClientEnd(const asio::error_code& ec);
  void OnRequestHeader();
  void StartExchange();
  void BeginExchange();
  void OnRequestDone();
  void StopUpload(const std::string& reason);
  // The upstream connection.
  void ConnectUpstream();
  void ConnectTo(const std::vector<asio::ip::tcp::endpoint>& candidates);
  void ConnectToCandidate(std::size_t index, const asio::error_code& previous);
  void OnUpstreamConnected(const asio::error_code& ec);
  bool CanReuseUpstream(const std::string& key);
  void OnRequestHeaderSent();
  void SendUpstream(std::string_view bytes, Step then);
  void OnUpstreamWriteFailed(const asio::error_code& ec);
  // The response side: upstream to client.
  void ReadResponse();
  void OnResponseRead(const asio::error_code& ec, std::size_t n);
  void OnResponseEnd(bool truncated);
  void PumpResponse();
  void OnResponseStep(CHttpFramer::Result r);
  void AfterHeldHeader();
  void OnResponseHeader();
  void ForwardInterim();
  void DeliverResponseHeader();
  void AfterResponseHeader();
  void SendToClient(std::string_view bytes, Step then);
  void OnExchangeDone();
  // CONNECT and 101 Switching Protocols: bytes relayed both ways, counted only.
  void StartTunnel();
  void Relay(bool upstream);
  void RelayRead(bool upstream);
  void OnRelayEnd(bool upstream, const asio::error_code& ec);
  // Interception: our 200 to the CONNECT, the client's first bytes, then TLS
  // with the client and with the origin, plain requests, or a plain tunnel.
  bool Intercepts(const std::string& host) const;
  void InterceptTunnel();
  void WatchTunnel();
  void ReadTunnelStart();
  void OnTunnelStart(const asio::error_code& ec, std::size_t n);
  void DecideTunnel();
  void ReadPlainTunnel();
  void OpenTunnel();
  void AcceptTls();
  void OnClientHandshake(const asio::error_code& ec);
  void StartOriginTls();
  void OnOriginHandshake(const asio::error_code& ec);
  void OnUpstreamReady();
  void EndTls();

  void Fail(const std::string& reason, int status = 502);
  void Reject(int status, const std::string& reason);
  void Linger();
  void Close();
  void CloseUpstream();
  void ArmHeaderTimer();
  // The clock's timer wakes it when it has something due.
  void WakeClock();
  void OnClockTick();
  bool Gone() const { return m_bClosed || m_bFailing; }
  void Touch() { m_clock.Activity(); }

  CProxyShared& m_shared;
  CProxyStream m_client;
  CProxyStream m_upstream;
  asio::ip::tcp::resolver m_resolver;
  asio::steady_timer m_clockTimer;
  CConnectionClock m_clock;
  CConnectionClock::TimePoint m_clockWake{};  // when m_clockTimer is due, if waiting
  bool m_bClockWaiting = false;
  CHttpFramer m_request{CHttpFramer::Side::Request};
  CHttpFramer m_response{CHttpFramer::Side::Response};
  // Not zeroed: an idle connection's buffers cost no memory until read into.
  RequestBuffer m_reqBuf;
  ResponseBuffer m_respBuf;
  std::size_t m_nReqBegin = 0, m_nReqEnd = 0, m_nRespBegin = 0, m_nRespEnd = 0;
  Op m_eRequestOp = Op::None, m_eResponseOp = Op::None;

  uint32_t m_nId;
  CClientIdentity m_identity;
  bool m_bIdentityKnown = false;
  bool m_bHeaderWaitsForIdentity = false;

  CUpstreamRequest m_target;
  // An intercepted tunnel: whether its requests are read and carried in TLS,
  // its origin, and the name its leaf was made for (the CONNECT host, or the
  // SNI it allows: ChooseLeafHost), which the origin must prove.
  bool m_bIntercepted = false;
  bool m_bInsideTls = false;
  std::string m_strTunnelHost;
  uint16_t m_nTunnelPort = 0;
  std::string m_strTlsName;
  // Our 200 went out before the client showed what it speaks.
  bool m_bConnectAnswered = false;
  std::vector<asio::ip::tcp::endpoint> m_candidates;
  std::string m_strUpstreamKey;  // host:port the upstream socket is connected to
  std::string m_strReplyText;    // a reply of our own (502, 400, 200 for CONNECT)
  std::string m_strUploadError;  // why the request could not be sent on
  CExchange m_exchange;
  bool m_bUpstreamOpen = false;
  bool m_bRequestDone = false;
  bool m_bUploadStopped = false;  // the server answered early or stopped taking the request
  bool m_bSentToClient = false;
  // A response header waiting to go out with the first body block, in one
  // write (a copy: the framer forgets it at the response's end); m_heldStep
  // is a step that had to wait for the header to go alone.
  std::string m_strHeldHeader;
  CHttpFramer::Result m_heldStep{};
  bool m_bKeepClient = false;
  bool m_bClientHttp10 = false;
  bool m_bClientEnded = false;
  bool m_bLingering = false;
  bool m_bTunnel = false;
  bool m_bClosed = false;
  bool m_bFailing = false;
  int m_nRelaysOpen = 0;
};

}  // namespace tapline
