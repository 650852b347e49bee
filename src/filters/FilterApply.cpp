#include "filters/FilterApply.h"

#include <vector>

#include "filters/FilterMatching.h"

namespace wirelens {

std::size_t ApplyFiltersNow(CTrafficLog& log, CTrafficTable& table,
                            const std::function<void(const CHTTPItem&)>& onRemove) {
  if (g_EnableFilters == 0) return 0;
  // One compacting pass: removing items one by one would move the tail of a
  // long log once per deleted item.
  return std::erase_if(log.m_arrItems, [&](const std::unique_ptr<CHTTPItem>& item) {
    if (PassesFilters(item->m_strRequestHeader, item->m_strUrl)) return false;
    if (log.FindOpenItem(item->m_nCaptureId) == item.get()) log.CloseItem(item->m_nCaptureId);
    table.RemoveRow(item->m_hRow);
    if (onRemove) onRemove(*item);
    return true;
  });
}

}  // namespace wirelens
