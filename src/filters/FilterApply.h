// "Apply Now" of the Filters menu: the filter test over the logged items.
#pragma once

#include <cstddef>
#include <functional>

#include "capture/CTrafficLog.h"
#include "capture/CTrafficTable.h"

namespace wirelens {

// With filtering on, deletes every logged item that fails the filter test,
// with its row; arrival order, numbers and counters of the rest stay.
// onRemove sees each item just before it is destroyed (views drop their
// references; the log is being compacted then, so it must not walk it).
// Returns how many went; the caller repaints once.
std::size_t ApplyFiltersNow(CTrafficLog& log, CTrafficTable& table,
                            const std::function<void(const CHTTPItem&)>& onRemove = {});

}  // namespace wirelens
