/*
 * Checks that capture events survive being copied into an EventCopyBuffer and read back through
 * CEventCopyReader, and that CEventHandOver carries events from library threads to the thread that
 * drains them. Reading flattens a CCaptureEventView into one string of its texts and numbers, so a
 * copy can be compared with a view taken of the original record and extension. The copy tests
 * append records, extensions or bare views, then read them back in order. The hand-over tests
 * cover Deliver's return codes, waiting on a bounded queue, Close, Discard and deadline-limited
 * Drain.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/CEventHandOver.h"
#include "capture/EventCopy.h"

using namespace wirelens;

namespace {

// A heap record with only id and kind set after clearing.
std::unique_ptr<CAPTURE_EVENT> MakeEvent(uint32_t id, int32_t kind = CE_RESPONSE_DATA) {
  auto e = std::make_unique<CAPTURE_EVENT>();
  ClearEvent(*e);
  e->nCaptureId = id;
  e->nKind = kind;
  return e;
}

// What the dispatcher reads of an event, as one comparable string.
std::string Reading(const CCaptureEventView& v) {
  std::string out;
  // Each text part is followed by '|' so that neighbouring parts cannot merge into an equal
  // string.
  for (std::string_view part : {v.user, v.program, v.urlOrStatus, v.text, v.data}) out.append(part).push_back('|');
  std::ostringstream numbers;
  numbers << '|' << v.id << ',' << v.kind << ',' << v.recordHeaderSize << ',' << v.recordContentSize;
  // Extension numbers appear only when the view took an extension.
  if (v.extended) numbers << "|ex " << v.headerSize << ',' << v.contentSize << ',' << v.elapsedMs << ',' << v.flags;
  out += numbers.str();
  return out;
}
std::string Reading(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex) { return Reading(CCaptureEventView::Of(e, ex)); }

}  // namespace

TEST(EventCopy, CopiesReadAsTheirOriginals) {
  // A block of CAPTURE_DATA_SIZE zero bytes checks that NULs and a full data area survive the
  // copy.
  const std::string longUrl(3000, 'u'), longHeader(20000, 'h'), block(CAPTURE_DATA_SIZE, '\0');
  struct Case {
    const char* name;
    int32_t kind;
    std::string user, program, urlOrStatus, data;
    bool withEx;
    const char* exText;  // null: the extension has no text pointer
    const std::string* exUrl;
  };
  // Cases cover events with and without an extension, whole texts only in the extension, empty
  // texts, a full binary block and texts that fill their areas completely.
  const Case cases[] = {
      {"request header, no extension", CE_REQUEST_HEADER, "alice", "/usr/bin/curl", "host/a", "GET /a HTTP/1.1\r\n\r\n",
       false, nullptr, nullptr},
      {"request header, whole texts in the extension", CE_REQUEST_HEADER, "bob", "curl", "host/x",
       "GET /x HTTP/1.1\r\n\r\n", true, longHeader.c_str(), &longUrl},
      {"response header, extension without texts", CE_RESPONSE_HEADER, "", "", "200 OK", "HTTP/1.1 200 OK\r\n\r\n",
       true, nullptr, nullptr},
      {"full binary block with NULs", CE_RESPONSE_DATA, "u", "p", "", block, false, nullptr, nullptr},
      {"empty end marker with its flag", CE_RESPONSE_DATA, "", "", "", "", true, "", nullptr},
      {"failure with a reason", CE_FAILED, "", "", "", "", true, "capture gap", nullptr},
      {"texts that fill their areas", CE_REQUEST_DATA, std::string(CAPTURE_USER_SIZE, 'U'),
       std::string(CAPTURE_PROGRAM_SIZE, 'P'), std::string(CAPTURE_URL_SIZE, 'R'), "body", false, nullptr, nullptr},
  };
  EventCopyBuffer buffer;
  std::vector<std::string> expected;
  uint32_t id = 0;
  for (const Case& c : cases) {
    auto e = MakeEvent(++id, c.kind);
    std::memcpy(e->szUser, c.user.data(), c.user.size());
    std::memcpy(e->szProgram, c.program.data(), c.program.size());
    std::memcpy(e->szUrlOrStatus, c.urlOrStatus.data(), c.urlOrStatus.size());
    std::memcpy(e->abData, c.data.data(), c.data.size());
    e->nDataLength = static_cast<int32_t>(c.data.size());
    e->nHeaderSize = 17;
    // Record sizes 17 and -1 differ from the extension's values, so the reading shows which source
    // the view used.
    e->nContentSize = -1;
    CAPTURE_EVENT_EX ex{};
    ex.cbSize = sizeof ex;
    ex.pEvent = e.get();
    ex.pText = c.exText;
    ex.nTextLength = c.exText ? static_cast<int64_t>(std::strlen(c.exText)) : 0;
    ex.pUrl = c.exUrl ? c.exUrl->data() : nullptr;
    ex.nUrlLength = c.exUrl ? static_cast<int64_t>(c.exUrl->size()) : 0;
    // A header size past 32 bits checks that the copy keeps 64-bit values.
    ex.nHeaderSize = 5'000'000'000;
    ex.nContentSize = 7;
    ex.nElapsedMs = 42;
    ex.nFlags = CAPTURE_EX_EXCHANGE_END;
    // The expected reading is taken from the original before it is copied.
    expected.push_back(Reading(*e, c.withEx ? &ex : nullptr));
    AppendEventCopy(buffer, *e, c.withEx ? &ex : nullptr);
    std::memset(e.get(), 0x5a, sizeof *e);  // the original is gone once the callback returns
  }
  CEventCopyReader reader(buffer);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(reader.Next()) << cases[i].name;
    EXPECT_EQ(Reading(reader.View()), expected[i]) << cases[i].name;
  }
  // Nothing follows the appended copies.
  EXPECT_FALSE(reader.Next());
}

// A header the record holds whole is queued once: the extension's text.
TEST(EventCopy, AHeaderWithItsExtensionIsQueuedOnce) {
  // A header past 6000 bytes; the second extension text is longer than what the record holds.
  const std::string header = "GET /a HTTP/1.1\r\nX-Pad: " + std::string(6000, 'p') + "\r\n\r\n";
  const std::string longer = header + "X-Only-In-Ex: 1\r\n\r\n";
  for (const std::string* exText : {&header, &longer}) {
    auto e = MakeEvent(7, CE_REQUEST_HEADER);
    SetEventHeader(*e, header);
    CAPTURE_EVENT_EX ex{};
    ex.cbSize = sizeof ex;
    ex.pEvent = e.get();
    ex.pText = exText->data();
    ex.nTextLength = static_cast<int64_t>(exText->size());
    const std::string withEx = Reading(*e, &ex);
    EventCopyBuffer buffer;
    AppendEventCopy(buffer, *e, &ex);
    // The copy stays under the text size plus 256 bytes, so the record's own copy of the header is
    // not stored beside the extension text.
    EXPECT_LT(buffer.size(), exText->size() + 256);
    CEventCopyReader reader(buffer);
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(Reading(reader.View()), withEx);
    EXPECT_EQ(reader.View().text, *exText);
  }
}

TEST(EventCopy, AnExtensionOfAnotherRecordIsNotCopied) {
  auto e = MakeEvent(1), other = MakeEvent(2);
  CAPTURE_EVENT_EX ex{};
  ex.cbSize = sizeof ex;
  // pEvent names another record, so the copy carries no extension.
  ex.pEvent = other.get();
  EventCopyBuffer buffer;
  AppendEventCopy(buffer, *e, &ex);
  CEventCopyReader reader(buffer);
  ASSERT_TRUE(reader.Next());
  EXPECT_FALSE(reader.View().extended);
}

// A new library hands a block over in the extension and leaves the record's
// area empty; an older one (a smaller extension) never has the field, whatever
// its memory there holds.
TEST(CaptureEventView, TheBlockComesFromTheExtensionOnlyWhenItHasOne) {
  // Three data areas plus 7 bytes, so only the extension could carry it.
  const std::string large(3 * CAPTURE_DATA_SIZE + 7, 'x');
  struct Case {
    const char* name;
    uint32_t cbSize;
    bool data;
    std::string_view expected;
  };
  const Case cases[] = {
      {"extension with a block", sizeof(CAPTURE_EVENT_EX), true, large},
      {"extension without one", sizeof(CAPTURE_EVENT_EX), false, "record"},
      {"extension of an older library", CAPTURE_EVENT_EX_BASE_SIZE, true, "record"},
      {"too small to be one", CAPTURE_EVENT_EX_BASE_SIZE - 8, true, "record"},
  };
  for (const Case& c : cases) {
    auto e = MakeEvent(3);
    SetEventBlock(*e, "record");
    CAPTURE_EVENT_EX ex{};
    ex.cbSize = c.cbSize;
    ex.pEvent = e.get();
    ex.pData = c.data ? reinterpret_cast<const uint8_t*>(large.data()) : nullptr;
    ex.nDataLength = static_cast<int64_t>(large.size());
    EXPECT_EQ(CCaptureEventView::Of(*e, &ex).data, c.expected) << c.name;
  }
}

// A copy's view reads its own bytes only, however large its block and
// whatever copies follow it in the buffer.
TEST(EventCopy, ALargeBlockReadsBackBetweenOtherCopies) {
  std::string large(300000, '\0');
  // A repeating byte pattern, so a read from a wrong offset gives different bytes.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
  EventCopyBuffer buffer;
  CCaptureEventView v;
  v.kind = CE_RESPONSE_DATA;
  for (uint32_t id : {1u, 2u, 3u}) {
    v.id = id;
    v.data = id == 2 ? std::string_view(large) : std::string_view("tail");
    // Appends a bare view, with no record or extension behind it.
    AppendEventCopy(buffer, v);
  }
  CEventCopyReader reader(buffer);
  std::vector<std::string> read;
  while (reader.Next()) read.emplace_back(reader.View().data);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], "tail");
  EXPECT_EQ(read[1], large);
  EXPECT_EQ(read[2], "tail");
}

TEST(EventHandOver, NullEventIsAnsweredWithTwoAndNeverQueued) {
  CEventHandOver handOver;
  // A null event is answered with 2, and Drain then finds nothing to handle.
  EXPECT_EQ(handOver.Deliver(nullptr), 2);
  EXPECT_EQ(handOver.Drain([](const CCaptureEventView&) {}), 0u);
}

TEST(EventHandOver, EventsFromManyThreadsAreHandledOnTheOwnerInCallOrderPerThread) {
  CEventHandOver handOver({}, 64 * 1024);  // small enough that the threads also wait for room
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  std::atomic<int> returnedOnes{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto e = MakeEvent(0);
      e->nDataLength = 1000;
      for (int i = 0; i < kEach; ++i) {
        // The id encodes the thread (t * 100000) and its sequence number (i), so the drain can
        // split them back apart.
        e->nCaptureId = static_cast<uint32_t>(t * 100000 + i);
        // 1 means accepted, and every call is expected to be.
        if (handOver.Deliver(e.get()) == 1) ++returnedOnes;
      }
    });
  }
  std::vector<int> lastSeen(kThreads, -1);
  int handled = 0;
  bool ordered = true;
  const auto owner = std::this_thread::get_id();
  // The test thread drains as the owner, calling WaitForWork(50) before each drain until every
  // event is handled.
  while (handled < kThreads * kEach) {
    handOver.WaitForWork(50);
    handled += static_cast<int>(handOver.Drain([&](const CCaptureEventView& e) {
      ordered = ordered && std::this_thread::get_id() == owner;
      int t = static_cast<int>(e.id / 100000), i = static_cast<int>(e.id % 100000);
      // Per thread, ids must arrive with no gap and no swap.
      ordered = ordered && i == lastSeen[t] + 1;
      lastSeen[t] = i;
    }));
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(returnedOnes.load(), kThreads * kEach);
}

TEST(EventHandOver, AFullQueueHoldsTheLibraryThreadUntilDrainedOrClosed) {
  CEventHandOver handOver({}, 1);  // one copy fills it
  auto e = MakeEvent(1);
  ASSERT_EQ(handOver.Deliver(e.get()), 1);
  std::atomic<int> second{-1}, third{-1};
  // This Deliver blocks while the queue is full; -1 marks that it has not returned yet.
  std::thread waitsForDrain([&] { second = handOver.Deliver(e.get()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(second.load(), -1);  // still waiting for room
  std::size_t handled = 0;
  auto count = [&](const CCaptureEventView&) { ++handled; };
  handOver.Drain(count);
  waitsForDrain.join();
  EXPECT_EQ(second.load(), 1);

  std::thread waitsForClose([&] { third = handOver.Deliver(e.get()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Close wakes the waiting Deliver, which returns 0 without queuing; later Deliver calls also
  // return 0.
  handOver.Close();
  waitsForClose.join();
  EXPECT_EQ(third.load(), 0);
  EXPECT_EQ(handOver.Deliver(e.get()), 0);
  EXPECT_EQ(handOver.Deliver(nullptr), 2);
  handOver.Drain(count);  // what was accepted before the close is still handled
  // Two were accepted: the first event and the one admitted after the drain.
  EXPECT_EQ(handled, 2u);
}

TEST(EventHandOver, DiscardDropsWhatIsQueued) {
  CEventHandOver handOver;
  auto e = MakeEvent(1);
  handOver.Deliver(e.get());
  // Discard empties the queue, so the next Drain must not call its handler.
  handOver.Discard();
  EXPECT_EQ(handOver.Drain([](const CCaptureEventView&) { ADD_FAILURE(); }), 0u);
}

TEST(EventHandOver, ADrainStopsAtItsDeadlineAndTheRestComesFirstNextTime) {
  CEventHandOver handOver;
  // 100 events queued, with ids 0 to 99.
  for (uint32_t id = 0; id < 100; ++id) handOver.Deliver(MakeEvent(id).get());
  std::vector<uint32_t> order;
  auto record = [&](const CCaptureEventView& e) { order.push_back(e.id); };
  // A deadline already past: the drain still handles at least one event but stops before all of
  // them.
  const auto past = CEventHandOver::Clock::now();
  const std::size_t first = handOver.Drain(record, past);
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, 100u);  // a batch is cut at its deadline, not handled whole
  EXPECT_TRUE(handOver.HasBacklog());
  handOver.Deliver(MakeEvent(100).get());  // queued while the backlog waits
  while (handOver.Drain(record) > 0) {
  }
  EXPECT_FALSE(handOver.HasBacklog());
  ASSERT_EQ(order.size(), 101u);
  // The backlog is handled before event 100, so the ids arrive in order.
  for (uint32_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}
