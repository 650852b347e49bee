#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../content/ContentStoreTestSupport.h"
#include "capture/CCaptureDispatcher.h"
#include "export/LogFiles.h"
#include "http/Sink.h"

using namespace wirelens;
using namespace wirelens::testing_store;

namespace {

// A log fed through the dispatcher, with the store's budget given.
struct Capture {
  explicit Capture(int64_t budget) {
    log.m_store.SetBudget(budget);
    log.m_store.SetErrorHandler([this](const std::string& m) { errors.push_back(m); });
  }
  void Send(int32_t kind, uint32_t id, std::string_view text, int64_t contentSize = 0) {
    auto e = std::make_unique<CAPTURE_EVENT>();
    ClearEvent(*e);
    e->nKind = kind;
    e->nCaptureId = id;
    e->nContentSize = static_cast<int32_t>(contentSize);
    if (kind == CE_REQUEST_HEADER || kind == CE_RESPONSE_HEADER) {
      SetEventText(e->szUrlOrStatus, sizeof e->szUrlOrStatus, kind == CE_REQUEST_HEADER ? "h/file" : "200 OK");
      SetEventHeader(*e, text);
      e->nHeaderSize = static_cast<int32_t>(text.size());
    } else {
      SetEventBlock(*e, text);
    }
    dispatcher.OnCaptureEvent(*e);
  }
  // A read as a library sends it to a host that takes blocks from the extension.
  void SendWhole(int32_t kind, uint32_t id, std::string_view block, int64_t contentSize) {
    auto e = std::make_unique<CAPTURE_EVENT>();
    ClearEvent(*e);
    e->nKind = kind;
    e->nCaptureId = id;
    CAPTURE_EVENT_EX ex{};
    ex.cbSize = sizeof ex;
    ex.pEvent = e.get();
    ex.nContentSize = contentSize;
    ex.pData = reinterpret_cast<const uint8_t*>(block.data());
    ex.nDataLength = static_cast<int64_t>(block.size());
    dispatcher.OnCaptureEvent(*e, &ex);
  }
  std::string AllItems() {
    CStringSink sink;
    WriteAllItems(log, sink);
    return sink.m_text;
  }

  CTrafficLog log;
  CTrafficTable table;
  IDispatcherListener quiet;  // a listener that hears nothing
  CCaptureDispatcher dispatcher{log, table, quiet};
  std::vector<std::string> errors;
};

const std::string kRequest = "POST /file HTTP/1.1\r\nHost: h\r\nContent-Length: 20000\r\n\r\n";
const std::string kResponse = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";

// Exchanges of several sizes, bodies in blocks of up to 8193 bytes with
// uneven boundaries, as the proxy delivers them.
void Feed(Capture& c) {
  const std::size_t bodies[] = {0, 1, 8193, 20000, 65536, 300000};
  std::size_t n = 0;
  for (std::size_t body : bodies) {
    const uint32_t id = static_cast<uint32_t>(n % 3 + 1);
    c.Send(CE_REQUEST_HEADER, id, kRequest);
    c.Send(CE_REQUEST_DATA, id, PatternBlock(n++, 700));
    c.Send(CE_RESPONSE_HEADER, id, kResponse, static_cast<int64_t>(body));
    for (std::size_t done = 0; done < body;) {
      const std::size_t size = std::min<std::size_t>(body - done, 8193 - (done / 8193) % 5);
      c.Send(CE_RESPONSE_DATA, id, PatternBlock(n++, size), static_cast<int64_t>(body));
      done += size;
    }
  }
}

// The same exchanges read by read, each read of up to 64 KiB sent whole or
// cut into blocks of a record's size as the library does for older hosts.
void FeedReads(Capture& c, bool whole) {
  constexpr std::size_t kRead = 65536;
  const std::size_t bodies[] = {0, 1, 8193, 65536, 300000};
  std::size_t n = 0;
  for (std::size_t body : bodies) {
    const uint32_t id = static_cast<uint32_t>(n % 3 + 1);
    c.Send(CE_REQUEST_HEADER, id, kRequest);
    c.Send(CE_RESPONSE_HEADER, id, kResponse, static_cast<int64_t>(body));
    const std::string bytes = PatternBlock(n++, body);
    for (std::size_t done = 0; done < body; done += kRead) {
      const std::string_view read = std::string_view(bytes).substr(done, kRead);
      if (whole) {
        c.SendWhole(CE_RESPONSE_DATA, id, read, static_cast<int64_t>(body));
        continue;
      }
      for (std::size_t at = 0; at < read.size(); at += CAPTURE_DATA_SIZE)
        c.Send(CE_RESPONSE_DATA, id, read.substr(at, CAPTURE_DATA_SIZE), static_cast<int64_t>(body));
    }
  }
}

}  // namespace

// A whole read is stored as the blocks a record-sized delivery would make:
// the log's readers see the same items either way.
TEST(ContentStoreDispatchTest, AWholeReadIsStoredAsRecordSizedBlocks) {
  Capture blocks(CContentStore::kDefaultBudget), whole(CContentStore::kDefaultBudget);
  FeedReads(blocks, false);
  FeedReads(whole, true);
  ASSERT_EQ(blocks.log.ItemCount(), whole.log.ItemCount());
  for (std::size_t i = 0; i < blocks.log.ItemCount(); ++i) {
    const CHTTPItem& a = *blocks.log.GetItemAt(static_cast<std::ptrdiff_t>(i));
    const CHTTPItem& b = *whole.log.GetItemAt(static_cast<std::ptrdiff_t>(i));
    ASSERT_EQ(a.Content(1).size(), b.Content(1).size()) << i;
    for (std::size_t k = 0; k < a.Content(1).size(); ++k)
      ASSERT_EQ(a.Content(1)[k].bytes(), b.Content(1)[k].bytes()) << i << ' ' << k;
    EXPECT_EQ(a.m_nResponseContentSize, b.m_nResponseContentSize) << i;
  }
  EXPECT_EQ(blocks.log.m_nRecvBytes, whole.log.m_nRecvBytes);
  EXPECT_EQ(blocks.AllItems(), whole.AllItems());
}

// Items come out the same whether their content stayed in memory or went to
// the spill file: same blocks at the same boundaries, same log file.
TEST(ContentStoreDispatchTest, SpilledItemsEqualInMemoryOnes) {
  ScopedTempDir tmp;
  Capture memory(CContentStore::kDefaultBudget), spilled(16 * 1024);
  Feed(memory);
  Feed(spilled);
  ASSERT_EQ(memory.log.m_store.SpilledBytes(), 0);
  ASSERT_GT(spilled.log.m_store.SpilledBytes(), 300000);
  ASSERT_EQ(memory.log.ItemCount(), spilled.log.ItemCount());
  for (std::size_t i = 0; i < memory.log.ItemCount(); ++i) {
    const CHTTPItem& a = *memory.log.GetItemAt(static_cast<std::ptrdiff_t>(i));
    const CHTTPItem& b = *spilled.log.GetItemAt(static_cast<std::ptrdiff_t>(i));
    for (int side : {0, 1}) {
      ASSERT_EQ(a.Content(side).size(), b.Content(side).size()) << i;
      for (std::size_t k = 0; k < a.Content(side).size(); ++k)
        ASSERT_EQ(a.Content(side)[k].bytes(), b.Content(side)[k].bytes()) << i << ' ' << k;
    }
    EXPECT_TRUE(b.m_contentKeeper || b.m_lstResponseContent.empty()) << i;
  }
  EXPECT_EQ(memory.AllItems(), spilled.AllItems());
  EXPECT_TRUE(spilled.errors.empty());
}

// With nowhere to spill, capture goes on: sizes stay right, the content kept
// in memory is intact, and the log says which body was not kept.
TEST(ContentStoreDispatchTest, ContentThatCouldNotBeKeptIsSaidSoAndSizesStay) {
  ScopedTempDir tmp;
  ScopedTempDir::Point(tmp.Path() + "/missing");
  Capture memory(CContentStore::kDefaultBudget), lost(40 * 1024);
  Feed(memory);
  Feed(lost);
  ASSERT_EQ(lost.errors.size(), 1u);
  ASSERT_EQ(memory.log.ItemCount(), lost.log.ItemCount());
  const std::string all = lost.AllItems();
  std::size_t notKept = 0;
  for (std::size_t i = 0; i < lost.log.ItemCount(); ++i) {
    const CHTTPItem& a = *memory.log.GetItemAt(static_cast<std::ptrdiff_t>(i));
    const CHTTPItem& b = *lost.log.GetItemAt(static_cast<std::ptrdiff_t>(i));
    EXPECT_EQ(a.m_nResponseContentSize, b.m_nResponseContentSize) << i;
    EXPECT_EQ(a.Content(1).size(), b.Content(1).size()) << i;  // boundaries kept, bytes not
    CStringSink item;
    WriteItem(b, item);
    if (AllKept(b.Content(1))) {
      CStringSink same;
      WriteItem(a, same);
      EXPECT_EQ(item.m_text, same.m_text) << i;
    } else {
      ++notKept;
      EXPECT_NE(item.m_text.find("The content was not kept"), std::string::npos) << i;
    }
  }
  EXPECT_GE(notKept, 2u);
  EXPECT_LT(notKept, lost.log.ItemCount());
}
