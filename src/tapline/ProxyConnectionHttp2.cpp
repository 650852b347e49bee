// An intercepted tunnel on which the client and the origin both chose h2, or
// whose client sent the cleartext HTTP/2 preface:
// the engine hands the connection over to an HTTP/2 relay, and this carries
// out the relay's writes, keeps a read pending on each side and wakes its clock.
#include "tapline/ProxyConnection.h"

namespace tapline {
namespace {

// The authority a request without :authority or host is taken to name.
std::string AuthorityOf(std::string_view host, uint16_t port) {
  std::string out = host.find(':') == std::string_view::npos ? std::string(host) : "[" + std::string(host) + "]";
  if (port != 443) out += ":" + std::to_string(port);
  return out;
}

}  // namespace

void CProxyConnection::StartRelay(const CProxyAction& a) {
  CHttp2Relay::Config config;
  config.tls = m_client.IsTls();
  config.authority = AuthorityOf(a.host, a.port);
  config.now = [] { return std::chrono::steady_clock::now(); };
  m_relay = std::make_unique<CHttp2Relay>(std::move(config), m_shared.emit, m_shared.nextId,
                                          [this]() -> const CClientIdentity& { return m_engine.Identity(); });
  m_relay->Start();
  if (!a.bytes.empty()) m_relay->Read(CHttp2Relay::Side::Client, a.bytes);  // before the buffer is read into again
  RelayRead(CHttp2Relay::Side::Client);
  RelayRead(CHttp2Relay::Side::Origin);
}

void CProxyConnection::RunRelay() {
  CProxyAction a;
  while (m_relay->NextAction(a)) {
    if (m_engine.Closed()) continue;
    switch (a.kind) {
      case CProxyAction::Kind::WriteClient: RelayWrite(CHttp2Relay::Side::Client, a.bytes); break;
      case CProxyAction::Kind::WriteUpstream: RelayWrite(CHttp2Relay::Side::Origin, a.bytes); break;
      case CProxyAction::Kind::Close: Close(false); break;
      default: break;  // the relay asks for nothing else
    }
  }
}

// One read pending per side while the relay is open: the peers' flow-control
// windows bound what it takes in.
void CProxyConnection::RelayRead(CHttp2Relay::Side side) {
  const bool client = side == CHttp2Relay::Side::Client;
  CProxyStream& stream = client ? m_client : m_upstream;
  asio::mutable_buffer buffer = client ? asio::buffer(m_reqBuf) : asio::buffer(m_respBuf);
  stream.AsyncReadSome(buffer, [self = shared_from_this(), side, client](const asio::error_code& ec, std::size_t n) {
    if (self->m_engine.Closed() || self->m_relay->IsClosed()) return;
    if (ec) {
      self->m_relay->Closed(side, CProxyStream::IsEnd(ec) ? std::string() : ec.message());
    } else {
      self->m_relay->Read(side, {client ? self->m_reqBuf.data() : self->m_respBuf.data(), n});
      self->RelayRead(side);
    }
    self->Run();
  });
}

void CProxyConnection::RelayWrite(CHttp2Relay::Side side, std::string_view bytes) {
  CProxyStream& stream = side == CHttp2Relay::Side::Client ? m_client : m_upstream;
  stream.AsyncWrite(asio::buffer(bytes.data(), bytes.size()),
                    [self = shared_from_this(), side](const asio::error_code& ec, std::size_t) {
                      if (self->m_engine.Closed()) return;
                      self->m_relay->Written(side, ec ? ec.message() : std::string());
                      self->Run();
                    });
}

}  // namespace tapline
