// Turns each capture notification into changes of one item of the traffic
// log and of its row, keeps the running counters and nudges the frame. Runs
// on the thread that owns the log, once per event, while the library waits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "capture/CTrafficLog.h"
#include "capture/CTrafficTable.h"
#include "capture/CaptureEvent.h"
#include "capture/IDispatcherFrame.h"

namespace wirelens {

// The filter test and the highlighter, injected so the dispatcher does not
// depend on their rule lists. An empty function keeps every request / styles
// nothing.
struct DispatcherRules {
  std::function<bool(std::string_view header, std::string_view url)> passes;
  std::function<void(const CHTTPItem& item, CTrafficTable& table, int32_t boldFontIndex)> highlight;
};

inline constexpr int kActivityTimerId = 2;
inline constexpr int kActivityTimerMs = 1500;
inline constexpr std::string_view kReceivingText = "Receiving Data...";
inline constexpr std::string_view kReadyText = "Ready";

class CCaptureDispatcher {
 public:
  CCaptureDispatcher(CTrafficLog& log, CTrafficTable& table, IDispatcherFrame& frame, DispatcherRules rules = {});

  void SetRules(DispatcherRules rules) { m_rules = std::move(rules); }
  void SetBoldFontIndex(int32_t index) { m_nBoldFontIndex = index; }

  // The handler of WM_CAPTURE_EVENT; always 1. ex, when the library gave
  // one for e, carries the whole header and URL texts, 64-bit sizes and a
  // replay's recorded time.
  int32_t OnCaptureEvent(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex = nullptr);
  // Handles timer 2; returns whether the id was its own. The frame does the
  // default handling for every id afterwards.
  bool OnTimer(int id);
  // Redraws the three counter panes from the log.
  void UpdateStatusCounters();

 private:
  struct EventState {
    const CAPTURE_EVENT_EX* ex = nullptr;  // only when it belongs to the event
    CHTTPItem* item = nullptr;
    bool written = false;
    bool filtered = false;
  };

  void OnRequestHeader(const CAPTURE_EVENT& e, uint32_t now, EventState& s);
  void OnContent(const CAPTURE_EVENT& e, uint32_t now, int side, EventState& s);
  void StoreBlock(std::string_view bytes, bool request, CHTTPItem& item);
  void OnResponseHeader(const CAPTURE_EVENT& e, uint32_t now, EventState& s);
  void OnFailed(const CAPTURE_EVENT& e, EventState& s);
  void Refresh(const EventState& s);

  // The pane texts change once per 1000 bytes, not per event: they are
  // formatted again only when what they show changes.
  struct CounterPanes {
    static constexpr int64_t kEmpty = INT64_MIN;  // a zero counter: the pane is empty
    int64_t shown[3] = {kEmpty, kEmpty, kEmpty};
    std::string text[3];
  };

  CTrafficLog& m_log;
  CTrafficTable& m_table;
  IDispatcherFrame& m_frame;
  DispatcherRules m_rules;
  int32_t m_nBoldFontIndex = -1;
  CounterPanes m_panes;
};

}  // namespace wirelens
