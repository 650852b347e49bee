// The capture hand-over of the window: library threads queue copies of their
// events and go on; the first event of a burst posts one queued call to the
// UI thread, which handles the queue in batches for at most a short slice
// before it returns to the event loop, so paints and input are never held
// long by heavy traffic.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "capture/CEventHandOver.h"

namespace wirelens {

class CWindowCaptureHandOver : public QObject {
  Q_OBJECT

 public:
  using Handler = CEventHandOver::Handler;
  // Longest time one wake-up keeps the UI thread: paints and input wait meanwhile.
  static constexpr std::chrono::milliseconds kSlice{8};
  // handler runs on this object's thread, once per event, in arrival order.
  explicit CWindowCaptureHandOver(Handler handler, QObject* parent = nullptr);

  // The library's callback; context is this object.
  static int32_t Callback(void* reserved, const CAPTURE_EVENT* event, void* context);
  // Handles the queued events, batch after batch, until the queue is empty or
  // the slice is over (a posted call then comes back for the rest); returns how many.
  std::size_t DrainNow();
  // Handles every queued event, however long it takes.
  std::size_t DrainAll();
  // Later callbacks return 0 at once; what was queued stays for the drains.
  void Close();
  // Drops the queued events: nothing reaches the handler again.
  void Discard();
  // Tests end slices where they choose.
  void SetClock(CEventHandOver::NowFn now, void* context) { m_handOver.SetClock(now, context); }

 private:
  Handler m_handler;
  std::size_t Drain(std::chrono::steady_clock::time_point deadline);
  void Post();

  std::atomic<bool> m_bPosted{false};  // a queued DrainNow is on its way
  CEventHandOver m_handOver;
};

}  // namespace wirelens
