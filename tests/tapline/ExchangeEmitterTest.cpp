#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tapline/EventExtension.h"
#include "tapline/ExchangeEmitter.h"

using namespace tapline;

namespace {

struct Seen {
  std::string block;
  int64_t content;     // the extension's 64-bit size
  int32_t recordSize;  // the record's
};

std::vector<Seen> EmitRead(std::string_view bytes, int64_t before) {
  std::vector<Seen> seen;
  EmitEvent emit = [&](const CAPTURE_EVENT& e) {
    const CAPTURE_EVENT_EX* ex = CurrentEventEx(&e);
    seen.push_back({std::string(wirelens::EventBlock(e)), ex ? ex->nContentSize : -1, e.nContentSize});
    return 1;
  };
  CExchangeEmitter out(emit, 7);
  out.Data(CE_RESPONSE_DATA, {}, static_cast<std::size_t>(before));
  seen.clear();
  out.Data(CE_RESPONSE_DATA, bytes, bytes.size());
  return seen;
}

}  // namespace

// A read larger than a record's data area goes out as several events of at
// most CAPTURE_DATA_SIZE bytes, in order, each telling the size up to its end.
TEST(ExchangeEmitterTest, AReadIsSplitIntoRecordSizedBlocks) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> blocks;
  };
  const Case cases[] = {
      {0, {0}},  // a size alone, as a tunnel sends it
      {1, {1}},
      {CAPTURE_DATA_SIZE, {CAPTURE_DATA_SIZE}},
      {CAPTURE_DATA_SIZE + 1, {CAPTURE_DATA_SIZE, 1}},
      {65536, {8193, 8193, 8193, 8193, 8193, 8193, 8193, 8185}},
  };
  for (const Case& c : cases) {
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 251);
    const int64_t before = 1000;
    const std::vector<Seen> seen = EmitRead(bytes, before);
    ASSERT_EQ(seen.size(), c.blocks.size()) << c.size;
    std::string joined;
    int64_t upTo = before;
    for (std::size_t k = 0; k < seen.size(); ++k) {
      EXPECT_EQ(seen[k].block.size(), c.blocks[k]) << c.size << ' ' << k;
      joined += seen[k].block;
      upTo += static_cast<int64_t>(seen[k].block.size());
      EXPECT_EQ(seen[k].content, upTo) << c.size << ' ' << k;
      EXPECT_EQ(seen[k].recordSize, upTo) << c.size << ' ' << k;
    }
    EXPECT_EQ(joined, bytes) << c.size;
  }
}
