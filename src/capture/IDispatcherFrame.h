// What the capture event dispatcher asks of the main frame. The window
// implements it; tests record the calls.
#pragma once

#include <cstddef>
#include <string_view>

#include "capture/CHTTPItem.h"

namespace wirelens {

class IDispatcherFrame {
 public:
  virtual ~IDispatcherFrame() = default;
  // Side 0: the request details view, 1: the response details view.
  virtual void NotifyItemChanged(int side, const CHTTPItem& item) = 0;
  // One-shot timers of the frame: setting a running timer restarts it.
  virtual void SetTimer(int id, int milliseconds) = 0;
  virtual void KillTimer(int id) = 0;
  // Status bar pane 0, repainted at once.
  virtual void SetStatusText(std::string_view text) = 0;
  // The three counter panes (empty text for a zero counter), repainted at once.
  virtual void SetCounterPanes(std::string_view filtered, std::string_view sent, std::string_view received) = 0;
  // Scrolls the grid so the row at position is visible, without repainting.
  virtual void BringRowIntoView(std::size_t position) = 0;
  virtual void UpdateScrollRangeAndRepaint() = 0;
};

}  // namespace wirelens
