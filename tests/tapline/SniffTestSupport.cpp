/*
 * Builds TCP conversations as real Ethernet frames and replays them through a CSniffReassembler,
 * gathering its events per exchange. CWire keeps each side's next sequence number: Push stamps a
 * frame with it and advances it by the payload length, plus one for SYN or FIN, and Make
 * acknowledges all the other side has sent so far. Run passes the frames in order to OnFrame with
 * times from TimeOf, then calls Finish. Every emitted event goes to Record, which files it under
 * its capture id, and List returns those exchanges in the order their request headers came. The
 * checksum helpers patch fixed offsets that hold only for IPv4 in Ethernet.
 */
#include "SniffTestSupport.h"

#include <pcap/dlt.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <tins/ethernetII.h>
#include <tins/ip.h>
#include <tins/ipv6.h>
#include <tins/rawpdu.h>
#include <tins/tcp.h>

#include "capture/CaptureEvent.h"
#include "tapline/EventExtension.h"
#include "tapline/SniffReassembler.h"

namespace snifftest {
namespace {

int Index(Side s) { return s == Side::Client ? 0 : 1; }
Side Other(Side s) { return s == Side::Client ? Side::Server : Side::Client; }

// A millisecond between frames, plus the pauses so far.
timeval TimeOf(std::size_t i, long pauses) {
  // Seconds advance every 1000 frames and by the pauses so far; e.g. frame 1500 after 200 s of
  // pauses falls 201 s and 500000 µs after the base.
  return timeval{1700000000 + pauses + static_cast<time_t>(i / 1000), static_cast<suseconds_t>(i % 1000) * 1000};
}

}  // namespace

void Record(Capture& c, const CAPTURE_EVENT& e) {
  // The extension may be absent, so each use of ex below is guarded.
  const CAPTURE_EVENT_EX* ex = tapline::CurrentEventEx(&e);
  // operator[] creates the exchange on its first event, whatever that event's kind.
  Exchange& x = c.byId[e.nCaptureId];
  x.kinds.push_back(e.nKind);
  switch (e.nKind) {
    case CE_REQUEST_HEADER:
      // Only a request header puts an id in order, so an exchange whose header never came sits in
      // byId but is left out of List.
      c.order.push_back(e.nCaptureId);
      x.requestFrame = c.frame;
      x.user = wirelens::EventUser(e);
      x.program = wirelens::EventProgram(e);
      x.url = wirelens::EventUrlOrStatus(e, ex);
      x.requestHeader = wirelens::EventHeaderText(e, ex);
      break;
    case CE_RESPONSE_HEADER:
      x.status = wirelens::EventUrlOrStatus(e, ex);
      x.responseHeader = wirelens::EventHeaderText(e, ex);
      break;
    case CE_REQUEST_DATA:
    case CE_RESPONSE_DATA: {
      std::string_view block = wirelens::EventBlock(e);
      x.largestBlock = std::max(x.largestBlock, block.size());
      (e.nKind == CE_REQUEST_DATA ? x.requestBody : x.responseBody).append(block);
      // ended and trailers are set only by the end flag on a data event.
      if (ex && (ex->nFlags & CAPTURE_EX_EXCHANGE_END)) {
        x.ended = true;
        if (ex->pTrailers) x.trailers.assign(ex->pTrailers, static_cast<std::size_t>(ex->nTrailersLength));
      }
      break;
    }
    case CE_FAILED:
      x.failed = true;
      if (ex && ex->pText) x.failure.assign(ex->pText, static_cast<std::size_t>(ex->nTextLength));
      break;
  }
}

CWire::CWire(uint16_t clientPort, uint16_t serverPort, bool v6)
    : m_clientPort(clientPort), m_serverPort(serverPort), m_v6(v6), m_seq{1000, 500000} {}

void CWire::Push(Side from, uint8_t flags, std::string_view payload) {
  std::optional<uint32_t> tsval;
  if (m_bTimestamps) tsval = m_clock[Index(from)]++;
  frames.push_back(Make(from, flags, m_seq[Index(from)], payload, tsval));
  // SYN and FIN each use one sequence number; e.g. the client's SYN at 1000 leaves its first data
  // byte at 1001.
  m_seq[Index(from)] += static_cast<uint32_t>(payload.size()) + ((flags & (Tins::TCP::SYN | Tins::TCP::FIN)) ? 1 : 0);
}

Frame CWire::Make(Side from, uint8_t flags, uint32_t seq, std::string_view payload, std::optional<uint32_t> tsval) const {
  bool client = from == Side::Client;
  // libtins takes the destination port first, so a client frame is addressed to the server port.
  Tins::TCP tcp(client ? m_serverPort : m_clientPort, client ? m_clientPort : m_serverPort);
  tcp.flags(flags);
  tcp.seq(seq);
  // The other side's next number acknowledges everything it has sent so far; moving it with
  // SetSequence changes what later frames acknowledge.
  if (flags & Tins::TCP::ACK) tcp.ack_seq(m_seq[Index(Other(from))]);
  tcp.window(65535);
  if (tsval) tcp.timestamp(*tsval, 0);
  Tins::EthernetII eth;
  if (m_v6) {
    Tins::IPv6 ip(client ? "fd00::1" : "fd00::2", client ? "fd00::2" : "fd00::1");  // destination first
    eth = Tins::EthernetII() / ip / tcp;
  } else {
    Tins::IP ip(client ? "192.0.2.1" : "192.0.2.2", client ? "192.0.2.2" : "192.0.2.1");
    eth = Tins::EthernetII() / ip / tcp;
  }
  if (!payload.empty()) eth /= Tins::RawPDU(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<uint32_t>(payload.size()));
  auto wire = eth.serialize();
  return {from, std::string(wire.begin(), wire.end()), std::string(payload)};
}

namespace {

constexpr std::size_t kIpv4Tcp = 14 + 20;  // Ethernet and an IPv4 header without options

// Adds the carries back into the low 16 bits until none are left; e.g. 0x12345 becomes 0x2346.
uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

void SetChecksum(Frame& f, uint16_t value) {
  // The TCP checksum sits 16 and 17 bytes into the TCP header, high byte first.
  f.bytes[kIpv4Tcp + 16] = static_cast<char>(value >> 8);
  f.bytes[kIpv4Tcp + 17] = static_cast<char>(value & 0xFF);
}

}  // namespace

void BreakChecksum(Frame& f) {
  // XOR with a non-zero byte always changes the low checksum byte, so the sum no longer matches.
  f.bytes[kIpv4Tcp + 17] = static_cast<char>(f.bytes[kIpv4Tcp + 17] ^ 0x5A);
}

// What Linux leaves for the card: the pseudo-header's sum, not complemented.
void SetOffloadChecksum(Frame& f) {
  const auto* p = reinterpret_cast<const uint8_t*>(f.bytes.data());
  // The pseudo-header starts with protocol 6 plus the TCP length, which is everything after the
  // Ethernet and IPv4 headers.
  uint32_t sum = 6 + static_cast<uint32_t>(f.bytes.size() - kIpv4Tcp);
  // Adds the source and destination addresses, IPv4 header bytes 12 to 19, as four 16-bit words.
  for (std::size_t i = 14 + 12; i < 14 + 20; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
  SetChecksum(f, Fold(sum));
}

void CWire::Handshake() {
  Push(Side::Client, Tins::TCP::SYN, {});
  Push(Side::Server, Tins::TCP::SYN | Tins::TCP::ACK, {});
  Push(Side::Client, Tins::TCP::ACK, {});
}

void CWire::Send(Side from, std::string_view bytes, std::size_t mss) {
  for (std::size_t at = 0; at < bytes.size(); at += mss)
    Push(from, Tins::TCP::ACK | Tins::TCP::PSH, bytes.substr(at, mss));
  Push(Other(from), Tins::TCP::ACK, {});
}

void CWire::Fin(Side from) {
  Push(from, Tins::TCP::FIN | Tins::TCP::ACK, {});
  Push(Other(from), Tins::TCP::ACK, {});
}

void CWire::Reset(Side from) { Push(from, Tins::TCP::RST | Tins::TCP::ACK, {}); }

std::vector<Exchange> Capture::List() const {
  std::vector<Exchange> list;
  // at finds every id here, since Record fills byId before it appends to order.
  for (uint32_t id : order) list.push_back(byId.at(id));
  return list;
}

tapline::CClientIdentity Tester(const tapline::CTcpEndpoint&, const tapline::CTcpEndpoint&, std::optional<uint32_t>) {
  return {"tester", "/usr/bin/client"};
}

Capture Run(const std::vector<Frame>& frames, std::size_t heldLimit, const tapline::CSniffReassembler::Attribute& attribute) {
  Capture capture;
  tapline::CSniffShared shared;
  // Each event is recorded as it is emitted, while capture.frame still names the frame being read.
  shared.emit = [&capture](const CAPTURE_EVENT& e) {
    Record(capture, e);
    return 1;
  };
  shared.warn = [&capture](const std::string& text) { capture.warnings.push_back(text); };
  std::atomic<uint64_t> shed{0};
  shared.shed = &shed;
  tapline::CSniffReassembler reassembler(
      shared,
      [&capture, &attribute](const tapline::CTcpEndpoint& client, const tapline::CTcpEndpoint& server,
                             std::optional<uint32_t> synSeq) {
        // Notes which connection's client port was asked about, then defers to attribute.
        capture.clientPorts.push_back(client.port);
        return attribute(client, server, synSeq);
      },
      std::chrono::seconds(120), heldLimit ? heldLimit : tapline::CSniffReassembler::kDefaultHeldLimit);
  long pauses = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string& f = frames[i].bytes;
    pauses += frames[i].pauseSeconds;
    // Set before OnFrame so that events emitted during it record this frame's index.
    capture.frame = i;
    reassembler.OnFrame(DLT_EN10MB, reinterpret_cast<const uint8_t*>(f.data()), f.size(), TimeOf(i, pauses));
    capture.mostHeld = std::max(capture.mostHeld, reassembler.HeldBytes());
  }
  // Events emitted by Finish see frames.size() as their frame.
  capture.frame = frames.size();
  reassembler.Finish();
  capture.shed = shed;
  return capture;
}

std::vector<Frame> Concat(std::initializer_list<const std::vector<Frame>*> parts) {
  std::vector<Frame> all;
  // No interleaving: each part's frames come after the whole of the part before.
  for (const auto* p : parts) all.insert(all.end(), p->begin(), p->end());
  return all;
}

}  // namespace snifftest
