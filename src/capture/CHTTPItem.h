// One captured exchange: the request and response as captured, with the sizes
// and ticks the grid shows. Content is kept as the blocks that arrived, never
// joined; texts are compact shared strings so a million items stay small.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "capture/CText.h"
#include "capture/UrlSplit.h"

namespace wirelens {

// Handle of a row in the traffic table; stable under sorting and removal.
using HROW = uint32_t;
inline constexpr HROW kNoRow = UINT32_MAX;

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

enum : int32_t { ITEM_STATE_NEW = 0, ITEM_STATE_REQUEST = 1, ITEM_STATE_RESPONSE = 3 };

struct CHTTPItem {
  uint32_t m_nCaptureId = 0;
  HROW m_hRow = kNoRow;
  int32_t m_nState = ITEM_STATE_NEW;
  CText m_strUrl;
  // Host, path and extra information of m_strUrl (scheme-less for plain HTTP,
  // "https://..." when intercepted), as parts of m_strUrl.
  CUrlPart m_strHost, m_strPath, m_strExtraInfo;
  CText m_strUser;
  CText m_strProgram;
  CText m_strContentType;
  CText m_strStatus;
  CText m_strRequestHeader;
  ContentBlocks m_lstRequestContent;
  // Sizes are 64-bit: a body passes 2 GiB, which the record's 32-bit fields cannot hold.
  int64_t m_nRequestHeaderSize = 0;
  int64_t m_nRequestContentSize = 0;
  CText m_strResponseHeader;
  ContentBlocks m_lstResponseContent;
  int64_t m_nResponseHeaderSize = 0;
  int64_t m_nResponseContentSize = 0;
  uint32_t m_dwStartTick = 0;
  uint32_t m_dwLastTick = 0;
  // Why the library gave the exchange up (one line), empty when it did not say.
  CText m_strFailReason;
  // Keeps the store's memory that this item's blocks point into alive, also
  // past a Clear Log, for as long as a copy of it is held.
  std::shared_ptr<const void> m_contentKeeper;

  std::string_view Host() const { return m_strHost.In(m_strUrl); }
  std::string_view Path() const { return m_strPath.In(m_strUrl); }
  std::string_view ExtraInfo() const { return m_strExtraInfo.In(m_strUrl); }
  bool IsHttps() const { return IsHttpsUrl(m_strUrl); }
  // Seconds from start to last event; survives one wrap of the tick counter.
  double TimeTaken() const { return static_cast<uint32_t>(m_dwLastTick - m_dwStartTick) / 1000.0; }
  // Side 0 is the request, 1 the response.
  const CText& Header(int side) const { return side == 0 ? m_strRequestHeader : m_strResponseHeader; }
  const ContentBlocks& Content(int side) const { return side == 0 ? m_lstRequestContent : m_lstResponseContent; }
};

}  // namespace wirelens
