// Where captured content lives, so it is not one heap allocation per block
// for the life of the log. Blocks are appended into large in-memory arenas
// while their total is within the memory budget, and beyond it into a spill
// file (CSpillFile). Each block comes back as a CONTENT_BLOCK that points at
// its bytes, so every reader goes on reading blocks as before.
//
// The memory of one log's worth of blocks is a generation, shared: items
// (m_contentKeeper) and the copies made for work on other threads hold it, so
// Clear starts a new generation and the old one is freed (arenas released,
// spill file unmapped and truncated) when its last holder lets go.
//
// One thread appends (the dispatcher's); any thread may read a block it
// holds, as its bytes never move or change once appended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "content/ContentBlock.h"

namespace wirelens {

class CContentStore {
 public:
  static constexpr int64_t kDefaultBudget = int64_t{256} << 20;
  // Told once per generation, on the appending thread, when content stops
  // being kept (the spill file cannot be made or written).
  using ErrorHandler = std::function<void(const std::string& message)>;

  explicit CContentStore(int64_t budgetBytes = kDefaultBudget);
  ~CContentStore();

  // Applies from the next arena on.
  void SetBudget(int64_t bytes) { m_budget = bytes; }
  int64_t Budget() const { return m_budget; }
  void SetErrorHandler(ErrorHandler handler) { m_onError = std::move(handler); }

  // A block holding a copy of bytes, or an empty NOT_KEPT block when there
  // was no room for it; an empty input gives an empty block.
  CONTENT_BLOCK Append(std::string_view bytes);
  // Holds the current generation's memory.
  std::shared_ptr<const void> Keeper();
  // Starts a new generation; blocks appended so far stay readable only
  // through their keepers.
  void Clear();

  // Bytes of arenas allocated, and bytes written to the spill file, in this
  // generation.
  int64_t MemoryBytes() const;
  int64_t SpilledBytes() const;

 private:
  class CGeneration;
  CGeneration& Current();
  void Report(const std::string& message);

  int64_t m_budget;
  ErrorHandler m_onError;
  std::shared_ptr<CGeneration> m_generation;
};

}  // namespace wirelens
