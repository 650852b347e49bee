// One block of captured content, as it crossed the wire: a reference to
// bytes the content store keeps, or a copy of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wirelens {

// Before a spilled block is read: the spill file writes out the blocks it
// still gathers when this one is among them. Any thread.
void MakeSpilledReadable(const uint8_t* at, int32_t length);

// One block as captured. Captured blocks point into the content store
// (ContentStore), which owns their bytes; a block made from bytes (tests,
// copies) owns a heap copy. A block the store could not keep is empty and
// says so.
struct CONTENT_BLOCK {
  enum : uint32_t { OWNED = 1, NOT_KEPT = 2, SPILLED = 4 };
  const uint8_t* pData = nullptr;
  int32_t nLength = 0;
  uint32_t nFlags = 0;

  CONTENT_BLOCK() = default;
  explicit CONTENT_BLOCK(std::string_view bytes);
  CONTENT_BLOCK(CONTENT_BLOCK&& o) noexcept : pData(o.pData), nLength(o.nLength), nFlags(o.nFlags) { o.Forget(); }
  CONTENT_BLOCK& operator=(CONTENT_BLOCK&& o) noexcept;
  CONTENT_BLOCK(const CONTENT_BLOCK&) = delete;
  CONTENT_BLOCK& operator=(const CONTENT_BLOCK&) = delete;
  ~CONTENT_BLOCK() { Free(); }

  // Bytes someone else owns (the store), or a block that was not kept.
  static CONTENT_BLOCK Reference(const uint8_t* data, int32_t length);
  static CONTENT_BLOCK NotKept();

  std::string_view bytes() const {
    if (nFlags & SPILLED) MakeSpilledReadable(pData, nLength);
    return {reinterpret_cast<const char*>(pData), static_cast<std::size_t>(nLength)};
  }
  bool Kept() const { return !(nFlags & NOT_KEPT); }
  // The same bytes for another thread: a reference to the store's bytes (the
  // holder keeps the item's m_contentKeeper), a copy of an owned block.
  CONTENT_BLOCK Share() const;

 private:
  void Free() noexcept;
  void Forget() noexcept { pData = nullptr, nLength = 0, nFlags = 0; }
};

using ContentBlocks = std::vector<CONTENT_BLOCK>;

ContentBlocks ShareBlocks(const ContentBlocks& blocks);
// False when any block of the side could not be kept.
bool AllKept(const ContentBlocks& blocks);

}  // namespace wirelens
