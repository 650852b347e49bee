// One block of captured content, as it crossed the wire: a reference to
// bytes the content store keeps, or a copy of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wirelens {

struct CONTENT_BLOCK;
using ContentBlocks = std::vector<CONTENT_BLOCK>;

// What holds the bytes of blocks beyond the memory budget (the spill file),
// asked by the blocks themselves, so a reader needs nothing else to reach
// them. Any thread.
class IBlockOwner {
 public:
  // Has [at, at + n) written when it is still gathered with later bytes.
  virtual void MakeReadable(const uint8_t* at, std::size_t n) const = 0;
  // The pages of the blocks among these that it holds leave this process's memory.
  virtual void ReleaseReadPages(const ContentBlocks& blocks) const = 0;

 protected:
  ~IBlockOwner() = default;
};

// One block as captured. Captured blocks point into the content store
// (ContentStore), which owns their bytes; a block made from bytes (tests,
// copies) owns a heap copy. A block the store could not keep is empty and
// says so.
struct CONTENT_BLOCK {
  enum : uint32_t { OWNED = 1, NOT_KEPT = 2, SPILLED = 4 };
  const uint8_t* pData = nullptr;
  int32_t nLength = 0;
  uint32_t nFlags = 0;
  // Set on SPILLED blocks: reading them goes through it.
  const IBlockOwner* pOwner = nullptr;

  CONTENT_BLOCK() = default;
  explicit CONTENT_BLOCK(std::string_view bytes);
  CONTENT_BLOCK(CONTENT_BLOCK&& o) noexcept : pData(o.pData), nLength(o.nLength), nFlags(o.nFlags), pOwner(o.pOwner) {
    o.Forget();
  }
  CONTENT_BLOCK& operator=(CONTENT_BLOCK&& o) noexcept;
  CONTENT_BLOCK(const CONTENT_BLOCK&) = delete;
  CONTENT_BLOCK& operator=(const CONTENT_BLOCK&) = delete;
  ~CONTENT_BLOCK() { Free(); }

  // Bytes someone else owns (the store), or a block that was not kept.
  static CONTENT_BLOCK Reference(const uint8_t* data, int32_t length);
  static CONTENT_BLOCK NotKept();
  // Bytes in the spill file, read through their owner.
  static CONTENT_BLOCK Spilled(const uint8_t* data, int32_t length, const IBlockOwner& owner);

  std::string_view bytes() const {
    if (pOwner && nLength > 0) pOwner->MakeReadable(pData, static_cast<std::size_t>(nLength));
    return {reinterpret_cast<const char*>(pData), static_cast<std::size_t>(nLength)};
  }
  bool Kept() const { return !(nFlags & NOT_KEPT); }
  // The same bytes for another thread: a reference to the store's bytes (the
  // holder keeps the item's m_contentKeeper), a copy of an owned block.
  CONTENT_BLOCK Share() const;

 private:
  void Free() noexcept;
  void Forget() noexcept { pData = nullptr, nLength = 0, nFlags = 0, pOwner = nullptr; }
};

ContentBlocks ShareBlocks(const ContentBlocks& blocks);
// False when any block of the side could not be kept.
bool AllKept(const ContentBlocks& blocks);
// After reading blocks: the pages of those in the spill file leave this
// process's resident memory (they stay in the page cache and come back when
// read again), so reading a long log does not grow it. Any thread.
void ReleaseReadPages(const ContentBlocks& blocks);

}  // namespace wirelens
