#include "content/ContentStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "content/SpillFile.h"

namespace wirelens {
namespace {

// Large enough that arenas cost one allocation per few hundred blocks, small
// enough that the last one's slack is nothing next to the budget.
constexpr int64_t kArenaBytes = int64_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct FreeArena {
  void operator()(uint8_t* arena) const { std::free(arena); }
};
using ArenaPtr = std::unique_ptr<uint8_t, FreeArena>;

// Not zeroed: its pages cost memory only once written. Whole huge pages where
// the size allows, so filling an arena faults twice rather than a thousand
// times (the kernel may still give small pages).
ArenaPtr AllocateArena(std::size_t size) {
  if (size % kHugePage != 0) return ArenaPtr(static_cast<uint8_t*>(std::malloc(size)));
  auto* arena = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, size));
  if (arena) ::madvise(arena, size, MADV_HUGEPAGE);
  return ArenaPtr(arena);
}

}  // namespace

class CContentStore::CGeneration {
 public:
  // Into the current arena, or a new one if it fits in the budget; null when not.
  const uint8_t* AppendInMemory(std::string_view bytes, int64_t budget) {
    if (m_used + bytes.size() > m_arenaSize && !NewArena(bytes.size(), budget)) return nullptr;
    uint8_t* at = m_arenas.back().get() + m_used;
    std::memcpy(at, bytes.data(), bytes.size());
    m_used += bytes.size();
    return at;
  }
  const uint8_t* AppendToSpill(std::string_view bytes, std::string& error) { return m_spill.Append(bytes, error); }
  const CSpillFile& Spill() const { return m_spill; }

  int64_t MemoryBytes() const { return m_memoryBytes; }
  int64_t SpilledBytes() const { return static_cast<int64_t>(m_spill.WrittenBytes()); }
  // One report per generation.
  bool FirstError() { return !std::exchange(m_reported, true); }

 private:
  bool NewArena(std::size_t atLeast, int64_t budget) {
    const int64_t size = std::max<int64_t>(std::min(kArenaBytes, budget), static_cast<int64_t>(atLeast));
    if (m_memoryBytes + size > budget) return false;
    ArenaPtr arena = AllocateArena(static_cast<std::size_t>(size));
    if (!arena) return false;
    m_arenas.push_back(std::move(arena));
    m_arenaSize = static_cast<std::size_t>(size);
    m_used = 0;
    m_memoryBytes += size;
    return true;
  }

  std::vector<ArenaPtr> m_arenas;
  std::size_t m_arenaSize = 0;
  std::size_t m_used = 0;
  int64_t m_memoryBytes = 0;
  CSpillFile m_spill;
  bool m_reported = false;
};

CContentStore::CContentStore(int64_t budgetBytes) : m_budget(budgetBytes) {}

CContentStore::~CContentStore() = default;

CContentStore::CGeneration& CContentStore::Current() {
  if (!m_generation) m_generation = std::make_shared<CGeneration>();
  return *m_generation;
}

CONTENT_BLOCK CContentStore::Append(std::string_view bytes) {
  if (bytes.empty()) return {};
  CGeneration& generation = Current();
  const auto length = static_cast<int32_t>(bytes.size());
  if (const uint8_t* at = generation.AppendInMemory(bytes, m_budget)) return CONTENT_BLOCK::Reference(at, length);
  std::string error;
  if (const uint8_t* at = generation.AppendToSpill(bytes, error)) {
    return CONTENT_BLOCK::Spilled(at, length, generation.Spill());
  }
  if (generation.FirstError()) Report(error);
  return CONTENT_BLOCK::NotKept();
}

void CContentStore::Report(const std::string& message) {
  if (m_onError) m_onError("content beyond the memory budget is not kept: " + message);
}

std::shared_ptr<const void> CContentStore::Keeper() {
  Current();
  return m_generation;
}

void CContentStore::Clear() { m_generation.reset(); }

int64_t CContentStore::MemoryBytes() const { return m_generation ? m_generation->MemoryBytes() : 0; }

int64_t CContentStore::SpilledBytes() const { return m_generation ? m_generation->SpilledBytes() : 0; }

}  // namespace wirelens
