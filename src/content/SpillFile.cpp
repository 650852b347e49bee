#include "content/SpillFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include "content/PrivateTempFolder.h"
#include "content/SpillWriter.h"

namespace wirelens {
namespace {

std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A file-size limit would otherwise kill the process on the write that
// passes it; ignored, that write fails with EFBIG and the block is not kept.
void IgnoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// A file without a name in the folder: O_TMPFILE where the file system has
// it, else a fresh exclusive 0600 file unlinked at once.
int OpenNamelessFile(const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string path = folder + "spill-XXXXXX";
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

// A read fault maps more than its page: the pages around it (fault-around)
// and, for content read back from the disk, the whole large folio the page
// cache read it into, megabytes at times. Segments start and end on windows
// of their own size, so the window around a block lies in its segment and can
// be let go whole.
constexpr uintptr_t kWindow = CSpillFile::kSegmentBytes;

uintptr_t WindowDown(uintptr_t at) { return at / kWindow * kWindow; }
uintptr_t WindowUp(uintptr_t at) { return (at + kWindow - 1) / kWindow * kWindow; }

// A read-only shared mapping of the file whose address is window-aligned:
// reserved with room to spare, mapped over the aligned part, the rest given back.
void* MapAligned(std::size_t size, int fd, uint64_t offset) {
  const std::size_t reserved = size + kWindow;
  void* reserve = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserve == MAP_FAILED) return MAP_FAILED;
  const auto start = reinterpret_cast<uintptr_t>(reserve);
  const uintptr_t aligned = WindowUp(start);
  void* base = mmap(reinterpret_cast<void*>(aligned), size, PROT_READ, MAP_SHARED | MAP_FIXED, fd,
                    static_cast<off_t>(offset));
  if (base == MAP_FAILED) {
    munmap(reserve, reserved);
    return MAP_FAILED;
  }
  if (aligned > start) munmap(reserve, aligned - start);
  const uintptr_t end = aligned + size;
  if (start + reserved > end) munmap(reinterpret_cast<void*>(end), start + reserved - end);
  return base;
}

}  // namespace

CSpillFile::CSpillFile() = default;

CSpillFile::~CSpillFile() {
  m_writer.reset();
  for (const Segment& s : m_segments) munmap(s.base, s.size);
  if (m_fd < 0) return;
  // Given back now even if a copied descriptor outlives us.
  [[maybe_unused]] const int truncated = ftruncate(m_fd, 0);
  close(m_fd);
}

bool CSpillFile::Open(std::string& error) {
  if (m_fd >= 0) return true;
  IgnoreFileSizeSignal();
  const std::string folder = PrivateTempFolder();
  if (folder.empty()) {
    error = Failure("no private temporary folder");
    return false;
  }
  m_fd = OpenNamelessFile(folder);
  if (m_fd < 0) {
    error = Failure(("cannot make a spill file in " + folder).c_str());
    return false;
  }
  m_writer = std::make_unique<CSpillWriter>(m_fd);
  return true;
}

bool CSpillFile::StartSegment(std::size_t atLeast, std::string& error) {
  const std::size_t size = std::max<std::size_t>(kSegmentBytes, WindowUp(atLeast));
  const uint64_t start = m_segments.empty() ? 0 : m_segmentStart + m_segments.back().size;
  // Mapped past the end of the file: only ranges written since are read.
  void* base = MapAligned(size, m_fd, start);
  if (base == MAP_FAILED) {
    error = Failure("cannot map the spill file");
    return false;
  }
  ReleaseOlderPages();
  m_segments.push_back({static_cast<uint8_t*>(base), size});
  m_segmentStart = start;
  m_used = 0;
  return true;
}

void CSpillFile::ReleaseOlderPages() {
  // The pages stay in the page cache and come back on the next read; this
  // only keeps a reader's trail through old bodies out of our resident size.
  for (const Segment& s : m_segments) madvise(s.base, s.size, MADV_DONTNEED);
}

bool CSpillFile::WriteAt(std::string_view bytes, uint64_t offset, std::string& error) {
  while (!bytes.empty()) {
    const ssize_t n = pwrite(m_fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      error = Failure("cannot write the spill file");
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool CSpillFile::Reserve(uint64_t end, std::string& error) {
  if (end <= m_reservedEnd) return true;
  // Offsets skipped at a segment's end stay a hole.
  const uint64_t from = std::max(m_reservedEnd, m_segmentStart);
  // Ahead in large steps; near a limit, just what this block needs.
  for (uint64_t size : {std::max(kReserveBytes, end - from), end - from}) {
    int result;
    while ((result = fallocate(m_fd, 0, static_cast<off_t>(from), static_cast<off_t>(size))) != 0 && errno == EINTR) {
    }
    if (result == 0) {
      m_reservedEnd = from + size;
      return true;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
      m_staging = false;
      return true;
    }
  }
  error = Failure("cannot write the spill file");
  return false;
}

void CSpillFile::MakeReadable(const uint8_t* at, std::size_t n) const {
  if (m_writer) m_writer->MakeReadable(at, n);
}

const uint8_t* CSpillFile::Append(std::string_view bytes, std::string& error) {
  if (!Open(error)) return nullptr;
  // A block never straddles two segments.
  if (m_segments.empty() || m_used + bytes.size() > m_segments.back().size) {
    if (!StartSegment(bytes.size(), error)) return nullptr;
  }
  const uint64_t offset = m_segmentStart + m_used;
  const uint8_t* at = m_segments.back().base + m_used;
  if (m_staging && !Reserve(offset + bytes.size(), error)) return nullptr;
  if (m_staging ? !m_writer->Add(bytes, offset, at, error) : !WriteAt(bytes, offset, error)) return nullptr;
  m_used += bytes.size();
  m_written += bytes.size();
  return at;
}

// The blocks of one body usually share a window or two: one call each. Only
// this file's blocks: dropping the pages of an anonymous arena would zero them.
void CSpillFile::ReleaseReadPages(const ContentBlocks& blocks) const {
  uintptr_t begin = 0, end = 0;
  auto release = [&] {
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  };
  for (const CONTENT_BLOCK& block : blocks) {
    if (block.pOwner != this || block.nLength <= 0) continue;
    const auto at = reinterpret_cast<uintptr_t>(block.pData);
    const uintptr_t first = WindowDown(at), last = WindowUp(at + static_cast<uintptr_t>(block.nLength));
    if (end == begin || first > end || last < begin) {
      release();
      begin = first, end = last;
    } else {
      begin = std::min(begin, first), end = std::max(end, last);
    }
  }
  release();
}

}  // namespace wirelens
