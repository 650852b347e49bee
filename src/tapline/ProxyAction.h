// What the proxy's engine asks its connection to do. Byte views point into the
// connection's buffers or the engine's own strings and stay valid until the
// operation they start has completed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tapline {

struct CProxyAction {
  enum class Kind {
    ReadClient,        // read into the request buffer; bytes: what to keep at its start and read behind
    ReadUpstream,      // read into the response buffer
    WriteClient,       // bytes, then more, in one write
    WriteUpstream,     // bytes
    OpenUpstream,      // host:port; reuse: the open upstream serves if it is still idle
    StartClientTls,    // accept TLS from the client; bytes: what it sent of its hello already; h2: it may choose h2
    StartOriginTls,    // TLS with the origin, verified for host; h2: offer h2 too
    RelayHttp2,        // both sides speak h2: relay them (CHttp2Relay) for host:port from now on; bytes: the
                       // client's, read already (a cleartext preface)
    CancelClientRead,  // the pending client read completes as aborted
    ShutdownClient,    // TCP FIN to the client
    ShutdownUpstream,  // TCP FIN to the upstream
    EndClientTls,      // our close_notify, then a wait for the client's
    CloseUpstream,
    Close,  // the connection is over; withdraw: its attribution is still awaited
  };

  Kind kind = Kind::Close;
  std::string_view bytes{}, more{};
  std::string_view host{};
  uint16_t port = 0;
  bool reuse = false;
  bool withdraw = false;
  bool h2 = false;
};

// The actions an engine has asked for and its connection has not taken yet, in order.
class CProxyActions {
 public:
  void Push(const CProxyAction& action) { m_actions.push_back(action); }
  // The next one; false when none is left (the list starts afresh).
  bool Next(CProxyAction& out) {
    if (m_nNext == m_actions.size()) {
      m_actions.clear();
      m_nNext = 0;
      return false;
    }
    out = m_actions[m_nNext++];
    return true;
  }

 private:
  std::vector<CProxyAction> m_actions;
  std::size_t m_nNext = 0;
};

}  // namespace tapline
