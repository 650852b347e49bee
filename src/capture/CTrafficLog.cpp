/*
 * The traffic log's item bookkeeping. OpenItem appends an owned item and maps its capture id to
 * it. CloseItem drops the mapping and zeroes the item's id, and RemoveItem closes an item before
 * erasing it. ClearLog resets items, map, pool, store and counters together. Intern shares
 * repeated short texts through a bounded pool.
 */
#include "capture/CTrafficLog.h"

#include <algorithm>
#include <charconv>

#include "capture/Tick.h"

namespace wirelens {
namespace {

// Longer texts are not pooled; past 4096 pooled entries new texts are no longer added.
constexpr std::size_t kInternMaxLength = 256;
constexpr std::size_t kInternMaxEntries = 4096;

// prefix + number + suffix; to_chars, not printf: this runs for every event.
std::string CounterText(std::string_view prefix, int64_t shown, std::string_view suffix, int64_t counter) {
  // An empty result hides the pane. The check uses the raw counter, not the shown value, so 999
  // bytes sent shows "Sent: 0 kb" rather than nothing.
  if (counter == 0) return {};
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, shown).ptr;
  std::string text;
  text.reserve(prefix.size() + static_cast<std::size_t>(end - digits) + suffix.size());
  text.append(prefix).append(digits, end).append(suffix);
  return text;
}

}  // namespace

CHTTPItem* CTrafficLog::OpenItem(std::string_view url, HROW row, uint32_t captureId) {
  auto item = std::make_unique<CHTTPItem>();
  item->m_dwStartTick = item->m_dwLastTick = GetTickCount();
  item->m_nCaptureId = captureId;
  item->m_hRow = row;
  // The URL is stored before splitting because the host, path and extra parts are ranges inside
  // the item's own copy of it.
  item->m_strUrl = url;
  CUrlParts parts = SplitUrl(item->m_strUrl);
  item->m_strHost = parts.host;
  item->m_strPath = parts.path;
  item->m_strExtraInfo = parts.extra;
  CHTTPItem* raw = item.get();
  m_arrItems.push_back(std::move(item));
  // Replaces any item already open under this id; that item stays in the list but can no longer be
  // found by id.
  m_mapOpen[captureId] = raw;
  return FindOpenItem(captureId);
}

CHTTPItem* CTrafficLog::FindOpenItem(uint32_t captureId) const {
  auto it = m_mapOpen.find(captureId);
  return it == m_mapOpen.end() ? nullptr : it->second;
}

void CTrafficLog::CloseItem(uint32_t captureId) {
  auto it = m_mapOpen.find(captureId);
  if (it == m_mapOpen.end()) return;
  // Zeroing the id lets RemoveItem see that the item is no longer open.
  it->second->m_nCaptureId = 0;
  m_mapOpen.erase(it);
}

CHTTPItem* CTrafficLog::GetItemAt(std::ptrdiff_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_arrItems.size()) return nullptr;
  return m_arrItems[static_cast<std::size_t>(index)].get();
}

void CTrafficLog::RemoveItem(CHTTPItem* item) {
  if (!item) return;
  if (FindOpenItem(item->m_nCaptureId) == item) CloseItem(item->m_nCaptureId);
  // A linear search over all items; the cost grows with the log.
  auto pos = std::find_if(m_arrItems.begin(), m_arrItems.end(),
                          [item](const auto& p) { return p.get() == item; });
  if (pos != m_arrItems.end()) m_arrItems.erase(pos);
}

void CTrafficLog::ClearLog() {
  m_arrItems.clear();
  m_mapOpen.clear();
  m_internPool.clear();
  m_store.Clear();
  // Numbering starts again at 1 after a clear.
  m_nNextNumber = 1;
  m_nFilteredCount = 0;
  m_nSentBytes = 0;
  m_nRecvBytes = 0;
}

std::string CTrafficLog::FilteredPaneText() const {
  return CounterText("Filtered Items: ", m_nFilteredCount, "", m_nFilteredCount);
}
std::string CTrafficLog::SentPaneText() const { return CounterText("Sent: ", m_nSentBytes / 1000, " kb", m_nSentBytes); }
std::string CTrafficLog::RecvPaneText() const { return CounterText("Recv: ", m_nRecvBytes / 1000, " kb", m_nRecvBytes); }

CText CTrafficLog::Intern(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > kInternMaxLength) return CText(text);
  // The pool's keys view the bytes of the CText stored beside them, which keeps those bytes alive
  // while the entry exists.
  if (auto it = m_internPool.find(text); it != m_internPool.end()) return it->second;
  CText shared(text);
  // Once the pool is full, the text is still returned, just unshared.
  if (m_internPool.size() < kInternMaxEntries) m_internPool.emplace(shared.view(), shared);
  return shared;
}

}  // namespace wirelens
