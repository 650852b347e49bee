// Lines for standard output, written by a thread of their own: a reader that
// stops (a full pipe, a terminal paused with Ctrl+S) must never hold up
// capture. When the queue is full a new line is dropped and counted; where
// printing resumes, a marker line tells how many are missing there.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace wirelens {

class CLinePrinter {
 public:
  static constexpr std::size_t kDefaultCapacity = 1024;  // lines

  explicit CLinePrinter(int fd, std::size_t capacity = kDefaultCapacity);
  ~CLinePrinter();
  CLinePrinter(const CLinePrinter&) = delete;
  CLinePrinter& operator=(const CLinePrinter&) = delete;

  // Queues one line (ending with its newline); never waits for the reader.
  void Print(std::string line);
  // Lets the queued lines out while the reader takes them, but gives up once
  // it has taken nothing for patience; what is left counts as dropped.
  // Returns the lines dropped in all. Prints nothing afterwards.
  uint64_t Finish(std::chrono::milliseconds patience);

  struct State;

 private:
  std::shared_ptr<State> m_state;  // shared with the writer thread, which may outlive this
};

// The marker line for count lines missing at that point of the output.
std::string DroppedLinesMarker(uint64_t count);

}  // namespace wirelens
