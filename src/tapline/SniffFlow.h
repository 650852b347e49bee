// One direction of a TCP connection seen on the wire, put back in order.
// Segments that follow on from what was taken are taken; early ones are kept
// until the bytes before them come or are declared lost. Positions are 64-bit
// offsets from the flow's start, so sequence numbers may wrap.
//
// What was taken is held until the peer acknowledges it, and only then
// released (handed on): a segment seen again with other bytes for the same
// numbers before that means the capture cannot know which the receiver took
// (a forgery that never reached it, or one that did), and the flow says so
// instead of passing on the first. A flow whose peer was never seen
// acknowledging (a capture of one side) releases what it takes at once, and
// one holding more than its limit releases the oldest bytes: those go on
// without that check. Copies of released bytes stay until acknowledged, to
// spot a second version still.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tapline {

class CSniffFlow {
 public:
  CSniffFlow() = default;
  ~CSniffFlow();
  CSniffFlow(const CSniffFlow&) = delete;
  CSniffFlow& operator=(const CSniffFlow&) = delete;

  // Adds the bytes this flow holds (early and copied) to *held, kept up to date.
  void Track(std::size_t* held) { m_pHeld = held; }
  // The first byte's sequence number (after the SYN, or of the first segment seen).
  void Start(uint32_t next);
  bool Started() const { return m_bStarted; }

  // Where released bytes go, in order.
  using Sink = std::function<void(std::string_view)>;

  // Takes the part of a segment at seq that follows on from what was taken,
  // then the kept chunks that follow on from it; an early segment is kept.
  void Take(uint32_t seq, std::string_view payload);
  // Releases what may go: what the peer acknowledged (all that was taken
  // when no acknowledgement was ever seen), and the oldest bytes past the limit.
  void Release(const Sink& sink);
  // Releases all that was taken (the connection ends, a gap or a conflict follows).
  void ReleaseAll(const Sink& sink);
  // Whether bytes seen twice differed since the last call.
  bool TakeConflict();

  // Timestamps (PAWS): a segment whose TSval is older than the newest one
  // taken at or before the next byte is a stale duplicate the receiver drops.
  bool IsStale(uint32_t tsval) const;
  void NoteTimestamp(uint32_t seq, uint32_t tsval);
  // Whether a reset at seq is in order: at the next byte or within what the
  // sender was seen to send (RFC 5961), or where the peer acknowledged.
  bool IsResetInWindow(uint32_t seq) const;

  // The FIN came after the segment at seq of payloadSize bytes.
  void SetFin(uint32_t seq, std::size_t payloadSize);
  // Every byte before the FIN was released.
  bool AtFin() const { return m_bFin && m_nReleased >= m_nFinAt; }
  bool FinSeen() const { return m_bFin; }
  // The peer acknowledged up to ack: Release lets that go on.
  void Acknowledged(uint32_t ack);
  // The peer acknowledged bytes (or a FIN) the capture never saw.
  bool Missing(uint32_t ack) const;
  // Moves over lost bytes up to the next kept chunk, the acknowledged byte or
  // the FIN, and takes the kept chunks that then follow on; false when that
  // moved nothing. Release all before: the lost bytes come after them.
  bool SkipLost(uint32_t ack);
  // Moves over the bytes lost before the first kept chunk, and takes it.
  // Release all before.
  void SkipToKept();
  std::size_t KeptBytes() const { return m_nKeptBytes; }
  // All this flow holds: early chunks and taken bytes, with their upkeep.
  std::size_t Held() const { return m_nHeld; }
  // Releases all that was taken and lets go of the copies (only conflicts go unseen).
  void LetGo(const Sink& sink);
  // Throws away every early chunk; returns their size.
  std::size_t DropKept();

 private:
  struct Copy {
    int64_t at;
    std::string bytes;
  };
  int64_t OffsetOf(uint32_t seq) const;
  int64_t FinEnd() const;
  void Advance(std::size_t n);
  // Moves over lost bytes; what was taken was all released.
  void Skip(int64_t to);
  void Keep(int64_t at, std::string_view bytes);
  void Hold(std::ptrdiff_t delta);
  // Takes bytes at the next offset.
  void Append(std::string bytes);
  void TakeKept();
  void ReleaseTo(int64_t to, const Sink& sink);
  void DropOldestCopy();
  // Whether bytes at offset at differ from the copies of what was taken.
  bool DiffersFromCopies(int64_t at, std::string_view bytes) const;
  // Throws away early chunks whose bytes differ from these at offset at; true when there were.
  bool DropDifferingKept(int64_t at, std::string_view bytes);
  std::string TakeNode(std::map<int64_t, std::string>::iterator it, int64_t& at);

  std::size_t* m_pHeld = nullptr;
  std::size_t m_nHeld = 0;  // what this flow added to *m_pHeld
  bool m_bStarted = false;
  uint32_t m_nNext = 0;    // sequence number of the next byte to take
  int64_t m_nOffset = 0;   // its offset from the start
  int64_t m_nReleased = 0; // offset of the next byte to release
  int64_t m_nAcked = 0;    // offset the peer acknowledged
  bool m_bAcked = false;   // the peer was seen acknowledging
  bool m_bFin = false;
  int64_t m_nFinAt = 0;
  bool m_bTimestamp = false;
  uint32_t m_nTsRecent = 0;
  bool m_bConflict = false;
  std::map<int64_t, std::string> m_kept;  // early segments by offset
  std::size_t m_nKeptBytes = 0;
  std::deque<Copy> m_copies;  // taken, not yet both released and acknowledged, in order
  std::size_t m_nCopyBytes = 0;
};

}  // namespace tapline
