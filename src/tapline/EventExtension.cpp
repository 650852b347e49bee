#include "tapline/EventExtension.h"

#include <atomic>

namespace tapline {
namespace {

thread_local const CAPTURE_EVENT_EX* t_current = nullptr;
// Set before the source's threads start, which then only read it.
std::atomic<bool> g_hostReadsData{false};

// Restores the previous extension even when the callback throws.
class CPublished {
 public:
  explicit CPublished(const CAPTURE_EVENT_EX* ex) : m_previous(t_current) { t_current = ex; }
  ~CPublished() { t_current = m_previous; }
  CPublished(const CPublished&) = delete;
  CPublished& operator=(const CPublished&) = delete;

 private:
  const CAPTURE_EVENT_EX* m_previous;
};

}  // namespace

CAPTURE_EVENT_EX MakeEventEx(const CAPTURE_EVENT& e, std::string_view text, std::string_view url, int64_t headerSize,
                             int64_t contentSize, int64_t elapsedMs, uint32_t flags, std::string_view trailers) {
  CAPTURE_EVENT_EX ex{};
  ex.cbSize = sizeof ex;
  ex.pEvent = &e;
  ex.pText = text.empty() ? nullptr : text.data();
  ex.nTextLength = static_cast<int64_t>(text.size());
  ex.pUrl = url.empty() ? nullptr : url.data();
  ex.nUrlLength = static_cast<int64_t>(url.size());
  ex.nHeaderSize = headerSize;
  ex.nContentSize = contentSize;
  ex.nElapsedMs = elapsedMs;
  ex.nFlags = flags;
  ex.pTrailers = trailers.empty() ? nullptr : trailers.data();
  ex.nTrailersLength = static_cast<int64_t>(trailers.size());
  return ex;
}

int32_t EmitExtended(const EmitEvent& emit, const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX& ex) {
  CPublished published(&ex);
  return emit(e);
}

const CAPTURE_EVENT_EX* CurrentEventEx(const CAPTURE_EVENT* event) {
  return event && t_current && t_current->pEvent == event ? t_current : nullptr;
}

void SetHostReadsExtensionData(bool reads) { g_hostReadsData.store(reads, std::memory_order_relaxed); }

bool HostReadsExtensionData() { return g_hostReadsData.load(std::memory_order_relaxed); }

}  // namespace tapline
