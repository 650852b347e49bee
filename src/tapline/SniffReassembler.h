// TCP connections rebuilt from captured packets: each direction's segments
// are put in order (CSniffFlow) and handed to the connection's CStreamPair
// once the other side acknowledged them, so that of two versions of the same
// bytes the one the receiver took goes on, or, when both came before the
// acknowledgement, the exchange fails as ambiguous.
// Bytes the capture never saw are found from the peer's acknowledgements:
// the peer got them, so the capture lost them, and the stream is told of the
// gap and skips it. What all flows hold for reordering has one limit: past
// it the oldest connections let go of their early bytes (a gap, counted).
#pragma once

#include <sys/time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "tapline/ClientAttribution.h"
#include "tapline/SniffFlow.h"
#include "tapline/StreamPair.h"

namespace tapline {

struct CTcpSegment;

class CSniffReassembler {
 public:
  // Who is behind the client end of a new connection; synSeq is the number of
  // its client's SYN when that was seen (it tells the connection from an
  // earlier one on the same ends).
  using Attribute = std::function<CClientIdentity(const CTcpEndpoint& client, const CTcpEndpoint& server,
                                                  std::optional<uint32_t> synSeq)>;

  static constexpr std::size_t kDefaultHeldLimit = 64 << 20;

  // heldLimit: bytes all connections may hold for reordering together.
  CSniffReassembler(CSniffShared& shared, Attribute attribute,
                    std::chrono::seconds idleLimit = std::chrono::seconds(120),
                    std::size_t heldLimit = kDefaultHeldLimit);
  ~CSniffReassembler();
  CSniffReassembler(const CSniffReassembler&) = delete;
  CSniffReassembler& operator=(const CSniffReassembler&) = delete;

  // One captured frame of the given pcap link type.
  void OnFrame(int linkType, const uint8_t* data, std::size_t size, const timeval& ts);
  // The capture is over: exchanges still open fail.
  void Finish();
  std::size_t OpenConnections() const { return m_connections.size(); }
  std::size_t HeldBytes() const { return m_nHeld; }

 private:
  // A connection's two ends, the lower one first, whichever sent the packet.
  struct Key {
    std::array<uint8_t, 16> low{}, high{};
    uint16_t lowPort = 0, highPort = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  using Dir = CStreamPair::Dir;
  struct Connection {
    std::unique_ptr<CStreamPair> pair;
    CSniffFlow flows[2];  // by Dir
    bool closed[2] = {false, false};  // by Dir: its FIN was handed on
    std::array<uint8_t, 16> clientAddress{};
    uint16_t clientPort = 0;
    time_t lastSeen = 0;
    bool opened = false;  // by a SYN, whose number tells a repeat from a new connection
    uint32_t synSeq = 0;
    bool ignored = false;  // not HTTP (any more): its bytes are not read
    uint64_t age = 0;      // in the order connections were opened

    CSniffFlow& Flow(Dir dir) { return flows[dir == Dir::Client ? 0 : 1]; }
  };
  using Connections = std::unordered_map<Key, Connection, KeyHash>;
  using Endpoint = std::pair<std::array<uint8_t, 16>, uint16_t>;

  static Key KeyOf(const CTcpSegment& s);
  Connections::iterator Find(const Key& key, const CTcpSegment& s);
  Connections::iterator Open(const Key& key, const CTcpSegment& s, bool midStream);
  bool SourceIsServer(const CTcpSegment& s) const;
  void NoteListener(const CTcpSegment& s);
  static bool IsResetInWindow(Connection& c, Dir dir, const CTcpSegment& s);
  void OnSegment(Connection& c, Dir dir, const CTcpSegment& s);
  void TakeData(Connection& c, Dir dir, uint32_t seq, std::string_view payload);
  void CheckAcknowledged(Connection& c, Dir dir, uint32_t ack);
  void SkipGap(Connection& c, Dir dir, uint32_t ack);
  void OnConflict(Connection& c, Dir dir);
  // What the flow lets go on reaches the pair.
  void Release(Connection& c, Dir dir);
  void ReleaseAll(Connection& c, Dir dir);
  static CSniffFlow::Sink SinkOf(Connection& c, Dir dir);
  static void Deliver(Connection& c, Dir dir, std::string_view bytes);
  // The connection is over: what it held goes on, then its FINs, then what is open fails with reason.
  void End(Connection& c, std::string_view reason);
  // Closes what reached its FIN; true when both have.
  bool CheckClosed(Connection& c);
  void SweepIdle(time_t now);
  // Over the held limit: the oldest connections let go first.
  void Shed();

  CSniffShared& m_shared;
  Attribute m_attribute;
  std::chrono::seconds m_idleLimit;
  time_t m_lastSweep = 0;
  std::size_t m_nHeldLimit;
  std::size_t m_nHeld = 0;  // before the connections: their flows count down into it
  uint64_t m_nOpened = 0;
  std::set<Endpoint> m_listeners;  // servers that answered a SYN, or were sent one
  Connections m_connections;
};

}  // namespace tapline
