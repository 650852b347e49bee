#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "capture/CEventHandOver.h"

using namespace wirelens;

TEST(EventHandOver, NullEventIsAnsweredWithTwoAndNeverQueued) {
  CEventHandOver handOver;
  EXPECT_EQ(handOver.Deliver(nullptr), 2);
  EXPECT_EQ(handOver.Drain([](const CAPTURE_EVENT&, const CAPTURE_EVENT_EX*) { return 1; }), 0u);
}

TEST(EventHandOver, EventsFromManyThreadsAreHandledOnTheOwnerInCallOrderPerThread) {
  CEventHandOver handOver;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  std::atomic<int> returnedOnes{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto e = std::make_unique<CAPTURE_EVENT>();
      ClearEvent(*e);
      for (int i = 0; i < kEach; ++i) {
        e->nCaptureId = static_cast<uint32_t>(t * 1000 + i);
        if (handOver.Deliver(e.get()) == 1) ++returnedOnes;
      }
    });
  }
  std::vector<int> lastSeen(kThreads, -1);
  int handled = 0;
  bool ordered = true;
  const auto owner = std::this_thread::get_id();
  while (handled < kThreads * kEach) {
    handOver.WaitForWork(50);
    handled += static_cast<int>(handOver.Drain([&](const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX*) {
      ordered = ordered && std::this_thread::get_id() == owner;
      int t = static_cast<int>(e.nCaptureId / 1000), i = static_cast<int>(e.nCaptureId % 1000);
      ordered = ordered && i == lastSeen[t] + 1;
      lastSeen[t] = i;
      return 1;
    }));
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(returnedOnes.load(), kThreads * kEach);
}

TEST(EventHandOver, CloseReleasesWaitingThreadsWithZeroAndRefusesLaterEvents) {
  CEventHandOver handOver;
  auto e = std::make_unique<CAPTURE_EVENT>();
  ClearEvent(*e);
  std::atomic<int> result{-1};
  std::thread library([&] { result = handOver.Deliver(e.get()); });
  handOver.WaitForWork(5000);  // the event is queued now
  handOver.Close();
  library.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(handOver.Deliver(e.get()), 0);
  EXPECT_EQ(handOver.Deliver(nullptr), 2);
}
