#include "cli/RefusalNotices.h"

#include "capture/ClientRefusalText.h"

namespace wirelens {
namespace {

bool Within(uint32_t then, uint32_t now, uint32_t period) { return static_cast<uint32_t>(now - then) < period; }

}  // namespace

std::vector<std::string> CRefusalNotices::Take(std::string_view status, uint32_t now) {
  Forget(now);
  const std::vector<ClientRefusal> listed = ClientRefusalsIn(status);
  std::map<std::string, uint64_t> counts;
  std::vector<std::string> lines;
  for (auto r = listed.rbegin(); r != listed.rend(); ++r) {
    counts[r->host] = r->count;
    const auto before = m_counts.find(r->host);
    // A host that left the list and came back starts its count again.
    const bool refusedAgain = before == m_counts.end() || before->second != r->count;
    if (!refusedAgain || !MayTell(r->host)) continue;
    m_toldAt[r->host] = now;
    m_told.push_back(now);
    lines.push_back(ClientRefusalText(*r) + "; see --trust-ca");
  }
  m_counts = std::move(counts);
  return lines;
}

bool CRefusalNotices::MayTell(const std::string& host) const {
  return !m_toldAt.contains(host) && m_told.size() < kMaxLinesPerPeriod;
}

// Drops what lies a whole period back, so a host may be told again.
void CRefusalNotices::Forget(uint32_t now) {
  while (!m_told.empty() && !Within(m_told.front(), now, kPeriodMs)) m_told.pop_front();
  std::erase_if(m_toldAt, [&](const auto& entry) { return !Within(entry.second, now, kPeriodMs); });
}

}  // namespace wirelens
