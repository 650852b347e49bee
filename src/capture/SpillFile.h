// An append-only file for content beyond the memory budget. It has no name
// (made with O_TMPFILE, or unlinked at once), so nothing is left behind and
// no one can open it. Bytes are written with pwrite and read through
// read-only shared mappings of fixed-size segments that stay mapped until the
// file is dropped: a block's address never changes, written pages are not in
// the process's memory, and pages read are page cache the kernel can reclaim.
// Only ranges whose write succeeded are ever handed out, so a full disk never
// turns into SIGBUS on a read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wirelens {

class CSpillFile {
 public:
  static constexpr std::size_t kSegmentBytes = std::size_t{64} << 20;

  CSpillFile() = default;
  CSpillFile(const CSpillFile&) = delete;
  CSpillFile& operator=(const CSpillFile&) = delete;
  // Unmaps, truncates and closes: the disk space is given back.
  ~CSpillFile();

  // Where the bytes can be read from now on, or null with error set (the
  // file could not be made, mapped or written; nothing was handed out).
  const uint8_t* Append(std::string_view bytes, std::string& error);
  // Bytes written and kept, holes at segment ends not counted.
  uint64_t WrittenBytes() const { return m_written; }

 private:
  struct Segment {
    uint8_t* base;
    std::size_t size;
  };
  bool Open(std::string& error);
  bool StartSegment(std::size_t atLeast, std::string& error);
  bool WriteAt(std::string_view bytes, uint64_t offset, std::string& error);
  // Drops older segments' pages from this process (they stay readable).
  void ReleaseOlderPages();

  int m_fd = -1;
  std::vector<Segment> m_segments;
  uint64_t m_segmentStart = 0;  // file offset of the last segment
  std::size_t m_used = 0;       // bytes of the last segment handed out
  uint64_t m_written = 0;
};

}  // namespace wirelens
