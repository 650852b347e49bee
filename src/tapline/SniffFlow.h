// One direction of a TCP connection seen on the wire, put back in order.
// Segments that follow on from what was handed over are handed over in place
// (no copy); only early ones are kept, until the bytes before them come or
// are declared lost. Positions are 64-bit offsets from the flow's start, so
// sequence numbers may wrap.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tapline {

class CSniffFlow {
 public:
  // The first byte's sequence number (after the SYN, or of the first segment seen).
  void Start(uint32_t next);
  bool Started() const { return m_bStarted; }

  // The part of a segment at seq that follows on from what was handed over
  // (hand it on now, then call TakeKept); empty when it is old or early (kept).
  std::string_view Take(uint32_t seq, std::string_view payload);
  // A kept chunk that now follows on; false when there is none.
  bool TakeKept(std::string& out);

  // The FIN came after the segment at seq of payloadSize bytes.
  void SetFin(uint32_t seq, std::size_t payloadSize);
  // Every byte before the FIN was handed over.
  bool AtFin() const { return m_bFin && m_nOffset >= m_nFinAt; }
  bool FinSeen() const { return m_bFin; }
  // The peer acknowledged bytes (or a FIN) the capture never handed over.
  bool Missing(uint32_t ack) const;
  // Moves over lost bytes up to the next kept chunk, the acknowledged byte or
  // the FIN; false when that moved nothing.
  bool SkipLost(uint32_t ack);
  // Moves over the bytes lost before the first kept chunk.
  void SkipToKept();
  std::size_t KeptBytes() const { return m_nKeptBytes; }

 private:
  int64_t OffsetOf(uint32_t seq) const;
  void Advance(std::size_t n);
  void Keep(int64_t at, std::string_view bytes);

  bool m_bStarted = false;
  uint32_t m_nNext = 0;   // sequence number of the next byte to hand over
  int64_t m_nOffset = 0;  // its offset from the start
  bool m_bFin = false;
  int64_t m_nFinAt = 0;
  std::map<int64_t, std::string> m_kept;  // early segments by offset
  std::size_t m_nKeptBytes = 0;
};

}  // namespace tapline
