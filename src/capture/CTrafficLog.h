// The kept items in arrival order (owned), the open ones by capture id, the
// next row number and the three running counters of the status bar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/CHTTPItem.h"
#include "content/ContentStore.h"

namespace wirelens {

class CTrafficLog {
 public:
  std::vector<std::unique_ptr<CHTTPItem>> m_arrItems;
  std::unordered_map<uint32_t, CHTTPItem*> m_mapOpen;
  int32_t m_nFilteredCount = 0;
  // 64-bit: a long session passes 2 GB, which a 32-bit counter cannot hold.
  int64_t m_nSentBytes = 0;
  int64_t m_nRecvBytes = 0;
  int32_t m_nNextNumber = 1;
  // Owns the items' content; cleared with the log.
  CContentStore m_store;

  // Makes, appends and opens an item for the URL (replacing any open item under
  // the id in the open map); takes no number and touches no counter.
  CHTTPItem* OpenItem(std::string_view url, HROW row, uint32_t captureId);
  CHTTPItem* FindOpenItem(uint32_t captureId) const;
  void CloseItem(uint32_t captureId);
  CHTTPItem* GetItemAt(std::ptrdiff_t index) const;
  std::size_t ItemCount() const { return m_arrItems.size(); }
  // Takes one item out of the log (closing it first); numbers and counters stay.
  void RemoveItem(CHTTPItem* item);
  // The data side of "Clear Log": items, open map, number, counters and the
  // content store's memory (once no copy made for other threads holds it).
  void ClearLog();

  // Texts of the three counter panes; empty when the counter is 0.
  std::string FilteredPaneText() const;
  std::string SentPaneText() const;
  std::string RecvPaneText() const;

  // Shares equal short texts that repeat across items (user, program, type,
  // status) so they are stored once.
  CText Intern(std::string_view text);

 private:
  std::unordered_map<std::string_view, CText> m_internPool;
};

}  // namespace wirelens
