// The response side of the proxy's engine (upstream to client) and the
// tunnels of CONNECT and 101 Switching Protocols.
#include "tapline/ProxyEngine.h"

#include <utility>

namespace tapline {

void CProxyEngine::UpstreamRead(std::string_view bytes) {
  if (m_bClosed) return;
  if (m_eUpstreamReadFor == ReadFor::Relay) return OnRelayRead(true, bytes, nullptr);
  m_eResponseOp = Op::None;
  if (Gone()) return;
  Touch();
  m_respIn = bytes;
  PumpResponse();
}

void CProxyEngine::UpstreamReadEnded(ReadEnd end, std::string_view error) {
  if (m_bClosed) return;
  if (m_eUpstreamReadFor == ReadFor::Relay) return OnRelayRead(true, {}, &end);
  m_eResponseOp = Op::None;
  if (Gone()) return;
  Touch();
  if (end == ReadEnd::Eof || end == ReadEnd::Truncated) return OnResponseEnd(end == ReadEnd::Truncated);
  Fail(!m_strUploadError.empty() ? m_strUploadError : "receiving the response failed: " + std::string(error));
}

void CProxyEngine::ReadResponse() {
  if (m_eResponseOp != Op::None) return;  // the pending operation's completion goes on
  m_eResponseOp = Op::Reading;
  m_eUpstreamReadFor = ReadFor::Request;
  Do({.kind = CProxyAction::Kind::ReadUpstream});
}

// A body that ends with the connection is whole only when TLS ended with a
// close_notify; without one it may have been cut, and the client must not
// get ours either (Fail closes its connection bare).
void CProxyEngine::OnResponseEnd(bool truncated) {
  m_bUpstreamOpen = false;
  auto r = m_response.Finish();
  if (r.step == CHttpFramer::Step::End && truncated)
    return Fail("the response may be truncated: the server closed TLS without close_notify");
  if (r.step == CHttpFramer::Step::End) return OnExchangeDone();
  if (r.step != CHttpFramer::Step::NeedMore) return Fail(std::string(failure::kServerClosedInsideResponse));
  if (!m_strUploadError.empty()) return Fail(m_strUploadError);
  Fail("the server closed the connection without a response");
}

void CProxyEngine::PumpResponse() {
  if (m_eResponseOp != Op::None || !m_exchange.IsOpen() || Gone()) return;
  OnResponseStep(m_exchange.TakeResponse(m_response, m_respIn));
}

void CProxyEngine::OnResponseStep(CExchange::Taken t) {
  using Step = CExchange::ResponseStep;
  if (!m_strHeldHeader.empty() && t.step != Step::Body) {
    // No body block to go with it: the header goes alone, then this step.
    m_heldStep = t;
    return SendToClient({}, &CProxyEngine::AfterHeldHeader);
  }
  switch (t.step) {
    case Step::NeedMore:
      m_respIn.remove_prefix(t.used);
      return ReadResponse();
    case Step::Interim:
      m_respIn.remove_prefix(t.used);
      return ForwardInterim();
    case Step::Final:
    case Step::LeavesHttp:
      m_respIn.remove_prefix(t.used);
      return OnFinalHeader();
    case Step::Body: {
      std::string_view block = m_respIn.substr(0, t.used);
      m_respIn.remove_prefix(t.used);
      return SendToClient(block, &CProxyEngine::PumpResponse);
    }
    case Step::End: return OnExchangeDone();
    case Step::Error: return Fail("malformed response from the server: " + m_response.Error());
  }
}

void CProxyEngine::AfterHeldHeader() { OnResponseStep(m_heldStep); }

// A final answer before the whole request (413 and the like): it goes to the
// client, the rest of the request nowhere. No request data event follows the
// response header.
void CProxyEngine::OnFinalHeader() {
  if (!m_bRequestDone) StopUpload("");
  DeliverResponseHeader();
}

// 100 Continue, 103 Early Hints: passed on, neither an item nor the response header.
void CProxyEngine::ForwardInterim() {
  if (m_bClientHttp10) return PumpResponse();  // an HTTP/1.0 client must not get them
  SendToClient(m_response.HeaderText(), &CProxyEngine::PumpResponse);
}

void CProxyEngine::DeliverResponseHeader() {
  // With body bytes already read, the header goes out with the first block:
  // a small response is then one write, not two.
  if (!m_exchange.Switched() && !m_respIn.empty()) {
    m_strHeldHeader = m_response.HeaderText();
    return PumpResponse();
  }
  SendToClient(m_response.HeaderText(), &CProxyEngine::AfterResponseHeader);
}

void CProxyEngine::AfterResponseHeader() {
  if (!m_exchange.Switched()) return PumpResponse();
  // Both directions must be idle before they become a tunnel.
  if (!m_bRequestDone || m_bUploadStopped) return Fail("the server switched protocols inside the request");
  m_bTunnel = true;
  StartTunnel();
}

// Writes on the response side (after the held header, if any), then takes the step then.
void CProxyEngine::SendToClient(std::string_view bytes, Step then) {
  m_bSentToClient = true;
  m_eResponseOp = Op::Writing;
  m_afterClientSent = then;
  WriteClient(m_strHeldHeader, bytes, &CProxyEngine::AfterClientWrite);
}

void CProxyEngine::AfterClientWrite(std::string_view error) {
  m_strHeldHeader.clear();
  m_eResponseOp = Op::None;
  if (Gone()) return;
  Touch();
  if (!error.empty()) return Fail("sending the response to the client failed: " + std::string(error));
  (this->*m_afterClientSent)();
}

void CProxyEngine::OnExchangeDone() {
  m_exchange.End();
  // Bytes after the response's end mean the server framed it otherwise than
  // it said (a 204 with a body): its connection cannot carry another exchange.
  bool stray = !m_respIn.empty();
  bool keepUpstream = m_bUpstreamOpen && m_response.KeepAlive() && m_bRequestDone && !m_bUploadStopped && !stray;
  if (!keepUpstream) CloseUpstream();
  if (m_bUploadStopped) return Linger();
  if (!m_bKeepClient || !m_response.KeepAlive()) {
    if (m_bClientTls) return EndTls();
    Do({.kind = CProxyAction::Kind::ShutdownClient});
    return Close();
  }
  PumpRequest();  // bytes of a pipelined request may already be here
}

// ---- tunnels ----

void CProxyEngine::StartTunnel() {
  m_nRelaysOpen = 2;
  if (m_exchange.Switched()) {
    Relay(false);
    Relay(true);
    return;
  }
  // CONNECT: the 200 is ours; the client's bytes after it go straight through.
  m_strReplyText = "HTTP/1.1 200 Connection Established\r\n\r\n";
  m_exchange.Answered("200 Connection Established", m_strReplyText);
  m_bSentToClient = true;
  if (m_bConnectAnswered) {  // an intercepted tunnel that is not ours to read
    Relay(false);
    Relay(true);
    return;
  }
  WriteClient(m_strReplyText, {}, &CProxyEngine::AfterTunnelAnswer);
}

void CProxyEngine::AfterTunnelAnswer(std::string_view error) {
  if (Gone()) return;
  if (!error.empty()) return Close();
  Relay(false);
  Relay(true);
}

// Forwards what is already buffered for one direction, then keeps reading.
void CProxyEngine::Relay(bool fromServer) {
  std::string_view& in = fromServer ? m_respIn : m_reqIn;
  if (in.empty()) return RelayRead(fromServer);
  std::string_view data = std::exchange(in, {});
  m_exchange.Tunnelled(fromServer, data.size());
  if (fromServer) {
    m_eResponseOp = Op::Writing;
    return WriteClient(data, {}, &CProxyEngine::AfterRelayToClient);
  }
  m_eRequestOp = Op::Writing;
  WriteUpstream(data, &CProxyEngine::AfterRelayToUpstream);
}

void CProxyEngine::AfterRelayWrite(bool fromServer, std::string_view error) {
  (fromServer ? m_eResponseOp : m_eRequestOp) = Op::None;
  if (Gone()) return;
  Touch();
  if (!error.empty()) return Close();
  RelayRead(fromServer);
}

void CProxyEngine::RelayRead(bool fromServer) {
  Op& op = fromServer ? m_eResponseOp : m_eRequestOp;
  if (op != Op::None) return;
  op = Op::Reading;
  if (fromServer) {
    m_eUpstreamReadFor = ReadFor::Relay;
    return Do({.kind = CProxyAction::Kind::ReadUpstream});
  }
  m_eClientReadFor = ReadFor::Relay;
  Do({.kind = CProxyAction::Kind::ReadClient});
}

void CProxyEngine::OnRelayRead(bool fromServer, std::string_view bytes, const ReadEnd* end) {
  (fromServer ? m_eResponseOp : m_eRequestOp) = Op::None;
  if (Gone()) return;
  Touch();
  if (!end) {
    (fromServer ? m_respIn : m_reqIn) = bytes;
    return Relay(fromServer);
  }
  // TLS has no half-close: an upgraded connection inside a tunnel ends with either side.
  bool toTls = fromServer ? m_bClientTls : m_bUpstreamTls;
  if (*end != ReadEnd::Eof || toTls) return Close();
  Do({.kind = fromServer ? CProxyAction::Kind::ShutdownClient : CProxyAction::Kind::ShutdownUpstream});
  if (--m_nRelaysOpen == 0) Close();
}

}  // namespace tapline
