// The response side of a proxy connection (upstream to client) and the
// tunnels of CONNECT and 101 Switching Protocols.
#include "tapline/ProxyConnection.h"

namespace tapline {
namespace {

template <std::size_t N>
std::string_view Slice(const std::array<char, N>& buf, std::size_t begin, std::size_t end) {
  return {buf.data() + begin, end - begin};
}

}  // namespace

void CProxyConnection::ReadResponse() {
  if (m_eResponseOp != Op::None) return;  // the pending operation's completion goes on
  m_eResponseOp = Op::Reading;
  m_upstream.AsyncReadSome(asio::buffer(m_respBuf), [self = shared_from_this()](const asio::error_code& ec,
                                                                                std::size_t n) {
    self->OnResponseRead(ec, n);
  });
}

void CProxyConnection::OnResponseRead(const asio::error_code& ec, std::size_t n) {
  m_eResponseOp = Op::None;
  if (Gone()) return;
  Touch();
  if (CProxyStream::IsEnd(ec)) return OnResponseEnd(ec == asio::ssl::error::stream_truncated);
  if (ec) return Fail(!m_strUploadError.empty() ? m_strUploadError : "receiving the response failed: " + ec.message());
  m_nRespBegin = 0;
  m_nRespEnd = n;
  PumpResponse();
}

// A body that ends with the connection is whole only when TLS ended with a
// close_notify; without one it may have been cut, and the client must not
// get ours either (Fail closes its connection bare).
void CProxyConnection::OnResponseEnd(bool truncated) {
  m_bUpstreamOpen = false;
  auto r = m_response.Finish();
  if (r.step == CHttpFramer::Step::End && truncated)
    return Fail("the response may be truncated: the server closed TLS without close_notify");
  if (r.step == CHttpFramer::Step::End) return OnExchangeDone();
  if (r.step != CHttpFramer::Step::NeedMore) return Fail("the server closed the connection before the response was complete");
  if (!m_strUploadError.empty()) return Fail(m_strUploadError);
  Fail("the server closed the connection without a response");
}

void CProxyConnection::PumpResponse() {
  if (m_eResponseOp != Op::None || !m_exchange.IsOpen() || Gone()) return;
  OnResponseStep(m_response.Consume(Slice(m_respBuf, m_nRespBegin, m_nRespEnd)));
}

void CProxyConnection::OnResponseStep(CHttpFramer::Result r) {
  if (!m_strHeldHeader.empty() && r.step != CHttpFramer::Step::Body) {
    // No body block to go with it: the header goes alone, then this step.
    m_heldStep = r;
    return SendToClient({}, &CProxyConnection::AfterHeldHeader);
  }
  switch (r.step) {
    case CHttpFramer::Step::NeedMore:
      m_nRespBegin += r.used;
      return ReadResponse();
    case CHttpFramer::Step::Header:
      m_nRespBegin += r.used;
      return OnResponseHeader();
    case CHttpFramer::Step::Body: {
      std::string_view block = Slice(m_respBuf, m_nRespBegin, m_nRespBegin + r.used);
      m_nRespBegin += r.used;
      m_exchange.ResponseBytes(block);
      return SendToClient(block, &CProxyConnection::PumpResponse);
    }
    case CHttpFramer::Step::End: return OnExchangeDone();
    case CHttpFramer::Step::Error: return Fail("malformed response from the server: " + m_response.Error());
  }
}

void CProxyConnection::AfterHeldHeader() { OnResponseStep(m_heldStep); }

void CProxyConnection::OnResponseHeader() {
  if (m_exchange.OnResponseHeader(m_response) == CExchange::Answer::Interim) return ForwardInterim();
  // A final answer before the whole request (413 and the like): it goes to
  // the client, the rest of the request nowhere. No request data event
  // follows the response header.
  if (!m_bRequestDone) StopUpload("");
  DeliverResponseHeader();
}

// 100 Continue, 103 Early Hints: passed on, neither an item nor the response header.
void CProxyConnection::ForwardInterim() {
  if (m_bClientHttp10) return PumpResponse();  // an HTTP/1.0 client must not get them
  SendToClient(m_response.HeaderText(), &CProxyConnection::PumpResponse);
}

void CProxyConnection::DeliverResponseHeader() {
  // With body bytes already read, the header goes out with the first block:
  // a small response is then one write, not two.
  if (!m_exchange.Switched() && m_nRespBegin < m_nRespEnd) {
    m_strHeldHeader = m_response.HeaderText();
    return PumpResponse();
  }
  SendToClient(m_response.HeaderText(), &CProxyConnection::AfterResponseHeader);
}

void CProxyConnection::AfterResponseHeader() {
  if (!m_exchange.Switched()) return PumpResponse();
  // Both directions must be idle before they become a tunnel.
  if (!m_bRequestDone || m_bUploadStopped) return Fail("the server switched protocols inside the request");
  m_bTunnel = true;
  StartTunnel();
}

// Writes on the response side (after the held header, if any), then calls then.
void CProxyConnection::SendToClient(std::string_view bytes, Step then) {
  m_bSentToClient = true;
  m_eResponseOp = Op::Writing;
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(m_strHeldHeader), asio::buffer(bytes.data(), bytes.size())};
  m_client.AsyncWrite(buffers, [self = shared_from_this(), then](const asio::error_code& ec, std::size_t) {
    self->m_strHeldHeader.clear();
    self->m_eResponseOp = Op::None;
    if (self->Gone()) return;
    self->Touch();
    if (ec) return self->Fail("sending the response to the client failed: " + ec.message());
    ((*self).*then)();
  });
}

void CProxyConnection::OnExchangeDone() {
  m_exchange.End();
  // Bytes after the response's end mean the server framed it otherwise than
  // it said (a 204 with a body): its connection cannot carry another exchange.
  bool stray = m_nRespBegin != m_nRespEnd;
  bool keepUpstream = m_bUpstreamOpen && m_response.KeepAlive() && m_bRequestDone && !m_bUploadStopped && !stray;
  if (!keepUpstream) CloseUpstream();
  if (m_bUploadStopped) return Linger();
  if (!m_bKeepClient || !m_response.KeepAlive()) {
    if (m_client.IsTls()) return EndTls();
    m_client.ShutdownSend();
    return Close();
  }
  PumpRequest();  // bytes of a pipelined request may already be here
}

// ---- tunnels ----

void CProxyConnection::StartTunnel() {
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
  m_client.AsyncWrite(asio::buffer(m_strReplyText), [self = shared_from_this()](const asio::error_code& ec,
                                                                                std::size_t) {
    if (self->Gone()) return;
    if (ec) return self->Close();
    self->Relay(false);
    self->Relay(true);
  });
}

// Forwards what is already buffered for one direction, then keeps reading.
// upstream: bytes from the server to the client.
void CProxyConnection::Relay(bool upstream) {
  std::size_t& begin = upstream ? m_nRespBegin : m_nReqBegin;
  std::size_t end = upstream ? m_nRespEnd : m_nReqEnd;
  if (begin == end) return RelayRead(upstream);
  char* buf = upstream ? m_respBuf.data() : m_reqBuf.data();
  std::size_t n = end - begin;
  const char* data = buf + begin;
  begin = end;
  m_exchange.Tunnelled(upstream, n);
  CProxyStream& to = upstream ? m_client : m_upstream;
  Op& op = upstream ? m_eResponseOp : m_eRequestOp;
  op = Op::Writing;
  to.AsyncWrite(asio::buffer(data, n), [self = shared_from_this(), upstream](const asio::error_code& ec,
                                                                             std::size_t) {
    (upstream ? self->m_eResponseOp : self->m_eRequestOp) = Op::None;
    if (self->Gone()) return;
    self->Touch();
    if (ec) return self->Close();
    self->RelayRead(upstream);
  });
}

void CProxyConnection::RelayRead(bool upstream) {
  Op& op = upstream ? m_eResponseOp : m_eRequestOp;
  if (op != Op::None) return;
  op = Op::Reading;
  CProxyStream& from = upstream ? m_upstream : m_client;
  auto buf = upstream ? asio::buffer(m_respBuf) : asio::buffer(m_reqBuf);
  from.AsyncReadSome(buf, [self = shared_from_this(), upstream](const asio::error_code& ec, std::size_t n) {
    (upstream ? self->m_eResponseOp : self->m_eRequestOp) = Op::None;
    if (self->Gone()) return;
    self->Touch();
    if (ec) return self->OnRelayEnd(upstream, ec);
    (upstream ? self->m_nRespBegin : self->m_nReqBegin) = 0;
    (upstream ? self->m_nRespEnd : self->m_nReqEnd) = n;
    self->Relay(upstream);
  });
}

void CProxyConnection::OnRelayEnd(bool upstream, const asio::error_code& ec) {
  CProxyStream& to = upstream ? m_client : m_upstream;
  // TLS has no half-close: an upgraded connection inside a tunnel ends with either side.
  if (ec != asio::error::eof || to.IsTls()) return Close();
  to.ShutdownSend();
  if (--m_nRelaysOpen == 0) Close();
}

}  // namespace tapline
