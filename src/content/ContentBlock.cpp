/*
 * Gives CONTENT_BLOCK its ownership rules: a block made from bytes owns a heap copy and frees it,
 * while Reference, NotKept and Spilled blocks point at memory held elsewhere. A move hands the
 * pointer over and clears the source, so only one block ever frees an owned copy.
 */
#include "content/ContentBlock.h"

#include <algorithm>
#include <cstring>

namespace wirelens {

// On empty input pData stays null and nFlags zero, so the block owns nothing.
CONTENT_BLOCK::CONTENT_BLOCK(std::string_view bytes) : nLength(static_cast<int32_t>(bytes.size())) {
  if (bytes.empty()) return;
  auto* copy = new uint8_t[bytes.size()];
  std::memcpy(copy, bytes.data(), bytes.size());
  pData = copy;
  nFlags = OWNED;
}

// Returns early on self-move, as Free would delete bytes still in use.
CONTENT_BLOCK& CONTENT_BLOCK::operator=(CONTENT_BLOCK&& o) noexcept {
  if (this == &o) return *this;
  Free();
  pData = o.pData, nLength = o.nLength, nFlags = o.nFlags, pOwner = o.pOwner;
  o.Forget();
  return *this;
}

void CONTENT_BLOCK::Free() noexcept {
  if (nFlags & OWNED) delete[] pData;
}

CONTENT_BLOCK CONTENT_BLOCK::Reference(const uint8_t* data, int32_t length) {
  CONTENT_BLOCK block;
  block.pData = data;
  // Null data forces length 0, so bytes() gives an empty view.
  block.nLength = data ? length : 0;
  return block;
}

CONTENT_BLOCK CONTENT_BLOCK::NotKept() {
  CONTENT_BLOCK block;
  block.nFlags = NOT_KEPT;
  return block;
}

CONTENT_BLOCK CONTENT_BLOCK::Spilled(const uint8_t* data, int32_t length, const IBlockOwner& owner) {
  CONTENT_BLOCK block = Reference(data, length);
  block.nFlags = SPILLED;
  block.pOwner = &owner;
  return block;
}

CONTENT_BLOCK CONTENT_BLOCK::Share() const {
  // Owned bytes are copied, since two owners of one pointer would both delete it.
  if (nFlags & OWNED) return CONTENT_BLOCK(bytes());
  CONTENT_BLOCK block = Reference(pData, nLength);
  block.nFlags = nFlags;
  block.pOwner = pOwner;
  return block;
}

ContentBlocks ShareBlocks(const ContentBlocks& blocks) {
  ContentBlocks shared;
  shared.reserve(blocks.size());
  for (const CONTENT_BLOCK& block : blocks) shared.push_back(block.Share());
  return shared;
}

bool AllKept(const ContentBlocks& blocks) {
  return std::all_of(blocks.begin(), blocks.end(), [](const CONTENT_BLOCK& b) { return b.Kept(); });
}

// Each owner among the blocks lets go of its own; the blocks of one side
// share one, so this is one call.
void ReleaseReadPages(const ContentBlocks& blocks) {
  const IBlockOwner* last = nullptr;
  for (const CONTENT_BLOCK& block : blocks) {
    // Only repeats in a row are skipped: owners A, A, B, A call A twice.
    if (!block.pOwner || block.pOwner == last) continue;
    last = block.pOwner;
    last->ReleaseReadPages(blocks);
  }
}

}  // namespace wirelens
