// Turns each capture notification into changes of one item of the traffic
// log and of its row, keeps the running counters and announces what changed
// to its listener. Runs on the thread that owns the log, once per event,
// while the library waits.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "capture/CTrafficLog.h"
#include "capture/CTrafficTable.h"
#include "capture/CaptureEvent.h"
#include "capture/CaptureEventView.h"
#include "capture/IDispatcherListener.h"

namespace wirelens {

// The filter test and the highlighter, injected so the dispatcher does not
// depend on their rule lists. An empty function keeps every request / styles
// nothing.
struct DispatcherRules {
  std::function<bool(std::string_view header, std::string_view url)> passes;
  std::function<void(const CHTTPItem& item, CTrafficTable& table, int32_t boldFontIndex)> highlight;
};

class CCaptureDispatcher {
 public:
  CCaptureDispatcher(CTrafficLog& log, CTrafficTable& table, IDispatcherListener& listener,
                     DispatcherRules rules = {});

  void SetRules(DispatcherRules rules) { m_rules = std::move(rules); }
  void SetBoldFontIndex(int32_t index) { m_nBoldFontIndex = index; }

  // The handler of WM_CAPTURE_EVENT; always 1. An extended event carries the
  // whole header and URL texts, 64-bit sizes and a replay's recorded time.
  int32_t OnCaptureEvent(const CCaptureEventView& e);
  // A record and, when the library gave one for it, its extension.
  int32_t OnCaptureEvent(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex = nullptr) {
    return OnCaptureEvent(CCaptureEventView::Of(e, ex));
  }
  // Announces the log's counters as they are (after the log was cleared).
  void AnnounceCounters();

 private:
  struct EventState {
    CHTTPItem* item = nullptr;
    bool written = false;
    bool filtered = false;
  };

  void OnRequestHeader(const CCaptureEventView& e, uint32_t now, EventState& s);
  void OnContent(const CCaptureEventView& e, uint32_t now, int side, EventState& s);
  void StoreBlocks(std::string_view bytes, bool request, CHTTPItem& item);
  void OnResponseHeader(const CCaptureEventView& e, uint32_t now, EventState& s);
  void OnFailed(const CCaptureEventView& e, EventState& s);
  void CloseItem(const CHTTPItem& item);
  void Announce(const EventState& s);

  CTrafficLog& m_log;
  CTrafficTable& m_table;
  IDispatcherListener& m_listener;
  DispatcherRules m_rules;
  int32_t m_nBoldFontIndex = -1;
};

}  // namespace wirelens
