// Made-up TCP conversations for the passive capture tests: frames built with
// libtins (the tests decide every segment, so they can drop, reorder or
// repeat them), fed to the reassembler, and the capture events gathered per
// exchange.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tapline/SniffReassembler.h"

namespace snifftest {

enum class Side { Client, Server };

struct Frame {
  Side from;
  std::string bytes;    // the whole Ethernet frame
  std::string payload;  // the TCP payload it carries
  int pauseSeconds = 0;  // captured this long after the frame before
};

// One TCP connection, frame by frame, with sequence and acknowledgement
// numbers kept as a real stack would.
class CWire {
 public:
  explicit CWire(uint16_t clientPort = 40000, uint16_t serverPort = 80, bool v6 = false);
  // The next sequence number of from (before the handshake: its initial one).
  void SetSequence(Side from, uint32_t seq) { m_seq[from == Side::Client ? 0 : 1] = seq; }
  void Handshake();
  // bytes from one side, cut into segments of at most mss, then the other
  // side's acknowledgement of them.
  void Send(Side from, std::string_view bytes, std::size_t mss = 1400);
  void Fin(Side from);  // FIN, acknowledged by the other side
  void Reset(Side from);
  // Every later segment carries the timestamps option, each side's clock
  // ticking once a segment.
  void UseTimestamps() { m_bTimestamps = true; }
  uint32_t Sequence(Side from) const { return m_seq[from == Side::Client ? 0 : 1]; }
  uint32_t Clock(Side from) const { return m_clock[from == Side::Client ? 0 : 1]; }
  // A segment as from would send it, with the numbers given, not added to
  // frames and not moving the wire's numbers on.
  Frame Make(Side from, uint8_t flags, uint32_t seq, std::string_view payload,
             std::optional<uint32_t> tsval = std::nullopt) const;

  std::vector<Frame> frames;

 private:
  void Push(Side from, uint8_t flags, std::string_view payload);
  uint16_t m_clientPort, m_serverPort;
  bool m_v6;
  bool m_bTimestamps = false;
  uint32_t m_seq[2];    // next sequence number of each side
  uint32_t m_clock[2] = {7000, 90000};  // each side's next TSval
};

// The frame's TCP checksum made wrong, or made the partial sum an offloading
// stack leaves (IPv4 in Ethernet only).
void BreakChecksum(Frame& f);
void SetOffloadChecksum(Frame& f);

struct Exchange {
  std::string user, program, url, requestHeader, requestBody, status, responseHeader, responseBody;
  std::string trailers;  // carried by the end event
  std::string failure;  // the reason of a failure
  bool failed = false, ended = false;
  std::vector<int32_t> kinds;
  std::size_t largestBlock = 0;
  std::size_t requestFrame = 0;  // the frame being read when the request header came
};

struct Capture {
  std::vector<uint32_t> order;  // ids in the order their request headers came
  std::vector<uint16_t> clientPorts;  // of each connection the attribution was asked about
  uint64_t shed = 0;            // early bytes let go at the memory limit
  std::size_t mostHeld = 0;     // the most the reassembler held after a frame
  std::map<uint32_t, Exchange> byId;
  std::vector<std::string> warnings;
  std::size_t frame = 0;        // the frame being read; the count of frames once the capture ended
  // The exchanges in request order.
  std::vector<Exchange> List() const;
};

// Gathers one capture event into c.
void Record(Capture& c, const CAPTURE_EVENT& e);
// Every client is the same tester.
tapline::CClientIdentity Tester(const tapline::CTcpEndpoint&, const tapline::CTcpEndpoint&, std::optional<uint32_t>);
// Frames of several connections, in the given order, through a reassembler
// (holding at most heldLimit for reordering, 0: the default) that asks
// attribute who the clients are; the capture then ends.
Capture Run(const std::vector<Frame>& frames, std::size_t heldLimit = 0,
            const tapline::CSniffReassembler::Attribute& attribute = Tester);
// Frames of several wires interleaved: all of a, then all of b...
std::vector<Frame> Concat(std::initializer_list<const std::vector<Frame>*> parts);

}  // namespace snifftest
