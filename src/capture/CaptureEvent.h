// Helpers that read and fill the capture record (capture/CaptureAbi.h) for
// hosts, tests and the library's producers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "capture/CaptureAbi.h"

namespace wirelens {

// Bounded reads of the record: a text without NUL inside its area ends at the
// area's end; a data length outside 0..CAPTURE_DATA_SIZE is clamped into it.
std::string_view BoundedText(const char* area, std::size_t width);
inline std::string_view EventUser(const CAPTURE_EVENT& e) { return BoundedText(e.szUser, sizeof e.szUser); }
inline std::string_view EventProgram(const CAPTURE_EVENT& e) { return BoundedText(e.szProgram, sizeof e.szProgram); }
inline std::string_view EventUrlOrStatus(const CAPTURE_EVENT& e) { return BoundedText(e.szUrlOrStatus, sizeof e.szUrlOrStatus); }
// Kinds 1 and 3: the header text up to its NUL, never past abData.
inline std::string_view EventHeaderText(const CAPTURE_EVENT& e) {
  return BoundedText(reinterpret_cast<const char*>(e.abData), sizeof e.abData);
}
std::size_t EventDataLength(const CAPTURE_EVENT& e);
// Kinds 2 and 4: the block, EventDataLength bytes.
inline std::string_view EventBlock(const CAPTURE_EVENT& e) {
  return {reinterpret_cast<const char*>(e.abData), EventDataLength(e)};
}

// ex when it is e's extension (it names e and has at least the fields that
// came before pData), else null: the one check of a record and extension pair
// on the host side.
const CAPTURE_EVENT_EX* ExtensionOf(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex);
// The response's trailer fields the exchange's end event carries; empty when
// there are none or the library's extension ends before them.
std::string_view EventTrailers(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex);

// The header text of kinds 1 and 3, the URL (kind 1) or status (kind 3) text,
// and the sizes: from the extension when there is one for this record, else
// from the record.
std::string_view EventHeaderText(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex);
std::string_view EventUrlOrStatus(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex);

// Fills an event for producers (the capture library, tests, benchmarks).
// Texts longer than their area are cut so that a NUL always fits, and never
// inside a UTF-8 character.
void ClearEvent(CAPTURE_EVENT& e);
void SetEventText(char* area, std::size_t width, std::string_view text);
// Header text into abData with its NUL; nDataLength becomes the stored length.
// A header that does not fit is cut after its last whole line that does, and
// still ends with the blank line, so readers see where it ends.
void SetEventHeader(CAPTURE_EVENT& e, std::string_view header);
// A block into abData (at most CAPTURE_DATA_SIZE bytes); returns the bytes taken.
std::size_t SetEventBlock(CAPTURE_EVENT& e, std::string_view block);

}  // namespace wirelens
