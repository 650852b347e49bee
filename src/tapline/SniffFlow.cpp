#include "tapline/SniffFlow.h"

#include <algorithm>
#include <utility>

namespace tapline {
namespace {

// Bytes one direction holds at most while no acknowledgement comes (a
// capture of one side only, a peer whose acknowledgements are lost): the
// oldest are released and their copies let go first.
constexpr std::size_t kMostCopied = 1 << 20;
// What a chunk costs besides its bytes (node, string), so that a flood of
// one-byte segments counts too.
constexpr std::size_t kChunkCost = 64;

bool SameOverlap(int64_t a, std::string_view x, int64_t b, std::string_view y) {
  const int64_t lo = std::max(a, b), hi = std::min(a + static_cast<int64_t>(x.size()), b + static_cast<int64_t>(y.size()));
  if (lo >= hi) return true;
  const auto n = static_cast<std::size_t>(hi - lo);
  return x.substr(static_cast<std::size_t>(lo - a), n) == y.substr(static_cast<std::size_t>(lo - b), n);
}

}  // namespace

CSniffFlow::~CSniffFlow() { Hold(-static_cast<std::ptrdiff_t>(m_nHeld)); }

void CSniffFlow::Hold(std::ptrdiff_t delta) {
  m_nHeld += delta;
  if (m_pHeld) *m_pHeld += delta;
}

void CSniffFlow::Start(uint32_t next) {
  m_bStarted = true;
  m_nNext = next;
}

// Sequence numbers within 2 GB either side of the next one are told apart across wrap-around.
int64_t CSniffFlow::OffsetOf(uint32_t seq) const { return m_nOffset + static_cast<int32_t>(seq - m_nNext); }

void CSniffFlow::Advance(std::size_t n) {
  m_nNext += static_cast<uint32_t>(n);
  m_nOffset += static_cast<int64_t>(n);
}

void CSniffFlow::Skip(int64_t to) {
  Advance(static_cast<std::size_t>(to - m_nOffset));
  m_nReleased = m_nOffset;
}

void CSniffFlow::Take(uint32_t seq, std::string_view payload) {
  const int64_t at = OffsetOf(seq), end = at + static_cast<int64_t>(payload.size());
  if (at < m_nOffset && DiffersFromCopies(at, payload)) m_bConflict = true;
  if (end <= m_nOffset) return;  // seen already
  if (at > m_nOffset) return Keep(at, payload);
  payload.remove_prefix(static_cast<std::size_t>(m_nOffset - at));  // a resent segment overlapping new bytes
  if (DropDifferingKept(m_nOffset, payload)) m_bConflict = true;
  Append(std::string(payload));
  TakeKept();
}

void CSniffFlow::Keep(int64_t at, std::string_view bytes) {
  if (DropDifferingKept(at, bytes)) {  // neither version is taken: the range is lost
    m_bConflict = true;
    return;
  }
  auto [it, added] = m_kept.try_emplace(at);
  std::string& slot = it->second;
  if (bytes.size() <= slot.size()) return;  // a repeat of what is kept
  const std::size_t more = bytes.size() - slot.size();
  m_nKeptBytes += more;
  Hold(static_cast<std::ptrdiff_t>(more + (added ? kChunkCost : 0)));
  slot.assign(bytes);
}

bool CSniffFlow::DropDifferingKept(int64_t at, std::string_view bytes) {
  const int64_t end = at + static_cast<int64_t>(bytes.size());
  auto it = m_kept.upper_bound(at);
  if (it != m_kept.begin()) --it;
  bool dropped = false;
  while (it != m_kept.end() && it->first < end) {
    auto next = std::next(it);
    if (!SameOverlap(it->first, it->second, at, bytes)) {
      int64_t ignored = 0;
      TakeNode(it, ignored);
      dropped = true;
    }
    it = next;
  }
  return dropped;
}

std::string CSniffFlow::TakeNode(std::map<int64_t, std::string>::iterator it, int64_t& at) {
  auto node = m_kept.extract(it);
  m_nKeptBytes -= node.mapped().size();
  Hold(-static_cast<std::ptrdiff_t>(node.mapped().size() + kChunkCost));
  at = node.key();
  return std::move(node.mapped());
}

// Takes the kept chunks that now follow on.
void CSniffFlow::TakeKept() {
  while (!m_kept.empty() && m_kept.begin()->first <= m_nOffset) {
    int64_t at = 0;
    std::string chunk = TakeNode(m_kept.begin(), at);
    if (DiffersFromCopies(at, chunk)) m_bConflict = true;
    const int64_t end = at + static_cast<int64_t>(chunk.size());
    if (end <= m_nOffset) continue;
    chunk.erase(0, static_cast<std::size_t>(m_nOffset - at));
    Append(std::move(chunk));
  }
}

bool CSniffFlow::TakeConflict() { return std::exchange(m_bConflict, false); }

void CSniffFlow::Append(std::string bytes) {
  if (bytes.empty()) return;
  const std::size_t n = bytes.size();
  m_copies.push_back({m_nOffset, std::move(bytes)});
  m_nCopyBytes += n;
  Hold(static_cast<std::ptrdiff_t>(n + kChunkCost));
  Advance(n);
}

void CSniffFlow::Release(const Sink& sink) {
  ReleaseTo(m_bAcked ? std::min(m_nAcked, m_nOffset) : m_nOffset, sink);
  while (m_nCopyBytes > kMostCopied) {
    const Copy& oldest = m_copies.front();
    ReleaseTo(oldest.at + static_cast<int64_t>(oldest.bytes.size()), sink);
    DropOldestCopy();
  }
  const int64_t done = m_bAcked ? std::min(m_nAcked, m_nReleased) : 0;  // released and acknowledged
  while (!m_copies.empty() && m_copies.front().at + static_cast<int64_t>(m_copies.front().bytes.size()) <= done)
    DropOldestCopy();
}

void CSniffFlow::ReleaseAll(const Sink& sink) { ReleaseTo(m_nOffset, sink); }

// The copies before the first unreleased byte are released already.
void CSniffFlow::ReleaseTo(int64_t to, const Sink& sink) {
  if (to <= m_nReleased) return;
  auto it = std::upper_bound(m_copies.begin(), m_copies.end(), m_nReleased,
                             [](int64_t v, const Copy& c) { return v < c.at; });
  if (it != m_copies.begin()) --it;
  for (; it != m_copies.end() && it->at < to; ++it) {
    const int64_t from = std::max(m_nReleased, it->at);
    const int64_t end = std::min(to, it->at + static_cast<int64_t>(it->bytes.size()));
    if (from >= end) continue;
    const std::string_view bytes(it->bytes);
    sink(bytes.substr(static_cast<std::size_t>(from - it->at), static_cast<std::size_t>(end - from)));
  }
  m_nReleased = to;
}

void CSniffFlow::DropOldestCopy() {
  m_nCopyBytes -= m_copies.front().bytes.size();
  Hold(-static_cast<std::ptrdiff_t>(m_copies.front().bytes.size() + kChunkCost));
  m_copies.pop_front();
}

bool CSniffFlow::DiffersFromCopies(int64_t at, std::string_view bytes) const {
  const int64_t end = at + static_cast<int64_t>(bytes.size());
  auto it = std::upper_bound(m_copies.begin(), m_copies.end(), at, [](int64_t v, const Copy& c) { return v < c.at; });
  if (it != m_copies.begin()) --it;
  for (; it != m_copies.end() && it->at < end; ++it)
    if (!SameOverlap(it->at, it->bytes, at, bytes)) return true;
  return false;
}

void CSniffFlow::Acknowledged(uint32_t ack) {
  if (!m_bStarted) return;
  const int64_t at = OffsetOf(ack);
  if (m_bAcked && at <= m_nAcked) return;
  m_bAcked = true;
  m_nAcked = at;
}

void CSniffFlow::LetGo(const Sink& sink) {
  ReleaseAll(sink);
  Hold(-static_cast<std::ptrdiff_t>(m_nCopyBytes + m_copies.size() * kChunkCost));
  m_copies.clear();
  m_nCopyBytes = 0;
}

std::size_t CSniffFlow::DropKept() {
  const std::size_t dropped = m_nKeptBytes;
  Hold(-static_cast<std::ptrdiff_t>(m_nKeptBytes + m_kept.size() * kChunkCost));
  m_kept.clear();
  m_nKeptBytes = 0;
  return dropped;
}

bool CSniffFlow::IsStale(uint32_t tsval) const {
  return m_bTimestamp && static_cast<int32_t>(tsval - m_nTsRecent) < 0;
}

// As the receiver does: only a segment that starts at or before the next
// byte moves the clock on, so a forged one far ahead cannot.
void CSniffFlow::NoteTimestamp(uint32_t seq, uint32_t tsval) {
  if (!m_bStarted || OffsetOf(seq) > m_nOffset || IsStale(tsval)) return;
  m_bTimestamp = true;
  m_nTsRecent = tsval;
}

int64_t CSniffFlow::FinEnd() const { return m_nFinAt + 1; }

bool CSniffFlow::IsResetInWindow(uint32_t seq) const {
  if (!m_bStarted) return false;
  const int64_t at = OffsetOf(seq);
  return at == m_nOffset || (m_bFin && at == FinEnd()) || (m_bAcked && at == m_nAcked);
}

void CSniffFlow::SetFin(uint32_t seq, std::size_t payloadSize) {
  if (m_bFin) return;
  m_bFin = true;
  m_nFinAt = OffsetOf(seq) + static_cast<int64_t>(payloadSize);
}

bool CSniffFlow::Missing(uint32_t ack) const {
  const bool takenToFin = m_bFin && m_nOffset >= m_nFinAt;
  return m_bStarted && OffsetOf(ack) > m_nOffset + (takenToFin ? 1 : 0);
}

// Kept chunks never start at or before the next byte: those were taken.
bool CSniffFlow::SkipLost(uint32_t ack) {
  int64_t to = OffsetOf(ack);
  if (m_bFin) to = std::min(to, m_nFinAt);
  if (!m_kept.empty()) to = std::min(to, m_kept.begin()->first);
  if (to <= m_nOffset) return false;
  Skip(to);
  TakeKept();
  return true;
}

void CSniffFlow::SkipToKept() {
  if (m_kept.empty()) return;
  Skip(std::max(m_nOffset, m_kept.begin()->first));
  TakeKept();
}

}  // namespace tapline
