// The HAR replay alone: reads a file (bench/make_har.py makes one), rebuilds
// every exchange and hands the events to a callback that only counts them.
// Prints exchanges per second and the process's peak memory.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "tapline/HarReplay.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.har\n", argv[0]);
    return 2;
  }
  uint64_t events = 0, blockBytes = 0, exchanges = 0;
  tapline::CHarReplay replay(argv[1], false, [&](const CAPTURE_EVENT& e) {
    ++events;
    if (e.nKind == CE_REQUEST_HEADER) ++exchanges;
    if (e.nKind == CE_REQUEST_DATA || e.nKind == CE_RESPONSE_DATA) blockBytes += wirelens::EventDataLength(e);
    return 1;
  });
  std::atomic<bool> stop{false};
  std::string error;
  auto start = std::chrono::steady_clock::now();
  bool ok = replay.Run(stop, error);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("ok=%d exchanges=%llu events=%llu wire_body_bytes=%llu seconds=%.3f exchanges_per_s=%.0f "
              "peak_rss_kib=%ld\n",
              ok, static_cast<unsigned long long>(exchanges), static_cast<unsigned long long>(events),
              static_cast<unsigned long long>(blockBytes), secs, exchanges / secs, usage.ru_maxrss);
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  return ok ? 0 : 1;
}
