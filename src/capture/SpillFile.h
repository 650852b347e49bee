// An append-only file for content beyond the memory budget. It has no name
// (made with O_TMPFILE, or unlinked at once), so nothing is left behind and
// no one can open it. Bytes are written with pwrite and read through
// read-only shared mappings of fixed-size segments that stay mapped until the
// file is dropped: a block's address never changes, written pages are not in
// the process's memory, and pages read are page cache the kernel can reclaim.
// Written pages are sent to the disk and dropped from the page cache a little
// behind the writing (PushBehind): a long capture would otherwise fill the
// cache with gigabytes of dirty pages that are seldom read again, pushing out
// every other program's.
//
// Small blocks are gathered in a stage and written together: a pwrite per
// 8 KiB block costs several times the copy. A staged block is handed out at
// once, so the file space behind it is reserved first (fallocate): a full
// disk is told at the append, and a read never meets SIGBUS. Reading a block
// goes through CONTENT_BLOCK::bytes(), which writes the stage out first when
// the block is in it (MakeSpilledReadable). Where the file system cannot
// reserve, every block is written when appended.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace wirelens {

class CSpillFile {
 public:
  static constexpr std::size_t kSegmentBytes = std::size_t{64} << 20;
  static constexpr std::size_t kStageBytes = std::size_t{256} << 10;
  static constexpr uint64_t kReserveBytes = uint64_t{4} << 20;
  static constexpr uint64_t kPushBytes = uint64_t{32} << 20;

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
  // Any thread: writes the stage out when [at, at + n) lies in it.
  void MakeReadable(const uint8_t* at, std::size_t n);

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
  bool Stage(std::string_view bytes, uint64_t offset, const uint8_t* at, std::string& error);
  bool WriteStage(std::string& error);
  void Publish();
  void PushBehind();
  // Drops older segments' pages from this process (they stay readable).
  void ReleaseOlderPages();

  std::mutex m_mutex;  // readers may write the stage out from other threads
  int m_fd = -1;
  std::vector<Segment> m_segments;
  uint64_t m_segmentStart = 0;  // file offset of the last segment
  std::size_t m_used = 0;       // bytes of the last segment handed out
  uint64_t m_written = 0;

  uint64_t m_writtenEnd = 0;  // file offset past the last byte written
  uint64_t m_pushedTo = 0;    // writeback started below this offset
  bool m_staging = true;
  uint64_t m_reservedEnd = 0;  // file offset up to which space is reserved
  std::unique_ptr<uint8_t[]> m_stage;
  std::size_t m_stageUsed = 0;
  uint64_t m_stageOffset = 0;            // file offset of the stage's first byte
  const uint8_t* m_stageAt = nullptr;    // where that byte is read
  std::string m_failure;                 // a stage write failed: nothing more is kept
  // The staged address range, for readers on other threads (empty: none).
  std::atomic<uintptr_t> m_pendingBegin{0}, m_pendingEnd{0};
};

}  // namespace wirelens
