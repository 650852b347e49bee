#include "cli/LinePrinter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace wirelens {

struct CLinePrinter::State {
  explicit State(int out, std::size_t limit) : fd(out), capacity(limit) {}

  const int fd;
  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable wake;      // the writer: lines queued, or stop
  std::condition_variable progress;  // Finish: lines written
  std::deque<std::string> queue;
  std::size_t inFlight = 0;  // lines taken by the writer and not yet written
  uint64_t bytesOut = 0;     // so Finish sees the reader take output
  uint64_t dropped = 0;      // in all
  uint64_t unmarked = 0;     // dropped since the last marker line
  bool stopping = false;
  bool closed = false;       // the reader is gone: nothing more can be written

  void Run();
  bool WriteAll(const std::string& bytes);
};

namespace {

// A pipe or terminal takes this much per write, so progress shows between writes.
constexpr std::size_t kWritePiece = 64 * 1024;

std::string Join(const std::deque<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line;
  return bytes;
}

}  // namespace

std::string DroppedLinesMarker(uint64_t count) {
  return "wirelens-cli: " + std::to_string(count) + " lines dropped\n";
}

bool CLinePrinter::State::WriteAll(const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, std::min(kWritePiece, bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
    std::lock_guard lock(mutex);
    bytesOut += static_cast<uint64_t>(n);
    progress.notify_all();
  }
  return true;
}

void CLinePrinter::State::Run() {
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait(lock, [&] { return stopping || !queue.empty(); });
    if (queue.empty()) return;
    std::deque<std::string> batch;
    batch.swap(queue);
    inFlight = batch.size();
    lock.unlock();
    // Blocks here while the reader does not read; capture goes on meanwhile.
    const bool ok = WriteAll(Join(batch));
    lock.lock();
    inFlight = 0;
    if (!ok) {
      dropped += batch.size();
      closed = true;
    }
    progress.notify_all();
    if (closed) {
      dropped += queue.size();
      queue.clear();
      return;
    }
  }
}

CLinePrinter::CLinePrinter(int fd, std::size_t capacity) : m_state(std::make_shared<State>(fd, capacity)) {
  std::thread([state = m_state] { state->Run(); }).detach();
}

CLinePrinter::~CLinePrinter() { Finish(std::chrono::milliseconds(0)); }

void CLinePrinter::Print(std::string line) {
  State& s = *m_state;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping || s.closed || s.queue.size() >= s.capacity) {
      ++s.dropped;
      ++s.unmarked;
      return;
    }
    if (s.unmarked > 0) {
      s.queue.push_back(DroppedLinesMarker(s.unmarked));
      s.unmarked = 0;
    }
    s.queue.push_back(std::move(line));
  }
  s.wake.notify_one();
}

uint64_t CLinePrinter::Finish(std::chrono::milliseconds patience) {
  State& s = *m_state;
  std::unique_lock lock(s.mutex);
  s.stopping = true;
  s.wake.notify_one();
  auto idle = [&] { return s.closed || (s.queue.empty() && s.inFlight == 0); };
  for (uint64_t seen = s.bytesOut; !idle(); seen = s.bytesOut) {
    // Waits on while each wait sees output go out.
    if (!s.progress.wait_for(lock, patience, [&] { return idle() || s.bytesOut != seen; })) break;
  }
  // The writer may stay blocked in write(); it owns its share of the state.
  if (!idle()) {
    s.dropped += s.queue.size() + s.inFlight;
    s.queue.clear();
    s.closed = true;
  }
  return s.dropped;
}

}  // namespace wirelens
