// An append-only file for content beyond the memory budget. It has no name
// (made with O_TMPFILE, or unlinked at once), so nothing is left behind and
// no one can open it. Bytes are written with pwrite and read through
// read-only shared mappings of fixed-size segments that stay mapped until the
// file is dropped: a block's address never changes, written pages are not in
// the process's memory, and pages read are page cache the kernel can reclaim.
//
// The bytes are written by a CSpillWriter, in stages, after the block is
// handed out; the file space behind it is reserved first (fallocate), so a
// full disk is told at the append and a read never meets SIGBUS. The file is
// its blocks' owner: CONTENT_BLOCK::bytes() asks it to have the bytes written
// when they are still in a stage (MakeReadable). Where the file system
// cannot reserve, every block is written when appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/ContentBlock.h"

namespace wirelens {

class CSpillWriter;

class CSpillFile final : public IBlockOwner {
 public:
  static constexpr std::size_t kSegmentBytes = std::size_t{64} << 20;
  static constexpr uint64_t kReserveBytes = uint64_t{4} << 20;

  CSpillFile();
  CSpillFile(const CSpillFile&) = delete;
  CSpillFile& operator=(const CSpillFile&) = delete;
  // Unmaps, truncates and closes: the disk space is given back.
  ~CSpillFile();

  // Where the bytes can be read from now on, or null with error set (the
  // file could not be made, mapped or written; nothing was handed out).
  const uint8_t* Append(std::string_view bytes, std::string& error);
  // Bytes written and kept, holes at segment ends not counted.
  uint64_t WrittenBytes() const { return m_written; }
  // Any thread: has [at, at + n) written when it is still in a stage.
  void MakeReadable(const uint8_t* at, std::size_t n) const override;
  // The whole window around each of its blocks, so what a fault mapped
  // beside it goes too.
  void ReleaseReadPages(const ContentBlocks& blocks) const override;

 private:
  struct Segment {
    uint8_t* base;
    std::size_t size;
  };
  bool Open(std::string& error);
  bool StartSegment(std::size_t atLeast, std::string& error);
  bool WriteAt(std::string_view bytes, uint64_t offset, std::string& error);
  // False with error set when the space could not be had; turns staging off
  // where the file system cannot reserve.
  bool Reserve(uint64_t end, std::string& error);
  // Drops older segments' pages from this process (they stay readable).
  void ReleaseOlderPages();

  int m_fd = -1;
  std::unique_ptr<CSpillWriter> m_writer;
  std::vector<Segment> m_segments;
  uint64_t m_segmentStart = 0;  // file offset of the last segment
  std::size_t m_used = 0;       // bytes of the last segment handed out
  uint64_t m_written = 0;

  bool m_staging = true;
  uint64_t m_reservedEnd = 0;  // file offset up to which space is reserved
};

}  // namespace wirelens
