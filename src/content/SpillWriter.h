// Writes the spill file in stages: 1 MiB windows of the file that fill in
// memory and are written whole by threads of their own while the next one
// fills, so the thread that captures does not copy into the page cache, and
// waits for the disk only when the writers fall behind by several stages.
//
// The written pages are sent to the disk and dropped from the page cache a
// little behind the writing (PushBehind): a long capture would otherwise fill
// the cache with gigabytes of dirty pages seldom read again, pushing out
// every other program's.
//
// The file's space must be reserved before bytes are added, so a write can
// only fail on an I/O error; the bytes it had then read as zeros.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wirelens {

class CSpillWriter {
 public:
  static constexpr std::size_t kStageBytes = std::size_t{1} << 20;
  static constexpr std::size_t kStagesInFlight = 6;
  // One can write while another waits for the disk in PushBehind.
  static constexpr std::size_t kWriters = 2;
  static constexpr uint64_t kPushBytes = uint64_t{32} << 20;

  explicit CSpillWriter(int fd);
  CSpillWriter(const CSpillWriter&) = delete;
  CSpillWriter& operator=(const CSpillWriter&) = delete;
  // Stages not written yet are dropped: the file is going.
  ~CSpillWriter();

  // Appending thread: bytes that belong at file offset offset and are read
  // at address at. Offsets follow on from the last bytes added, or jump
  // ahead to a new segment of the file. False once a write failed.
  bool Add(std::string_view bytes, uint64_t offset, const uint8_t* at, std::string& error);
  // Any thread: once this returns, [at, at + n) reads as it was added.
  void MakeReadable(const uint8_t* at, std::size_t n);

 private:
  struct FreeStage {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  using StageBytes = std::unique_ptr<uint8_t, FreeStage>;
  struct Stage {
    StageBytes bytes;
    uint64_t offset = 0;           // file offset of bytes[0]
    const uint8_t* at = nullptr;   // where bytes[0] is read
    std::size_t used = 0;
    std::size_t written = 0;       // a reader had the first bytes written early
    bool writing = false, done = false;
  };

  // With m_mutex held.
  bool NextStage(uint64_t offset, const uint8_t* at, std::unique_lock<std::mutex>& lock);
  void Seal();
  // Whether the filling stage holds bytes of the range not yet written.
  bool FillingHolds(uintptr_t begin, uintptr_t end) const;
  bool Pending(uintptr_t begin, uintptr_t end) const;
  void Publish();
  // Without m_mutex: whether the range may hold bytes not yet written.
  bool MayBePending(uintptr_t begin, uintptr_t end) const;
  // Writes the stage's bytes not written yet. Sealed stages: without m_mutex.
  bool Write(const Stage& stage, std::string& error);
  void Run();
  void PushBehind();

  const int m_fd;
  std::mutex m_mutex;
  std::condition_variable m_sealed;   // a stage is waiting to be written, or stop
  std::condition_variable m_written;  // a stage was written
  Stage m_filling;
  std::deque<Stage> m_inFlight;       // sealed, in file order; leave from the front once written
  std::vector<StageBytes> m_spare;  // buffers of stages written
  std::string m_failure;
  bool m_stop = false;
  std::vector<std::thread> m_threads;
  uint64_t m_writtenEnd = 0;  // of the stages that left, in order
  uint64_t m_pushedTo = 0;
  std::mutex m_pushMutex;
  // The address range not yet written, for readers' quick check (empty:
  // none), under a sequence number that is odd while it changes.
  std::atomic<uint32_t> m_pendingSeq{0};
  std::atomic<uintptr_t> m_pendingBegin{0}, m_pendingEnd{0};
};

}  // namespace wirelens
