#include "tapline/SniffReassembler.h"

#include <cstring>
#include <string>
#include <string_view>

#include "tapline/SniffAttribution.h"
#include "tapline/SniffFrame.h"

namespace tapline {
namespace {

// Early bytes one direction may hold while waiting for a lost segment; past
// that the segment counts as lost.
constexpr std::size_t kMostKept = 8 << 20;
constexpr time_t kSweepEvery = 10;  // seconds of capture time
constexpr int kMostHoles = 64;      // skipped on one acknowledgement

// "address[:port]", the port left out when it is 80.
std::string Authority(const CTcpEndpoint& server) {
  std::string address = CSniffAttribution::AddressText(server);
  std::string text = server.addressSize == 16 ? "[" + address + "]" : address;
  return server.port == 80 ? text : text + ":" + std::to_string(server.port);
}

bool IsSyn(const CTcpSegment& s) { return (s.flags & (tcpflag::kSyn | tcpflag::kAck)) == tcpflag::kSyn; }

}  // namespace

std::size_t CSniffReassembler::KeyHash::operator()(const Key& k) const {
  static_assert(sizeof(Key) == 36, "the key is hashed as its bytes: no padding");
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(&k), sizeof k));
}

CSniffReassembler::CSniffReassembler(CSniffShared& shared, Attribute attribute, std::chrono::seconds idleLimit)
    : m_shared(shared), m_attribute(std::move(attribute)), m_idleLimit(idleLimit) {}

CSniffReassembler::~CSniffReassembler() = default;

CSniffReassembler::Key CSniffReassembler::KeyOf(const CTcpSegment& s) {
  int order = std::memcmp(s.src.data(), s.dst.data(), s.src.size());
  bool srcLow = order < 0 || (order == 0 && s.sport <= s.dport);
  return srcLow ? Key{s.src, s.dst, s.sport, s.dport} : Key{s.dst, s.src, s.dport, s.sport};
}

void CSniffReassembler::OnFrame(int linkType, const uint8_t* data, std::size_t size, const timeval& ts) {
  CTcpSegment s;
  if (!ParseFrame(linkType, data, size, s)) return;
  SweepIdle(ts.tv_sec);
  auto it = Find(KeyOf(s), s);
  if (it == m_connections.end()) return;
  Connection& c = it->second;
  c.lastSeen = ts.tv_sec;
  if (s.flags & tcpflag::kRst) {  // the other side sends nothing after it
    c.pair->Abort("the connection was reset");
    m_connections.erase(it);
    return;
  }
  const bool fromClient = s.sport == c.clientPort && s.src == c.clientAddress;
  OnSegment(c, fromClient ? Dir::Client : Dir::Server, s);
  if (CheckClosed(c)) m_connections.erase(it);
}

// The segment's connection: a SYN opens one (a new one on the same ends ends
// the old one, whose end the capture missed); so does data on unknown ends,
// joined mid-stream. Other segments of unknown ends are left.
CSniffReassembler::Connections::iterator CSniffReassembler::Find(const Key& key, const CTcpSegment& s) {
  auto it = m_connections.find(key);
  if (IsSyn(s) && it != m_connections.end() && !(it->second.opened && it->second.synSeq == s.seq)) {
    it->second.pair->Abort("capture gap");
    m_connections.erase(it);
    it = m_connections.end();
  }
  if (it != m_connections.end()) return it;
  if (IsSyn(s)) return Open(key, s, false);
  if (s.payload.empty() || (s.flags & tcpflag::kRst)) return it;
  return Open(key, s, true);
}

CSniffReassembler::Connections::iterator CSniffReassembler::Open(const Key& key, const CTcpSegment& s, bool midStream) {
  auto it = m_connections.try_emplace(key).first;
  Connection& c = it->second;
  c.clientAddress = s.src;
  c.clientPort = s.sport;
  c.opened = !midStream;
  c.synSeq = s.seq;
  CTcpEndpoint client = s.Source(), server = s.Destination();
  const std::optional<uint32_t> synSeq = midStream ? std::nullopt : std::optional<uint32_t>(s.seq);
  // Asked at the first request, when the client end is sure (a stream joined
  // mid-stream may turn out the other way round).
  CStreamPair::Identify identify = [this, client, server, synSeq](bool swapped) {
    if (!m_attribute) return CClientIdentity{};
    return swapped ? m_attribute(server, client, std::nullopt) : m_attribute(client, server, synSeq);
  };
  c.pair = std::make_unique<CStreamPair>(m_shared, std::move(identify), Authority(server), midStream);
  return it;
}

void CSniffReassembler::OnSegment(Connection& c, Dir dir, const CTcpSegment& s) {
  CSniffFlow& flow = c.Flow(dir);
  const uint32_t seq = s.flags & tcpflag::kSyn ? s.seq + 1 : s.seq;  // a SYN takes a number of its own
  if (!flow.Started()) flow.Start(seq);
  if (s.flags & tcpflag::kAck) CheckAcknowledged(c, dir == Dir::Client ? Dir::Server : Dir::Client, s.ack);
  if (!c.ignored && !s.payload.empty()) {
    Deliver(c, dir, flow.Take(seq, s.payload));
    Drain(c, dir);
    if (flow.KeptBytes() > kMostKept) {
      c.pair->Gap(dir);
      flow.SkipToKept();
      Drain(c, dir);
    }
  }
  if (s.flags & tcpflag::kFin) flow.SetFin(seq, s.payload.size());
}

void CSniffReassembler::Deliver(Connection& c, Dir dir, std::string_view bytes) {
  if (bytes.empty() || c.ignored) return;
  c.pair->Feed(dir, bytes);
  c.ignored = c.pair->Dead();
}

// Hands on the kept chunks that now follow on from the flow's position.
void CSniffReassembler::Drain(Connection& c, Dir dir) {
  std::string chunk;
  while (!c.ignored && c.Flow(dir).TakeKept(chunk)) Deliver(c, dir, chunk);
}

// A segment from one side acknowledges the other side's bytes: any it
// acknowledges beyond what the capture handed on were lost to the capture.
void CSniffReassembler::CheckAcknowledged(Connection& c, Dir dir, uint32_t ack) {
  if (!c.ignored && c.Flow(dir).Missing(ack)) SkipGap(c, dir, ack);
}

// Moves past each hole below ack, handing on the kept bytes between holes.
void CSniffReassembler::SkipGap(Connection& c, Dir dir, uint32_t ack) {
  CSniffFlow& flow = c.Flow(dir);
  for (int i = 0; i < kMostHoles && !c.ignored && flow.Missing(ack); ++i) {
    c.pair->Gap(dir);
    if (!flow.SkipLost(ack)) return;
    Drain(c, dir);
  }
}

// A FIN is handed on once the bytes before it are all there.
bool CSniffReassembler::CheckClosed(Connection& c) {
  if (c.ignored) return c.flows[0].FinSeen() && c.flows[1].FinSeen();
  for (Dir dir : {Dir::Client, Dir::Server}) {
    bool& closed = c.closed[dir == Dir::Client ? 0 : 1];
    if (!closed && c.Flow(dir).AtFin()) {
      closed = true;
      c.pair->Close(dir);
    }
  }
  return c.closed[0] && c.closed[1];
}

void CSniffReassembler::SweepIdle(time_t now) {
  if (now - m_lastSweep < kSweepEvery) return;
  m_lastSweep = now;
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    if (now - it->second.lastSeen <= m_idleLimit.count()) {
      ++it;
      continue;
    }
    it->second.pair->Abort("timed out: no packets for 2 minutes");
    it = m_connections.erase(it);
  }
}

void CSniffReassembler::Finish() {
  for (auto& [key, c] : m_connections) c.pair->Abort("the capture ended");
  m_connections.clear();
}

}  // namespace tapline
