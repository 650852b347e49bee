// The attribution queue's policy, fed with made-up connections and a fake look-up.
#include "tapline/AttributionQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using tapline::CAttributionQueue;
using tapline::CClientIdentity;
using tapline::CSocketEnds;

// The client end 127.0.0.1:port to the proxy at 127.0.0.1:8888.
CSocketEnds Client(uint16_t port) {
  CSocketEnds ends;
  for (auto* e : {&ends.local, &ends.remote}) e->address[0] = 127, e->address[3] = 1;
  ends.local.port = port;
  ends.remote.port = 8888;
  return ends;
}

// Names each client after its port, and notes what each call was asked.
struct FakeLookUp {
  std::vector<std::size_t> calls;
  CAttributionQueue::LookUp Function() {
    return [this](const std::vector<CSocketEnds>& asked) {
      calls.push_back(asked.size());
      std::vector<CClientIdentity> out;
      for (const auto& e : asked) out.push_back({"user", "client-" + std::to_string(e.local.port)});
      return out;
    };
  }
};

struct Delivered {
  std::map<uint32_t, CClientIdentity> answers;
  CAttributionQueue::Deliver Function() {
    return [this](uint32_t id, CClientIdentity identity) { answers[id] = std::move(identity); };
  }
};

TEST(AttributionQueue, WhenFullTheNewestGoesUnattributedAndIsCounted) {
  CAttributionQueue queue(3);
  for (uint32_t id = 1; id <= 3; ++id) EXPECT_TRUE(queue.Add(id, Client(static_cast<uint16_t>(40000 + id))));
  EXPECT_FALSE(queue.Add(4, Client(40004)));
  EXPECT_FALSE(queue.Add(5, Client(40005)));
  EXPECT_EQ(queue.Size(), 3u);
  EXPECT_EQ(queue.Refused(), 2u);
  // A closed connection frees its place; a taken batch frees them all.
  queue.Withdraw(2);
  EXPECT_TRUE(queue.Add(6, Client(40006)));
  EXPECT_EQ(queue.TakeAll().ids, (std::vector<uint32_t>{1, 3, 6}));
  EXPECT_TRUE(queue.Add(7, Client(40007)));
  EXPECT_EQ(queue.Refused(), 2u);
}

// A burst of connect-and-close, then one real client: the closed ones are
// never looked up, and one look-up answers the whole batch.
TEST(AttributionQueue, ClosedConnectionsAreNotLookedUpAndOneLookUpAnswersTheBatch) {
  CAttributionQueue queue(4096);
  for (uint32_t id = 1; id <= 3000; ++id) ASSERT_TRUE(queue.Add(id, Client(static_cast<uint16_t>(20000 + id))));
  for (uint32_t id = 1; id <= 3000; ++id)
    if (id != 1500 && id != 3000) queue.Withdraw(id);
  EXPECT_EQ(queue.Size(), 2u);

  FakeLookUp lookUp;
  Delivered delivered;
  CAttributionQueue::Answer(queue.TakeAll(), lookUp.Function(), delivered.Function());
  EXPECT_EQ(lookUp.calls, std::vector<std::size_t>{2});
  ASSERT_EQ(delivered.answers.size(), 2u);
  EXPECT_EQ(delivered.answers[1500].program, "client-21500");
  EXPECT_EQ(delivered.answers[3000].program, "client-23000");

  // Nothing waiting: no look-up at all.
  EXPECT_EQ(queue.Size(), 0u);
  CAttributionQueue::Answer(queue.TakeAll(), lookUp.Function(), delivered.Function());
  EXPECT_EQ(lookUp.calls.size(), 1u);
}

TEST(AttributionQueue, AShortAnswerLeavesTheRestUnattributed) {
  CAttributionQueue queue(8);
  queue.Add(1, Client(40001));
  queue.Add(2, Client(40002));
  Delivered delivered;
  CAttributionQueue::Answer(
      queue.TakeAll(), [](const std::vector<CSocketEnds>&) { return std::vector<CClientIdentity>{{"u", "p"}}; },
      delivered.Function());
  ASSERT_EQ(delivered.answers.size(), 2u);
  EXPECT_EQ(delivered.answers[1].program, "p");
  EXPECT_TRUE(delivered.answers[2].user.empty() && delivered.answers[2].program.empty());
}

}  // namespace
