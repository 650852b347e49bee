// What the capture event dispatcher announces while it handles events: the
// life of each item and the running counters. The window and the headless
// monitor listen each in their own way; a listener overrides only what it
// uses. Every announcement comes on the dispatcher's thread, during the event.
#pragma once

#include <cstdint>
#include <string_view>

#include "capture/CHTTPItem.h"

namespace wirelens {

// The counters of the traffic log that a status line shows.
struct TrafficCounters {
  int32_t filtered = 0;
  int64_t sentBytes = 0;
  int64_t receivedBytes = 0;
};

class IDispatcherListener {
 public:
  virtual ~IDispatcherListener() = default;
  // A request was kept: the item is in the log, its row filled.
  virtual void OnItemOpened(const CHTTPItem&) {}
  // The response header came: status, type and sizes are set.
  virtual void OnItemResponded(const CHTTPItem&) {}
  // The exchange failed: the capture reported a failure (reason is its first
  // line, possibly empty), or the id came back before a response header did
  // (no reason). Its row shows Failed.
  virtual void OnItemFailed(const CHTTPItem&, std::string_view /*reason*/) {}
  // The item is complete: no later event changes it.
  virtual void OnItemClosed(const CHTTPItem&) {}
  // An event reached the open item; rowWritten when it changed a cell of its row.
  virtual void OnItemChanged(const CHTTPItem&, bool /*rowWritten*/) {}
  virtual void OnCountersChanged(const TrafficCounters&) {}
  // Once per event, whatever it changed, after every other announcement.
  virtual void OnActivity() {}
};

}  // namespace wirelens
