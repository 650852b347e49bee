// The headless monitor's stand-in for the main frame: no panes to paint, so
// it only keeps what a caller may want to read back (the activity text).
#pragma once

#include <string>

#include "capture/IDispatcherFrame.h"

namespace wirelens {

class CCliFrame final : public IDispatcherFrame {
 public:
  void NotifyItemChanged(int, const CHTTPItem&) override {}
  void SetTimer(int, int) override {}
  void KillTimer(int) override {}
  void SetStatusText(std::string_view text) override { m_status = text; }
  void SetCounterPanes(std::string_view, std::string_view, std::string_view) override {}
  void BringRowIntoView(std::size_t) override {}
  void UpdateScrollRangeAndRepaint() override {}

  std::string m_status;
};

}  // namespace wirelens
