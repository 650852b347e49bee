// Every decision of one HTTP/1.x proxy connection, without any I/O: it is told
// what was read, written, connected or closed and when the clock is due, and
// answers with actions (CProxyAction) that its connection carries out in order.
// It decides when a body block goes on, whether the upstream is reused, when
// the upload stops, when a response header waits for the first body block,
// when the exchange ends, when to reply with an error of its own, linger,
// keep the client, tunnel (CONNECT, 101) and intercept a CONNECT. What an
// exchange is and what it tells the host is CExchange's; when to give up is
// CConnectionClock's.
//
// Each direction (client to upstream, upstream to client) has at most one
// read or write under way; a pump that finds its direction busy returns, and
// the completion pumps on. Read bytes are views into the connection's buffer,
// which it keeps until the engine asks for the next read of that direction.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tapline/ClientAttribution.h"
#include "tapline/ConnectionClock.h"
#include "tapline/Exchange.h"
#include "tapline/HostPatterns.h"
#include "tapline/HttpFramer.h"
#include "tapline/ProxyAction.h"
#include "tapline/ProxyRequest.h"

namespace tapline {

class CProxyEngine {
 public:
  using TimePoint = CConnectionClock::TimePoint;
  using Duration = CConnectionClock::Duration;
  struct Config {
    std::chrono::milliseconds headerTimeout = std::chrono::seconds(30);
    bool intercept = false;                      // CONNECT tunnels may be read
    const CHostPatterns* noIntercept = nullptr;  // hosts tunnelled unread
    std::function<TimePoint()> now;              // the clock's time
  };
  // How a read ended without bytes.
  enum class ReadEnd {
    Eof,        // the peer closed (FIN, or a TLS close_notify)
    Truncated,  // a TLS peer closed TCP without close_notify
    Aborted,    // the read was cancelled (CancelClientRead)
    Error,
  };

  CProxyEngine(Config config, const EmitEvent& emit, uint32_t id);
  CProxyEngine(const CProxyEngine&) = delete;
  CProxyEngine& operator=(const CProxyEngine&) = delete;

  // ---- inputs ----
  // The client connected; identityKnown: its user and program need not be awaited.
  void Start(bool identityKnown);
  void Identified(CClientIdentity identity);
  // A read finished: bytes (for a ReadClient with bytes to keep, those first), or its end.
  void ClientRead(std::string_view bytes);
  void ClientReadEnded(ReadEnd end);
  void UpstreamRead(std::string_view bytes);
  void UpstreamReadEnded(ReadEnd end, std::string_view error);
  // A write finished; error: why it failed, empty when it did not.
  void ClientWritten(std::string_view error);
  void UpstreamWritten(std::string_view error);
  // OpenUpstream with reuse: the upstream is still idle, or it is not.
  void UpstreamReused();
  void UpstreamStale();
  // The name resolved (progress); the upstream connected; its TLS is up.
  void UpstreamResolved() { Touch(); }
  void UpstreamConnected();
  // h2: the origin chose HTTP/2 (ALPN).
  void OriginTlsReady(bool h2 = false);
  // Resolving, connecting or TLS with the origin failed.
  void UpstreamFailed(const std::string& reason, int status = 502);
  // TLS with the client: established (sni: the name it asked for; h2: it chose HTTP/2), or failed.
  void ClientTlsReady(std::string_view sni, bool h2 = false);
  void ClientTlsFailed();
  // Our close_notify went out and the client answered, or gave up.
  void ClientTlsEnded() { Close(); }
  // The clock's time came (see NextWake).
  void Tick();
  // The connection was closed from outside (shutdown).
  void Stop() { m_bClosed = true; }

  // ---- answers ----
  // The next action to carry out; false when there is none.
  bool NextAction(CProxyAction& out);
  // When Tick is due next; TimePoint::max() for never.
  TimePoint NextWake() const { return m_bRelayed ? TimePoint::max() : m_clock.NextWake(); }
  // Closed or failing: what is still under way only ends.
  bool Gone() const { return m_bClosed || m_bFailing; }
  bool Closed() const { return m_bClosed; }
  // The leaf's host for the client's TLS; the TLS layer sets it from the SNI.
  std::string* LeafName() { return &m_strTlsName; }
  const CClientIdentity& Identity() const { return m_identity; }

 private:
  // What a continuation does once a write or read completes.
  using Written = void (CProxyEngine::*)(std::string_view error);
  using Step = void (CProxyEngine::*)();
  enum class Op { None, Reading, Writing };
  enum class ReadFor { Request, TunnelStart, Relay };
  // A client hello larger than this (within the connection's 64 KiB request
  // buffer) is answered without waiting for its end, and without h2.
  static constexpr std::size_t kMaxHelloRead = 16 << 10;

  // The request side: client to upstream.
  void ReadRequest();
  void OnRequestRead(std::string_view bytes, const ReadEnd* end);
  void PumpRequest();
  void OnClientEnd(ReadEnd end);
  void OnRequestHeader();
  void StartExchange();
  void BeginExchange();
  void StopUpload(const std::string& reason);
  // The upstream connection.
  void ConnectUpstream();
  void OpenFreshUpstream();
  void OnUpstreamReady();
  void OnRequestHeaderSent();
  void SendUpstream(std::string_view bytes, Step then);
  void AfterUpstreamWrite(std::string_view error);
  void OnUpstreamWriteFailed(std::string_view error);
  // The response side: upstream to client.
  void ReadResponse();
  void OnResponseEnd(bool truncated);
  void PumpResponse();
  void OnResponseStep(CExchange::Taken t);
  void AfterHeldHeader();
  void OnFinalHeader();
  void ForwardInterim();
  void DeliverResponseHeader();
  void AfterResponseHeader();
  void SendToClient(std::string_view bytes, Step then);
  void AfterClientWrite(std::string_view error);
  void OnExchangeDone();
  // CONNECT and 101 Switching Protocols: bytes relayed both ways, counted only.
  void StartTunnel();
  void AfterTunnelAnswer(std::string_view error);
  void Relay(bool fromServer);
  void RelayRead(bool fromServer);
  void AfterRelayWrite(bool fromServer, std::string_view error);
  void AfterRelayToClient(std::string_view error) { AfterRelayWrite(true, error); }
  void AfterRelayToUpstream(std::string_view error) { AfterRelayWrite(false, error); }
  void OnRelayRead(bool fromServer, std::string_view bytes, const ReadEnd* end);
  // Interception: our 200 to the CONNECT, the client's first bytes, then TLS
  // with the client and with the origin, plain requests, or a plain tunnel.
  bool Intercepts(const std::string& host) const;
  void InterceptTunnel();
  void AfterInterceptAnswer(std::string_view error);
  void ReadTunnelStart();
  void OnTunnelStart(std::string_view bytes, const ReadEnd* end);
  void DecideTunnel();
  void ReadPlainTunnel();
  void OpenTunnel();
  void ConnectOriginFirst(std::string_view sni);
  void ConnectForPriorKnowledge();
  void AcceptTls(bool h2 = false);
  void RelayHttp2();

  void Fail(const std::string& reason, int status = 502);
  void Reject(int status, const std::string& reason);
  void AfterReject(std::string_view error);
  void Linger();
  void EndTls();
  void Close();
  void CloseUpstream();
  void Touch() { m_clock.Activity(); }
  void Do(CProxyAction action);
  void WriteClient(std::string_view bytes, std::string_view more, Written then);
  void WriteUpstream(std::string_view bytes, Written then);

  Config m_config;
  CConnectionClock m_clock;
  CProxyActions m_actions;

  CHttpFramer m_request{CHttpFramer::Side::Request};
  CHttpFramer m_response{CHttpFramer::Side::Response};
  // Bytes read and not yet taken, in the connection's buffers.
  std::string_view m_reqIn, m_respIn;
  Op m_eRequestOp = Op::None, m_eResponseOp = Op::None;
  ReadFor m_eClientReadFor = ReadFor::Request, m_eUpstreamReadFor = ReadFor::Request;
  Written m_afterClientWrite = nullptr, m_afterUpstreamWrite = nullptr;
  Step m_afterUpstreamSent = nullptr, m_afterClientSent = nullptr;

  uint32_t m_nId;
  EmitEvent m_emit;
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
  bool m_bClientTls = false;
  // A client offering h2: the origin is asked first, and the client is let
  // choose h2 only when the origin did; both on h2 hands the connection over.
  bool m_bOriginFirst = false;
  bool m_bOriginH2 = false;
  bool m_bUpstreamUnused = false;
  bool m_bPriorKnowledge = false;  // the tunnel's client sent the HTTP/2 preface in cleartext
  bool m_bRelayWaitsForIdentity = false;
  bool m_bRelayed = false;
  std::string m_strUpstreamKey;  // host:port the upstream is connected to
  bool m_bUpstreamTls = false;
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
  CExchange::Taken m_heldStep{};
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
