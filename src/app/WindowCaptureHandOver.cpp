#include "app/WindowCaptureHandOver.h"

#include <QMetaObject>

#include "capture/CaptureLibrary.h"

namespace wirelens {

CWindowCaptureHandOver::CWindowCaptureHandOver(Handler handler, QObject* parent)
    : QObject(parent),
      m_handler(std::move(handler)),
      // Runs on a library thread; the queued call is dropped if this object
      // is gone, and it is only destroyed after the library has stopped.
      m_handOver([this] { Post(); }) {}

void CWindowCaptureHandOver::Post() {
  if (!m_bPosted.exchange(true))
    QMetaObject::invokeMethod(this, &CWindowCaptureHandOver::DrainNow, Qt::QueuedConnection);
}

int32_t CWindowCaptureHandOver::Callback(void*, const CAPTURE_EVENT* event, void* context) {
  // The extension is valid while this call lasts, like the record.
  return static_cast<CWindowCaptureHandOver*>(context)->m_handOver.Deliver(event, CCaptureLibrary::EventEx(event));
}

std::size_t CWindowCaptureHandOver::DrainNow() {
  return Drain(m_handOver.Now() + kSlice);
}

std::size_t CWindowCaptureHandOver::DrainAll() { return Drain(std::chrono::steady_clock::time_point::max()); }

std::size_t CWindowCaptureHandOver::Drain(std::chrono::steady_clock::time_point deadline) {
  // Events queued from now on post again, so none is left waiting when the
  // slice ends before the queue does.
  m_bPosted = false;
  std::size_t total = 0;
  for (;;) {
    std::size_t count = m_handOver.Drain(m_handler, deadline);
    total += count;
    if (count == 0 || m_handOver.Now() >= deadline) break;
  }
  // Come back for whatever is left: what the slice left of a batch, and the
  // queue too. Events that joined a queue that was not empty posted nothing,
  // and the post their first one saw may be the one running now.
  if (m_handOver.HasWork()) Post();
  return total;
}

void CWindowCaptureHandOver::Close() { m_handOver.Close(); }

void CWindowCaptureHandOver::Discard() { m_handOver.Discard(); }

}  // namespace wirelens
