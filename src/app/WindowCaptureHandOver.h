// The capture hand-over of the window: library threads queue their events and
// wait; the first event of a burst posts one queued call to the UI thread,
// which handles every waiting event in one go, and keeps handling the events
// that follow at once for a short slice before it returns to the event loop
// (a wake-up through the event loop costs more than handling an event).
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
  // handler runs on this object's thread, once per event.
  explicit CWindowCaptureHandOver(Handler handler, QObject* parent = nullptr);

  // The library's callback; context is this object.
  static int32_t Callback(void* reserved, const CAPTURE_EVENT* event, void* context);
  // Handles every waiting event now, and those that follow within the
  // slice; returns how many.
  std::size_t DrainNow();
  // Waiting and later callbacks return 0 at once; nothing reaches the handler again.
  void Close();
  bool IsClosed() const { return m_handOver.IsClosed(); }
  // Bursts drained so far (a wake-up each).
  std::size_t DrainCount() const { return m_nDrains; }

 private:
  Handler m_handler;
  std::atomic<bool> m_bPosted{false};  // a queued DrainNow is on its way
  CEventHandOver m_handOver;
  std::size_t m_nDrains = 0;
};

}  // namespace wirelens
