// Compact copies of capture events, packed one after another in a byte
// buffer, so an event can outlive the library's callback. A copy holds only
// what the host reads (CCaptureEventView): the texts up to their ends, the
// header text once (the extension's whole one when it came) and the block, so
// a 1 KiB block costs about 1 KiB, not the record's 9 KiB. It is read back as
// a view into the buffer: no byte is copied again.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "capture/CaptureEvent.h"
#include "capture/CaptureEventView.h"

namespace wirelens {

// Bytes that are written right after the buffer grows: growing leaves them
// as they are rather than zeroing them first.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
};
using EventCopyBuffer = std::vector<char, UninitializedAllocator<char>>;

// Appends a copy of the event to buffer.
void AppendEventCopy(EventCopyBuffer& buffer, const CCaptureEventView& event);
// The same for a record and ex, when it is the record's extension.
inline void AppendEventCopy(EventCopyBuffer& buffer, const CAPTURE_EVENT& event, const CAPTURE_EVENT_EX* ex) {
  AppendEventCopy(buffer, CCaptureEventView::Of(event, ex));
}

// Walks the copies in a buffer and gives each as a view into the buffer,
// valid while the buffer is neither changed nor freed.
class CEventCopyReader {
 public:
  // Reads from offset, a position Offset() gave (0: the first copy).
  explicit CEventCopyReader(const EventCopyBuffer& buffer, std::size_t offset = 0)
      : m_buffer(buffer), m_offset(offset) {}
  // False at the end of the buffer.
  bool Next();
  // Where the copy after the current one starts.
  std::size_t Offset() const { return m_offset; }
  const CCaptureEventView& View() const { return m_view; }

 private:
  const EventCopyBuffer& m_buffer;
  std::size_t m_offset = 0;
  CCaptureEventView m_view;
};

}  // namespace wirelens
