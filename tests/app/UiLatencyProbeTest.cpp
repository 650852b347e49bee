#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

#include "app/UiLatencyProbe.h"

using namespace wirelens;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until the probe has posted and the UI thread handled
// at least count events (bounded).
void HandleAtLeast(CUiLatencyProbe& probe, std::size_t count) {
  QElapsedTimer timer;
  timer.start();
  while (probe.Summary().samples < count && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

TEST(UiLatencyProbe, AStalledUiThreadShowsAsTheDelayOfInputPostedMeanwhile) {
  CUiLatencyProbe probe(5ms);
  probe.Start();
  HandleAtLeast(probe, 3);
  ASSERT_GE(probe.Summary().samples, 3u);
  // Stall once an event is known to wait: its delay covers the whole stall.
  const std::size_t posted = probe.Posted();
  QElapsedTimer timer;
  timer.start();
  while (probe.Posted() == posted && timer.elapsed() < 5000) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(120ms);
  QCoreApplication::processEvents();
  probe.Stop();
  const LatencySummary s = probe.Summary();
  EXPECT_GE(s.maxMs, 120.0);
  EXPECT_LE(s.medianMs, s.p99Ms);
  EXPECT_LE(s.p99Ms, s.maxMs);
}

TEST(UiLatencyProbe, StoppedItPostsNothingMore) {
  CUiLatencyProbe probe(1ms);
  probe.Start();
  HandleAtLeast(probe, 2);
  probe.Stop();
  const std::size_t posted = probe.Posted();
  std::this_thread::sleep_for(20ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(probe.Posted(), posted);
  EXPECT_LE(probe.Summary().samples, posted);
  probe.Stop();  // twice is harmless
}
