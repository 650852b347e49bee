// Interception of a CONNECT tunnel: the engine answers the CONNECT itself and
// looks at what the client sends first. A TLS client's handshake is completed
// with a leaf from the user's authority; plain HTTP is read as it comes. Either
// way the requests inside are read as plain ones and each goes to the tunnel's
// origin over a connection of its own (TLS, verified unless told otherwise,
// when the client spoke TLS); the CONNECT is not an exchange of its own.
// Anything else, and a client that waits for the server to speak first, is
// relayed untouched as one exchange, as without interception.
#include "tapline/ProxyEngine.h"

#include <utility>

#include "tapline/Http2Frames.h"
#include "tapline/LeafName.h"
#include "tapline/TlsClientHello.h"
#include "tapline/TunnelSniff.h"

namespace tapline {

bool CProxyEngine::Intercepts(const std::string& host) const {
  return m_config.intercept && !(m_config.noIntercept && m_config.noIntercept->Matches(host));
}

void CProxyEngine::InterceptTunnel() {
  m_strTunnelHost = m_target.host;
  m_nTunnelPort = m_target.port;
  m_strTlsName = m_target.host;
  m_strReplyText = "HTTP/1.1 200 Connection Established\r\n\r\n";
  m_bConnectAnswered = true;
  m_eResponseOp = Op::Writing;
  WriteClient(m_strReplyText, {}, &CProxyEngine::AfterInterceptAnswer);
}

// The bytes that came behind the CONNECT may tell already; else the client's
// next ones, or its silence.
void CProxyEngine::AfterInterceptAnswer(std::string_view error) {
  m_eResponseOp = Op::None;
  if (Gone()) return;
  if (!error.empty()) return Close();
  m_clock.WatchSilence(m_config.now());
  DecideTunnel();
}

// Reads on behind the bytes so far, which the connection keeps at its buffer's start.
void CProxyEngine::ReadTunnelStart() {
  m_eRequestOp = Op::Reading;
  m_eClientReadFor = ReadFor::TunnelStart;
  Do({.kind = CProxyAction::Kind::ReadClient, .bytes = m_reqIn});
}

void CProxyEngine::OnTunnelStart(std::string_view bytes, const ReadEnd* end) {
  m_eRequestOp = Op::None;
  if (Gone()) return;
  Touch();
  if (!end) m_reqIn = bytes;
  // A client that leaves before it has shown what it speaks leaves nothing to relay.
  if (end && *end != ReadEnd::Aborted) return Close();
  DecideTunnel();
}

// A TLS client is read up to its whole hello: whether it offers h2 decides
// what the origin is offered, before the client is answered.
void CProxyEngine::DecideTunnel() {
  TunnelContent content = SniffTunnel(m_reqIn, m_clock.SilenceOver());
  if (content == TunnelContent::NeedMore) return ReadTunnelStart();
  if (content == TunnelContent::Tls) {
    CTlsClientHello hello;
    auto r = hello.Read(m_reqIn);
    if (r == CTlsClientHello::Result::NeedMore && !m_clock.SilenceOver() && m_reqIn.size() < kMaxHelloRead)
      return ReadTunnelStart();
    m_clock.StopSilence();
    if (r == CTlsClientHello::Result::Ok && hello.Offers("h2")) return ConnectOriginFirst(hello.serverName);
    return AcceptTls();
  }
  // The HTTP/2 preface (cleartext, prior knowledge): relayed stream by stream.
  const bool prefaceSoFar = m_reqIn.size() < h2::kClientPreface.size() && h2::kClientPreface.starts_with(m_reqIn);
  if (prefaceSoFar && !m_clock.SilenceOver()) return ReadTunnelStart();
  m_clock.StopSilence();
  if (m_reqIn.starts_with(h2::kClientPreface)) return ConnectForPriorKnowledge();
  switch (content) {
    case TunnelContent::Http: return ReadPlainTunnel();
    default: return OpenTunnel();
  }
}

// The origin is spoken to in HTTP/2 without TLS too; the client's first bytes
// go to the relay once it connected.
void CProxyEngine::ConnectForPriorKnowledge() {
  m_bPriorKnowledge = true;
  m_bIntercepted = true;
  m_target.host = m_strTunnelHost;
  m_target.port = m_nTunnelPort;
  m_clock.ArmHeader(m_config.now());
  OpenFreshUpstream();
}

// Plain requests inside the tunnel: read as a proxy reads requests, sent to
// the tunnel's origin without TLS.
void CProxyEngine::ReadPlainTunnel() {
  m_bIntercepted = true;
  m_request.Reset();
  PumpRequest();
}

// Not ours to read: the CONNECT becomes an exchange and its bytes are relayed.
void CProxyEngine::OpenTunnel() {
  m_bTunnel = true;
  StartExchange();
}

// The origin's TLS, offering h2 and http/1.1, before the client's: the
// upstream stays open for the tunnel's first request or for the relay.
void CProxyEngine::ConnectOriginFirst(std::string_view sni) {
  m_bOriginFirst = true;
  m_bInsideTls = true;
  m_strTlsName = ChooseLeafHost(m_strTunnelHost, sni);
  m_target.host = m_strTunnelHost;
  m_target.port = m_nTunnelPort;
  m_clock.ArmHeader(m_config.now());
  OpenFreshUpstream();
}

// The handshake must be done within the header timeout, like a request header.
// A client may have sent its hello right behind the CONNECT.
void CProxyEngine::AcceptTls(bool h2) {
  m_bClientTls = true;
  std::string_view early = std::exchange(m_reqIn, {});
  m_clock.ArmHeader(m_config.now());
  Do({.kind = CProxyAction::Kind::StartClientTls, .bytes = early, .h2 = h2});
}

// A client that refuses our leaf is not an exchange (the connection counts it
// with LeafName() for the status).
void CProxyEngine::ClientTlsFailed() {
  if (Gone()) return;
  Touch();
  Close();
}

void CProxyEngine::ClientTlsReady(std::string_view sni, bool h2) {
  if (Gone()) return;
  Touch();
  m_bIntercepted = true;
  m_bInsideTls = true;
  // A resumed session chose no leaf: its name is the one its SNI would have chosen.
  m_strTlsName = ChooseLeafHost(m_strTunnelHost, sni);
  if (h2 && m_bOriginH2) return RelayHttp2();
  // An origin that speaks h2 cannot take the HTTP/1 requests that come instead.
  if (m_bOriginH2) CloseUpstream();
  m_bOriginH2 = false;
  m_request.Reset();
  ReadRequest();
}

// From here the connection belongs to the relay; its exchanges name the client.
void CProxyEngine::RelayHttp2() {
  m_bRelayed = true;
  m_clock.DisarmHeader();
  if (!m_bIdentityKnown) {
    m_bRelayWaitsForIdentity = true;  // resumed by Identified
    return;
  }
  Do({.kind = CProxyAction::Kind::RelayHttp2, .bytes = m_reqIn, .host = m_strTunnelHost, .port = m_nTunnelPort});
}

}  // namespace tapline
