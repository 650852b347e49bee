// Fills capture records for one exchange and hands them to the host.
#pragma once

#include <cstdint>
#include <string_view>

#include "tapline/EventEmitter.h"

namespace tapline {

struct CExchangeSizes {
  int64_t requestHeader = 0, requestContent = 0, responseHeader = 0, responseContent = 0;
};

// Kind 1: user, program, URL without scheme and the request header text.
void EmitRequestHeader(const EmitEvent& emit, uint32_t id, std::string_view user, std::string_view program,
                       std::string_view url, std::string_view header, const CExchangeSizes& sizes);
// Kind 3: the status text ("200 OK") and the response header text.
void EmitResponseHeader(const EmitEvent& emit, uint32_t id, std::string_view status, std::string_view header,
                        const CExchangeSizes& sizes);
// Kinds 2 and 4: the bytes of one read, as they crossed the wire, in blocks of
// at most CAPTURE_DATA_SIZE bytes; sizes count the whole read, each block's
// event the content up to its end.
void EmitData(const EmitEvent& emit, uint32_t id, int32_t kind, std::string_view block, const CExchangeSizes& sizes);
// The exchange failed; reason (one line) travels as the extension's text.
void EmitFailed(const EmitEvent& emit, uint32_t id, std::string_view reason = {});
// The exchange is complete: an empty response block that says so, so the
// host can close its item now rather than when the id comes back.
void EmitExchangeEnd(const EmitEvent& emit, uint32_t id, const CExchangeSizes& sizes);

}  // namespace tapline
