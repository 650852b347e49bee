#include "content/SpillWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wirelens {
namespace {

bool Overlaps(uintptr_t begin, uintptr_t end, const uint8_t* from, std::size_t n) {
  const auto b = reinterpret_cast<uintptr_t>(from);
  return n > 0 && begin < b + n && end > b;
}

}  // namespace

CSpillWriter::CSpillWriter(int fd) : m_fd(fd) {}

CSpillWriter::~CSpillWriter() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_sealed.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

bool CSpillWriter::Add(std::string_view bytes, uint64_t offset, const uint8_t* at, std::string& error) {
  std::unique_lock lock(m_mutex);
  while (!bytes.empty()) {
    const bool follows = m_filling.bytes && offset == m_filling.offset + m_filling.used;
    if (!follows || m_filling.used == kStageBytes) {
      if (!NextStage(offset, at, lock)) break;
      Publish();
    }
    const std::size_t n = std::min(bytes.size(), kStageBytes - m_filling.used);
    std::memcpy(m_filling.bytes.get() + m_filling.used, bytes.data(), n);
    m_filling.used += n;
    bytes.remove_prefix(n);
    offset += n;
    at += n;
  }
  if (!m_failure.empty()) error = m_failure;
  return m_failure.empty();
}

// Seals the filling stage and starts one at offset, once fewer than
// kStagesInFlight wait to be written.
bool CSpillWriter::NextStage(uint64_t offset, const uint8_t* at, std::unique_lock<std::mutex>& lock) {
  Seal();
  m_written.wait(lock, [&] { return m_inFlight.size() < kStagesInFlight || !m_failure.empty(); });
  if (!m_failure.empty()) return false;
  StageBytes bytes;
  if (!m_spare.empty()) {
    bytes = std::move(m_spare.back());
    m_spare.pop_back();
  } else {
    bytes.reset(static_cast<uint8_t*>(std::malloc(kStageBytes)));
  }
  if (!bytes) {
    m_failure = "cannot write the spill file: no memory for a stage";
    return false;
  }
  m_filling = Stage{std::move(bytes), offset, at};
  return true;
}

void CSpillWriter::Seal() {
  if (m_filling.used == 0) return;
  m_inFlight.push_back(std::move(m_filling));
  m_filling = Stage{};
  if (m_threads.empty())
    for (std::size_t i = 0; i < kWriters; ++i) m_threads.emplace_back([this] { Run(); });
  m_sealed.notify_one();
}

bool CSpillWriter::FillingHolds(uintptr_t begin, uintptr_t end) const {
  return Overlaps(begin, end, m_filling.at + m_filling.written, m_filling.used - m_filling.written);
}

bool CSpillWriter::Pending(uintptr_t begin, uintptr_t end) const {
  for (const Stage& s : m_inFlight)
    if (!s.done && Overlaps(begin, end, s.at, s.used)) return true;
  return FillingHolds(begin, end);
}

// One range from the lowest pending address to the highest: stages of two
// segments may be in flight, so it can hold written blocks too, whose
// readers then take the slow path. Called whenever a stage starts, is
// written or leaves.
void CSpillWriter::Publish() {
  uintptr_t begin = UINTPTR_MAX, end = 0;
  auto widen = [&](const uint8_t* from, std::size_t n) {
    if (n == 0) return;
    begin = std::min(begin, reinterpret_cast<uintptr_t>(from));
    end = std::max(end, reinterpret_cast<uintptr_t>(from) + n);
  };
  for (const Stage& s : m_inFlight)
    if (!s.done) widen(s.at, s.used);
  // The filling stage's whole window: adding to it then needs no publishing.
  if (m_filling.bytes) widen(m_filling.at + m_filling.written, kStageBytes - m_filling.written);
  // A sequence lock: readers check without m_mutex and retry when a
  // publication overlapped their reading.
  m_pendingSeq.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  m_pendingBegin.store(begin, std::memory_order_relaxed);
  m_pendingEnd.store(end, std::memory_order_relaxed);
  m_pendingSeq.fetch_add(1, std::memory_order_release);
}

bool CSpillWriter::MayBePending(uintptr_t begin, uintptr_t end) const {
  for (;;) {
    const uint32_t before = m_pendingSeq.load(std::memory_order_acquire);
    const uintptr_t from = m_pendingBegin.load(std::memory_order_relaxed);
    const uintptr_t to = m_pendingEnd.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (before % 2 == 0 && m_pendingSeq.load(std::memory_order_relaxed) == before) return begin < to && end > from;
  }
}

void CSpillWriter::MakeReadable(const uint8_t* at, std::size_t n) {
  const auto begin = reinterpret_cast<uintptr_t>(at), end = begin + n;
  if (!MayBePending(begin, end)) return;
  std::unique_lock lock(m_mutex);
  if (FillingHolds(begin, end)) {
    // Written now as far as it is filled; the stage goes on filling, and
    // the rest is written when it is sealed.
    std::string error;
    if (!Write(m_filling, error) && m_failure.empty()) m_failure = error;
    m_filling.written = m_filling.used;
    Publish();
  }
  m_written.wait(lock, [&] { return !Pending(begin, end); });
}

bool CSpillWriter::Write(const Stage& stage, std::string& error) {
  const auto* p = reinterpret_cast<const char*>(stage.bytes.get()) + stage.written;
  std::size_t length = stage.used - stage.written;
  auto offset = static_cast<off_t>(stage.offset + stage.written);
  while (length > 0) {
    const ssize_t n = pwrite(m_fd, p, length, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      error = std::string("cannot write the spill file: ") + std::strerror(errno);
      return false;
    }
    p += n;
    offset += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

void CSpillWriter::Run() {
  std::unique_lock lock(m_mutex);
  auto next = [&] { return std::find_if(m_inFlight.begin(), m_inFlight.end(), [](const Stage& s) { return !s.writing; }); };
  for (;;) {
    m_sealed.wait(lock, [&] { return m_stop || next() != m_inFlight.end(); });
    if (m_stop) return;
    Stage& stage = *next();  // stays in place: stages leave from the front once done
    stage.writing = true;
    lock.unlock();
    std::string error;
    const bool written = Write(stage, error);
    lock.lock();
    if (!written && m_failure.empty()) m_failure = error;
    stage.done = true;
    while (!m_inFlight.empty() && m_inFlight.front().done) {
      m_writtenEnd = m_inFlight.front().offset + m_inFlight.front().used;
      m_spare.push_back(std::move(m_inFlight.front().bytes));
      m_inFlight.pop_front();
    }
    Publish();
    m_written.notify_all();
    lock.unlock();
    PushBehind();
    lock.lock();
  }
}

// Each step's writeback is started once it is written, and waited for and
// its pages dropped a step later, when it is normally long done. A disk
// slower than the capture makes the wait real, and so slows the capture
// rather than piling up dirty pages.
void CSpillWriter::PushBehind() {
  std::unique_lock push(m_pushMutex, std::try_to_lock);
  if (!push) return;  // another writer is at it
  uint64_t writtenEnd;
  {
    std::lock_guard lock(m_mutex);
    writtenEnd = m_writtenEnd;
  }
  while (writtenEnd >= m_pushedTo + kPushBytes) {
    sync_file_range(m_fd, static_cast<off_t>(m_pushedTo), kPushBytes, SYNC_FILE_RANGE_WRITE);
    if (m_pushedTo >= kPushBytes) {
      const auto older = static_cast<off_t>(m_pushedTo - kPushBytes);
      sync_file_range(m_fd, older, kPushBytes,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      posix_fadvise(m_fd, older, kPushBytes, POSIX_FADV_DONTNEED);
    }
    m_pushedTo += kPushBytes;
  }
}

}  // namespace wirelens
