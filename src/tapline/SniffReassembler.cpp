#include "tapline/SniffReassembler.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tapline/SniffAttribution.h"
#include "tapline/SniffChecksum.h"
#include "tapline/SniffFrame.h"

namespace tapline {
namespace {

// Early bytes one direction may hold while waiting for a lost segment; past
// that the segment counts as lost.
constexpr std::size_t kMostKept = 8 << 20;
constexpr time_t kSweepEvery = 10;  // seconds of capture time
constexpr int kMostHoles = 64;      // skipped on one acknowledgement
constexpr std::size_t kMostListeners = 4096;  // remembered server ends; forgotten all at once past that
constexpr uint16_t kFirstUnprivilegedPort = 1024;

std::string Authority(const CTcpEndpoint& server) { return CSniffAttribution::Authority(server, 80); }

bool IsSyn(const CTcpSegment& s) { return (s.flags & (tcpflag::kSyn | tcpflag::kAck)) == tcpflag::kSyn; }
bool IsSynAck(const CTcpSegment& s) {
  return (s.flags & (tcpflag::kSyn | tcpflag::kAck)) == (tcpflag::kSyn | tcpflag::kAck);
}
CStreamPair::Dir Other(CStreamPair::Dir dir) {
  return dir == CStreamPair::Dir::Client ? CStreamPair::Dir::Server : CStreamPair::Dir::Client;
}

}  // namespace

std::size_t CSniffReassembler::KeyHash::operator()(const Key& k) const {
  static_assert(sizeof(Key) == 36, "the key is hashed as its bytes: no padding");
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(&k), sizeof k));
}

CSniffReassembler::CSniffReassembler(CSniffShared& shared, Attribute attribute, std::chrono::seconds idleLimit,
                                     std::size_t heldLimit)
    : m_shared(shared), m_attribute(std::move(attribute)), m_idleLimit(idleLimit), m_nHeldLimit(heldLimit) {}

CSniffReassembler::~CSniffReassembler() = default;

CSniffReassembler::Key CSniffReassembler::KeyOf(const CTcpSegment& s) {
  int order = std::memcmp(s.src.data(), s.dst.data(), s.src.size());
  bool srcLow = order < 0 || (order == 0 && s.sport <= s.dport);
  return srcLow ? Key{s.src, s.dst, s.sport, s.dport} : Key{s.dst, s.src, s.dport, s.sport};
}

void CSniffReassembler::OnFrame(int linkType, const uint8_t* data, std::size_t size, const timeval& ts) {
  CTcpSegment s;
  if (!ParseFrame(linkType, data, size, s) || !IsChecksumAcceptable(s)) return;
  SweepIdle(ts.tv_sec);
  NoteListener(s);
  auto it = Find(KeyOf(s), s);
  if (it == m_connections.end()) return;
  Connection& c = it->second;
  const bool fromClient = s.sport == c.clientPort && s.src == c.clientAddress;
  const Dir dir = fromClient ? Dir::Client : Dir::Server;
  if (s.flags & tcpflag::kRst) {  // the other side sends nothing after it
    if (!IsResetInWindow(c, dir, s)) return;
    End(c, "the connection was reset");
    m_connections.erase(it);
    return;
  }
  c.lastSeen = ts.tv_sec;
  OnSegment(c, dir, s);
  if (CheckClosed(c)) m_connections.erase(it);
  if (m_nHeld > m_nHeldLimit) Shed();
}

// A reset ends the connection only where the receiver would take it (RFC
// 5961): at the sender's next byte, else a blind guess the receiver ignores.
bool CSniffReassembler::IsResetInWindow(Connection& c, Dir dir, const CTcpSegment& s) {
  if (c.Flow(dir).Started()) return c.Flow(dir).IsResetInWindow(s.seq);
  // Nothing seen from the sender (a refused connection): it must acknowledge what the other side sent.
  return (s.flags & tcpflag::kAck) && c.Flow(Other(dir)).IsResetInWindow(s.ack);
}

void CSniffReassembler::NoteListener(const CTcpSegment& s) {
  if (!IsSyn(s) && !IsSynAck(s)) return;
  if (m_listeners.size() >= kMostListeners) m_listeners.clear();
  m_listeners.insert(IsSyn(s) ? Endpoint{s.dst, s.dport} : Endpoint{s.src, s.sport});
}

// Which end of a connection joined mid-stream is the server, never from what
// it sends: the one on a privileged port, else an end seen listening (a SYN
// went to it or it answered one), else the lower port (clients' ports come
// from the ephemeral range, above the usual server ports).
bool CSniffReassembler::SourceIsServer(const CTcpSegment& s) const {
  const bool srcPrivileged = s.sport < kFirstUnprivilegedPort, dstPrivileged = s.dport < kFirstUnprivilegedPort;
  if (srcPrivileged != dstPrivileged) return srcPrivileged;
  const bool srcListens = m_listeners.contains({s.src, s.sport}), dstListens = m_listeners.contains({s.dst, s.dport});
  if (srcListens != dstListens) return srcListens;
  return s.sport < s.dport;
}

// The segment's connection: a SYN opens one (a new one on the same ends ends
// the old one, whose end the capture missed); so does data on unknown ends,
// joined mid-stream. Other segments of unknown ends are left.
CSniffReassembler::Connections::iterator CSniffReassembler::Find(const Key& key, const CTcpSegment& s) {
  auto it = m_connections.find(key);
  if (IsSyn(s) && it != m_connections.end() && !(it->second.opened && it->second.synSeq == s.seq)) {
    End(it->second, "capture gap");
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
  for (CSniffFlow& flow : c.flows) flow.Track(&m_nHeld);
  c.age = m_nOpened++;
  const bool swap = midStream && SourceIsServer(s);
  CTcpEndpoint client = swap ? s.Destination() : s.Source(), server = swap ? s.Source() : s.Destination();
  c.clientAddress = swap ? s.dst : s.src;
  c.clientPort = client.port;
  c.opened = !midStream;
  c.synSeq = s.seq;
  const std::optional<uint32_t> synSeq = midStream ? std::nullopt : std::optional<uint32_t>(s.seq);
  // Asked at the first request, not for connections that never carry one.
  CStreamPair::Identify identify = [this, client, server, synSeq] {
    return m_attribute ? m_attribute(client, server, synSeq) : CClientIdentity{};
  };
  c.pair = std::make_unique<CStreamPair>(m_shared, std::move(identify), Authority(server), midStream);
  return it;
}

void CSniffReassembler::OnSegment(Connection& c, Dir dir, const CTcpSegment& s) {
  CSniffFlow& flow = c.Flow(dir);
  const uint32_t seq = s.flags & tcpflag::kSyn ? s.seq + 1 : s.seq;  // a SYN takes a number of its own
  if (!flow.Started()) flow.Start(seq);
  if (s.hasTimestamp) {  // PAWS: an older clock than one taken is a stale or forged duplicate
    if (flow.IsStale(s.tsval)) return;
    flow.NoteTimestamp(s.seq, s.tsval);
  }
  if (s.flags & tcpflag::kAck) CheckAcknowledged(c, Other(dir), s.ack);
  if (!c.ignored && !s.payload.empty()) TakeData(c, dir, seq, s.payload);
  if (s.flags & tcpflag::kFin) flow.SetFin(seq, s.payload.size());
  for (Dir d : {Dir::Client, Dir::Server})
    if (c.Flow(d).TakeConflict()) OnConflict(c, d);
}

void CSniffReassembler::TakeData(Connection& c, Dir dir, uint32_t seq, std::string_view payload) {
  CSniffFlow& flow = c.Flow(dir);
  flow.Take(seq, payload);
  if (flow.KeptBytes() > kMostKept) {
    ReleaseAll(c, dir);
    c.pair->Gap(dir);
    flow.SkipToKept();
  }
  Release(c, dir);
}

// Which version the receiver took is unknown: what is open fails before held
// bytes could end it (a whole forged answer), and so does what they begin.
void CSniffReassembler::OnConflict(Connection& c, Dir dir) {
  c.pair->Conflict();
  ReleaseAll(c, dir);
  c.pair->Conflict();
}

// Small enough for the function's own storage: no allocation per call.
CSniffFlow::Sink CSniffReassembler::SinkOf(Connection& c, Dir dir) {
  return [&c, dir](std::string_view bytes) { Deliver(c, dir, bytes); };
}

void CSniffReassembler::Release(Connection& c, Dir dir) { c.Flow(dir).Release(SinkOf(c, dir)); }

void CSniffReassembler::ReleaseAll(Connection& c, Dir dir) { c.Flow(dir).ReleaseAll(SinkOf(c, dir)); }

void CSniffReassembler::Deliver(Connection& c, Dir dir, std::string_view bytes) {
  if (bytes.empty() || c.ignored) return;
  c.pair->Feed(dir, bytes);
  c.ignored = c.pair->Dead();
}

// A segment from one side acknowledges the other side's bytes: they go on,
// and any it acknowledges beyond what the capture saw were lost to it.
void CSniffReassembler::CheckAcknowledged(Connection& c, Dir dir, uint32_t ack) {
  c.Flow(dir).Acknowledged(ack);
  Release(c, dir);
  if (!c.ignored && c.Flow(dir).Missing(ack)) SkipGap(c, dir, ack);
}

// Moves past each hole below ack, handing on the kept bytes between holes
// (all before the hole went on: ack is past them).
void CSniffReassembler::SkipGap(Connection& c, Dir dir, uint32_t ack) {
  CSniffFlow& flow = c.Flow(dir);
  for (int i = 0; i < kMostHoles && !c.ignored && flow.Missing(ack); ++i) {
    ReleaseAll(c, dir);
    c.pair->Gap(dir);
    if (!flow.SkipLost(ack)) return;
    Release(c, dir);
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
    End(it->second, "timed out: no packets for 2 minutes");
    it = m_connections.erase(it);
  }
}

// Bytes held for an acknowledgement go on first (their copies, kept to spot
// conflicts, go), then early bytes are let go, each from
// the oldest connections on, down to three quarters of the limit so that a
// flood does not sort the connections on every packet.
void CSniffReassembler::Shed() {
  std::vector<Connection*> holders;
  for (auto& [key, c] : m_connections)
    if (c.flows[0].Held() + c.flows[1].Held() > 0) holders.push_back(&c);
  std::sort(holders.begin(), holders.end(), [](const Connection* a, const Connection* b) { return a->age < b->age; });
  const std::size_t target = m_nHeldLimit / 4 * 3;
  for (Connection* c : holders) {
    if (m_nHeld <= target) return;
    for (Dir dir : {Dir::Client, Dir::Server}) c->Flow(dir).LetGo(SinkOf(*c, dir));
  }
  for (Connection* c : holders) {
    for (Dir dir : {Dir::Client, Dir::Server}) {
      if (m_nHeld <= target) return;
      const std::size_t dropped = c->Flow(dir).DropKept();
      if (dropped == 0) continue;
      c->pair->Gap(dir);
      if (m_shared.shed) *m_shared.shed += dropped;
    }
  }
}

void CSniffReassembler::End(Connection& c, std::string_view reason) {
  for (Dir dir : {Dir::Client, Dir::Server}) ReleaseAll(c, dir);
  CheckClosed(c);
  c.pair->Abort(reason);
}

void CSniffReassembler::Finish() {
  for (auto& [key, c] : m_connections) End(c, "the capture ended");
  m_connections.clear();
}

}  // namespace tapline
