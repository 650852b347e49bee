#include "tapline/SniffFlow.h"

#include <algorithm>

namespace tapline {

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

std::string_view CSniffFlow::Take(uint32_t seq, std::string_view payload) {
  const int64_t at = OffsetOf(seq), end = at + static_cast<int64_t>(payload.size());
  if (end <= m_nOffset) return {};  // seen already
  if (at > m_nOffset) {
    Keep(at, payload);
    return {};
  }
  payload.remove_prefix(static_cast<std::size_t>(m_nOffset - at));  // a resent segment overlapping new bytes
  Advance(payload.size());
  return payload;
}

void CSniffFlow::Keep(int64_t at, std::string_view bytes) {
  std::string& slot = m_kept[at];
  if (bytes.size() <= slot.size()) return;  // a repeat of what is kept
  m_nKeptBytes += bytes.size() - slot.size();
  slot.assign(bytes);
}

bool CSniffFlow::TakeKept(std::string& out) {
  while (!m_kept.empty() && m_kept.begin()->first <= m_nOffset) {
    auto node = m_kept.extract(m_kept.begin());
    m_nKeptBytes -= node.mapped().size();
    const int64_t end = node.key() + static_cast<int64_t>(node.mapped().size());
    if (end <= m_nOffset) continue;
    out = std::move(node.mapped());
    out.erase(0, static_cast<std::size_t>(m_nOffset - node.key()));
    Advance(out.size());
    return true;
  }
  return false;
}

void CSniffFlow::SetFin(uint32_t seq, std::size_t payloadSize) {
  if (m_bFin) return;
  m_bFin = true;
  m_nFinAt = OffsetOf(seq) + static_cast<int64_t>(payloadSize);
}

bool CSniffFlow::Missing(uint32_t ack) const {
  return m_bStarted && OffsetOf(ack) > m_nOffset + (AtFin() ? 1 : 0);
}

bool CSniffFlow::SkipLost(uint32_t ack) {
  int64_t to = OffsetOf(ack);
  if (m_bFin) to = std::min(to, m_nFinAt);
  if (!m_kept.empty()) to = std::min(to, m_kept.begin()->first);
  if (to <= m_nOffset) return !m_kept.empty() && m_kept.begin()->first <= m_nOffset;
  Advance(static_cast<std::size_t>(to - m_nOffset));
  return true;
}

void CSniffFlow::SkipToKept() {
  if (!m_kept.empty() && m_kept.begin()->first > m_nOffset)
    Advance(static_cast<std::size_t>(m_kept.begin()->first - m_nOffset));
}

}  // namespace tapline
