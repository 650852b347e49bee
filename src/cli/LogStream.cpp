#include "cli/LogStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "export/LogFiles.h"
#include "http/Sink.h"

namespace wirelens {
namespace {

// Written to the file in pieces of about this size, and whenever the writer
// has caught up with capture.
constexpr std::size_t kBufferSize = 1 << 20;
// The writer takes what has queued at most this often: woken for every item,
// it cost the capture thread a futex call per exchange and itself a write.
constexpr auto kWriteInterval = std::chrono::milliseconds(5);

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

// One log file: a buffered sink that gives up at the first failed write.
struct CLogStream::Output final : CSink {
  std::string path;
  int fd = -1;
  std::string buffer;
  int error = 0;         // errno of the failed write; 0 while all is well
  bool reported = false;  // the failure was complained about
  uint64_t missing = 0;  // items whose content was not kept or could not be decoded

  bool Write(std::string_view bytes) override {
    if (error) return false;
    if (buffer.size() + bytes.size() > kBufferSize && !Flush()) return false;
    if (bytes.size() >= kBufferSize) return WriteOut(bytes);
    buffer.append(bytes);
    return true;
  }
  bool Flush() {
    const bool ok = WriteOut(buffer);
    buffer.clear();
    return ok;
  }

 private:
  bool WriteOut(std::string_view bytes) {
    while (!bytes.empty() && !error) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) error = n < 0 ? errno : EIO;
      else bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return !error;
  }
};

namespace {

// Never through a link: one planted at the name could send the log, cookies
// and all, anywhere. A file that exists is truncated and made private.
std::unique_ptr<CLogStream::Output> OpenOutput(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno == ELOOP ? "refusing to write " + path + ": it is a symbolic link"
                           : "cannot write " + path + ": " + Reason(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
    error = "cannot make " + path + " private: " + Reason(errno);
    ::close(fd);
    return nullptr;
  }
  auto output = std::make_unique<CLogStream::Output>();
  output->path = path;
  output->fd = fd;
  return output;
}

}  // namespace

CLogStream::CLogStream(Complain complain) : m_complain(std::move(complain)) {}

CLogStream::~CLogStream() { Finish(); }

bool CLogStream::Open(const std::string& summaryPath, const std::string& allPath, std::string& error) {
  if (!summaryPath.empty() && !(m_summary = OpenOutput(summaryPath, error))) return false;
  if (!allPath.empty() && !(m_all = OpenOutput(allPath, error))) return false;
  if (m_summary) {
    m_summary->Write(kSummaryHeading);
    m_summary->Write("\r\n");
    m_summary->Flush();
  }
  if (m_summary || m_all) m_thread = std::thread([this] { Run(); });
  return true;
}

void CLogStream::AddClosedItems(const CTrafficLog& log) { Add(log, true); }

void CLogStream::AddRemainingItems(const CTrafficLog& log) { Add(log, false); }

bool CLogStream::HasClosedItem(const CTrafficLog& log) const {
  if (m_nextItem >= log.m_arrItems.size()) return false;
  const CHTTPItem& item = *log.m_arrItems[m_nextItem];
  return log.FindOpenItem(item.m_nCaptureId) != &item;
}

void CLogStream::Add(const CTrafficLog& log, bool closedOnly) {
  // An item closed behind one still open finds nothing new and takes no lock.
  if (!m_thread.joinable() || (closedOnly && !HasClosedItem(log))) return;
  std::unique_lock lock(m_mutex);
  const std::size_t queuedBefore = m_queue.size();
  for (; m_nextItem < log.m_arrItems.size(); ++m_nextItem) {
    const CHTTPItem& item = *log.m_arrItems[m_nextItem];
    if (closedOnly && log.FindOpenItem(item.m_nCaptureId) == &item) break;
    // Only when the writer is far behind does capture wait for it.
    m_room.wait(lock, [&] { return m_queue.size() < kMaxQueued; });
    m_queue.push_back({static_cast<int>(m_nextItem + 1), &item});
  }
  if (m_queue.size() != queuedBefore) m_wake.notify_one();
}

void CLogStream::Run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
    if (m_queue.empty()) return;
    std::deque<Entry> batch;
    batch.swap(m_queue);
    m_room.notify_all();
    lock.unlock();
    WriteBatch(batch);
    std::this_thread::sleep_for(kWriteInterval);
    lock.lock();
  }
}

void CLogStream::WriteBatch(const std::deque<Entry>& batch) {
  for (const Entry& entry : batch) WriteEntry(entry);
  // Caught up: what is written so far goes to the file now.
  for (Output* output : {m_summary.get(), m_all.get()}) {
    if (output) output->Flush();
  }
  for (Output* output : {m_summary.get(), m_all.get()}) {
    if (output && output->error && !output->reported) {
      output->reported = true;
      m_complain("cannot write " + output->path + ": " + Reason(output->error));
    }
  }
}

void CLogStream::WriteEntry(const Entry& entry) {
  if (m_summary) m_summary->Write(SummaryLine(entry.number, *entry.item));
  if (m_all && !WriteItem(*entry.item, *m_all) && !m_all->error && m_all->missing++ == 0) {
    const CHTTPItem& item = *entry.item;
    const bool kept = AllKept(item.m_lstRequestContent) && AllKept(item.m_lstResponseContent);
    m_complain(m_all->path + ": the content of item " + std::to_string(entry.number) +
               (kept ? " could not be decoded (large content needs the temporary folder)"
                     : " was not kept (no room for it beyond the memory budget)"));
  }
}

bool CLogStream::Close(std::unique_ptr<Output>& output) {
  if (!output) return true;
  bool ok = output->Flush() && output->missing == 0;
  if (output->error && !output->reported) m_complain("cannot write " + output->path + ": " + Reason(output->error));
  if (output->missing > 1) {
    m_complain(output->path + ": content missing in " + std::to_string(output->missing) + " items");
  }
  if (::close(output->fd) != 0) {
    m_complain("cannot write " + output->path + ": " + Reason(errno));
    ok = false;
  }
  output.reset();
  return ok;
}

bool CLogStream::Finish() {
  if (m_thread.joinable()) {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }
  const bool summary = Close(m_summary);
  const bool all = Close(m_all);
  return summary && all;
}

}  // namespace wirelens
