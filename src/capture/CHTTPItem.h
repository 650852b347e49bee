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
#include "content/ContentBlock.h"
#include "http/StartLineProtocol.h"

namespace wirelens {

// Handle of a row in the traffic table; stable under sorting and removal.
using HROW = uint32_t;
inline constexpr HROW kNoRow = UINT32_MAX;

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
  // The response's trailer fields ("name: value" CR LF each), sent after its body.
  CText m_strTrailers;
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
  // "HTTP/1.0", "HTTP/1.1", "HTTP/2", or empty when the start lines name none.
  std::string_view Protocol() const { return ExchangeProtocol(m_strRequestHeader, m_strResponseHeader); }
  // Seconds from start to last event; survives one wrap of the tick counter.
  double TimeTaken() const { return static_cast<uint32_t>(m_dwLastTick - m_dwStartTick) / 1000.0; }
  // Side 0 is the request, 1 the response.
  const CText& Header(int side) const { return side == 0 ? m_strRequestHeader : m_strResponseHeader; }
  const ContentBlocks& Content(int side) const { return side == 0 ? m_lstRequestContent : m_lstResponseContent; }
};

}  // namespace wirelens
