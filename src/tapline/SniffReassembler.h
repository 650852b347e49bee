// TCP connections rebuilt from captured packets (libtins' stream follower
// puts each direction's segments in order and drops duplicates), each handed
// to a CStreamPair. Bytes the capture never saw are found from the peer's
// acknowledgements: the peer got them, so the capture lost them, and the
// stream is told of the gap and skips it.
#pragma once

#include <sys/time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include <tins/tcp_ip/stream_follower.h>

#include "tapline/ClientAttribution.h"
#include "tapline/StreamPair.h"

namespace Tins {
class PDU;
class TCP;
}  // namespace Tins

namespace tapline {

class CSniffReassembler {
 public:
  // Who is behind the client end of a new connection.
  using Attribute = std::function<CClientIdentity(const CTcpEndpoint& client, const CTcpEndpoint& server)>;

  CSniffReassembler(CSniffShared& shared, Attribute attribute,
                    std::chrono::seconds idleLimit = std::chrono::seconds(120));
  ~CSniffReassembler();
  CSniffReassembler(const CSniffReassembler&) = delete;
  CSniffReassembler& operator=(const CSniffReassembler&) = delete;

  // One captured frame of the given pcap link type.
  void OnFrame(int linkType, const uint8_t* data, std::size_t size, const timeval& ts);
  // The capture is over: exchanges still open fail.
  void Finish();
  std::size_t OpenConnections() const { return m_flows.size() / 2; }

 private:
  struct FlowKey {
    std::array<uint8_t, 16> src{}, dst{};
    uint16_t sport = 0, dport = 0;
    bool operator==(const FlowKey&) const = default;
  };
  struct FlowKeyHash {
    std::size_t operator()(const FlowKey& k) const;
  };
  struct Connection;
  using ConnectionPtr = std::shared_ptr<Connection>;
  struct FlowEntry {
    ConnectionPtr connection;
    bool fromClient;
  };
  using Dir = CStreamPair::Dir;

  static FlowKey KeyOf(const Tins::PDU& ip, const Tins::TCP& tcp);
  static FlowKey ClientKeyOf(const Tins::TCPIP::Stream& s);
  void OnNewStream(Tins::TCPIP::Stream& stream);
  void OnData(Connection& c, Dir dir);
  void OnClosed(Connection& c);
  void OnTerminated(Tins::TCPIP::Stream& stream, Tins::TCPIP::StreamFollower::TerminationReason why);
  void CheckAcknowledged(const FlowKey& key, const Tins::TCP& tcp);
  void SkipGap(Connection& c, Dir dir, uint32_t acknowledged);
  void Drain(Connection& c, Dir dir);
  void Deliver(Connection& c, Dir dir, std::string_view bytes);
  void CheckHalfClose(const FlowKey& key);
  void Forget(Connection& c);

  CSniffShared& m_shared;
  Attribute m_attribute;
  Tins::TCPIP::StreamFollower m_follower;
  std::unordered_map<FlowKey, FlowEntry, FlowKeyHash> m_flows;  // both directions of each connection
};

}  // namespace tapline
