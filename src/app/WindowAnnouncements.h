// The dispatcher's announcements shown in the main window: the details views
// hear of the item that changed, the grid follows the newest row, the counter
// panes follow the counters, and pane 0 says data is arriving until the
// activity timer runs out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/IDispatcherListener.h"

namespace wirelens {

class CMainFrame;

inline constexpr int kActivityTimerMs = 1500;
inline constexpr std::string_view kReceivingText = "Receiving Data...";
inline constexpr std::string_view kReadyText = "Ready";

class CWindowAnnouncements final : public IDispatcherListener {
 public:
  explicit CWindowAnnouncements(CMainFrame& frame) : m_frame(frame) {}

  void OnItemChanged(const CHTTPItem& item, bool rowWritten) override;
  void OnCountersChanged(const TrafficCounters& counters) override;
  void OnActivity() override;
  // The activity timer ran out: no event came for a while.
  void OnQuiet();

 private:
  // The pane texts change once per 1000 bytes, not per event: they are
  // formatted again only when what they show changes.
  struct CounterPanes {
    static constexpr int64_t kEmpty = INT64_MIN;  // a zero counter: the pane is empty
    int64_t shown[3] = {kEmpty, kEmpty, kEmpty};
    std::string text[3];
  };

  CMainFrame& m_frame;
  CounterPanes m_panes;
};

}  // namespace wirelens
