// Compact copies of capture events, packed one after another in a byte
// buffer, so an event can outlive the library's callback. A copy holds only
// the bytes the record's readers look at (texts up to their NUL, the used
// part of the data area) and the extension's texts, so a 1 KiB block costs
// about 1 KiB, not the record's 9 KiB.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "capture/CaptureEvent.h"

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

// Appends a copy of event (and ex, when it is event's extension) to buffer.
void AppendEventCopy(EventCopyBuffer& buffer, const CAPTURE_EVENT& event, const CAPTURE_EVENT_EX* ex);

// Walks the copies in a buffer and rebuilds each as a record (and extension)
// that reads as the original did. The rebuilt record is reused: it is valid
// until the next call of Next.
class CEventCopyReader {
 public:
  // Reads from offset, a position Offset() gave (0: the first copy).
  explicit CEventCopyReader(const EventCopyBuffer& buffer, std::size_t offset = 0);
  // False at the end of the buffer.
  bool Next();
  // Where the copy after the current one starts.
  std::size_t Offset() const { return m_offset; }
  const CAPTURE_EVENT& Event() const { return *m_event; }
  // Null when the original came without an extension.
  const CAPTURE_EVENT_EX* Ex() const { return m_hasEx ? &m_ex : nullptr; }

 private:
  const EventCopyBuffer& m_buffer;
  std::size_t m_offset = 0;
  std::unique_ptr<CAPTURE_EVENT> m_event;
  CAPTURE_EVENT_EX m_ex{};
  bool m_hasEx = false;
};

}  // namespace wirelens
