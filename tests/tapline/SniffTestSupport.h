// Made-up TCP conversations for the passive capture tests: frames built with
// libtins (the tests decide every segment, so they can drop, reorder or
// repeat them), fed to the reassembler, and the capture events gathered per
// exchange.
#pragma once

#include <cstdint>
#include <map>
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

  std::vector<Frame> frames;

 private:
  void Push(Side from, uint8_t flags, std::string_view payload);
  uint16_t m_clientPort, m_serverPort;
  bool m_v6;
  uint32_t m_seq[2];  // next sequence number of each side
};

struct Exchange {
  std::string user, program, url, requestHeader, requestBody, status, responseHeader, responseBody;
  std::string failure;  // the reason of a failure
  bool failed = false, ended = false;
  std::vector<int32_t> kinds;
  std::size_t largestBlock = 0;
};

struct Capture {
  std::vector<uint32_t> order;  // ids in the order their request headers came
  std::map<uint32_t, Exchange> byId;
  std::vector<std::string> warnings;
  // The exchanges in request order.
  std::vector<Exchange> List() const;
};

// Every client is the same tester.
tapline::CClientIdentity Tester(const tapline::CTcpEndpoint&, const tapline::CTcpEndpoint&, std::optional<uint32_t>);
// Frames of several connections, in the given order, through a reassembler
// that asks attribute who the clients are; the capture then ends.
Capture Run(const std::vector<Frame>& frames, const tapline::CSniffReassembler::Attribute& attribute = Tester);
// Frames of several wires interleaved: all of a, then all of b...
std::vector<Frame> Concat(std::initializer_list<const std::vector<Frame>*> parts);

}  // namespace snifftest
