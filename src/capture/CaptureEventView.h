// What the host reads of one capture event, whether it comes as the library's
// record and extension or as a queued copy of them. Nothing is copied: the
// texts and the block point into the record, the extension or the copy, and
// are valid as long as those are.
#pragma once

#include <cstdint>
#include <string_view>

#include "capture/CaptureAbi.h"

namespace wirelens {

struct CCaptureEventView {
  uint32_t id = 0;
  int32_t kind = 0;
  std::string_view user, program;
  // Kind 1: the URL without scheme; kind 3: the status text. Whole when the
  // extension carried it, else as the record held it.
  std::string_view urlOrStatus;
  // Kinds 1 and 3: the header text (the extension's whole one, else the
  // record's); kind 5: the failure's reason, which only an extension carries.
  std::string_view text;
  // Kinds 2 and 4: the block.
  std::string_view data;
  // The record's 32-bit sizes as it carried them (clamped or wrapped past 2 GiB).
  int32_t recordHeaderSize = 0, recordContentSize = 0;
  // An extension came with the record; the fields below are its own.
  bool extended = false;
  int64_t headerSize = 0, contentSize = 0;
  int64_t elapsedMs = -1;  // a replay's recorded ms since the exchange began
  uint32_t flags = 0;      // CAPTURE_EX_*
  // With the end event: the response's trailer fields, "name: value" CR LF each.
  std::string_view trailers;

  // e with ex when ex is e's extension (ExtensionOf), else e alone.
  static CCaptureEventView Of(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex);
  bool EndsExchange() const { return extended && (flags & CAPTURE_EX_EXCHANGE_END); }
};

}  // namespace wirelens
