// HAR open and save through the core, without a front end: opening replays a
// file (bench/make_har.py makes one) as fast as it can be read into a traffic
// log through the dispatcher, saving writes that log back as HAR. Prints the
// seconds and MB/s (file bytes per second) of each and the peak memory; the
// script beside it compares both with Python's json reading of the same files.
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "capture/CCaptureDispatcher.h"
#include "capture/CTrafficLog.h"
#include "capture/CTrafficTable.h"
#include "capture/IDispatcherListener.h"
#include "export/HarWriter.h"
#include "tapline/EventExtension.h"
#include "tapline/HarReplay.h"

namespace {

double FileMb(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) / 1e6 : 0;
}

template <typename Fn>
double Seconds(Fn fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.har OUT.har\n", argv[0]);
    return 2;
  }
  wirelens::CTrafficLog log;
  wirelens::CTrafficTable table;
  wirelens::IDispatcherListener quiet;
  wirelens::CCaptureDispatcher dispatcher(log, table, quiet, {});
  bool opened = false;
  std::string error;
  const double openSeconds = Seconds([&] {
    tapline::CHarReplay replay(argv[1], false, [&](const CAPTURE_EVENT& e) {
      return dispatcher.OnCaptureEvent(e, tapline::CurrentEventEx(&e));
    });
    std::atomic<bool> stop{false};
    opened = replay.Run(stop, error);
  });
  if (!opened) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  bool saved = false;
  const double saveSeconds = Seconds([&] { saved = wirelens::WriteHarFile(argv[2], log); });
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("items=%zu open_mb=%.1f open_s=%.3f open_mb_per_s=%.1f save_mb=%.1f save_s=%.3f "
              "save_mb_per_s=%.1f peak_rss_kib=%ld\n",
              log.ItemCount(), FileMb(argv[1]), openSeconds, FileMb(argv[1]) / openSeconds, FileMb(argv[2]),
              saveSeconds, FileMb(argv[2]) / saveSeconds, usage.ru_maxrss);
  return saved ? 0 : 1;
}
