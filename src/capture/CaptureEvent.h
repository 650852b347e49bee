// The binary record the capture library fills for every step of an exchange,
// and the C ABI between the library and its host. Layout is a contract:
// offsets, widths and the absence of padding are checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  CE_REQUEST_HEADER = 1,
  CE_REQUEST_DATA = 2,
  CE_RESPONSE_HEADER = 3,
  CE_RESPONSE_DATA = 4,
  CE_FAILED = 5,
};

enum {
  CAPTURE_USER_SIZE = 25,
  CAPTURE_PROGRAM_SIZE = 50,
  CAPTURE_URL_SIZE = 1024,
  CAPTURE_DATA_SIZE = 8193,
};

#pragma pack(push, 1)
typedef struct CAPTURE_EVENT {
  uint32_t nCaptureId;
  char szUser[CAPTURE_USER_SIZE];
  char szProgram[CAPTURE_PROGRAM_SIZE];
  char szUrlOrStatus[CAPTURE_URL_SIZE];
  uint8_t abData[CAPTURE_DATA_SIZE];
  int32_t nDataLength;
  int32_t nHeaderSize;
  int32_t nContentSize;
  int32_t nKind;
} CAPTURE_EVENT;
#pragma pack(pop)

// Window message number that carried the record on the original platform; kept
// as the id of the hand-over to the UI thread.
#define WM_CAPTURE_EVENT 2025

// Host callback: reserved (ignored), the event (may be null), the context given
// to InitHTTP. Returns 2 for a null event, 1 when handled, 0 when the host is gone.
typedef int32_t (*CAPTURE_CALLBACK)(void* reserved, const CAPTURE_EVENT* event, void* context);
typedef int32_t (*PFN_InitHTTP)(CAPTURE_CALLBACK callback, void* context);
typedef int32_t (*PFN_CloseHTTP)(void);
// Extra export of libtapline: one name/value option before InitHTTP. Returns 0 on success.
typedef int32_t (*PFN_SetCaptureOption)(const char* name, const char* value);

// What the fixed record cannot hold: a header over 8 KiB, a URL over 1023
// characters, sizes over 2 GiB, the recorded time of a replayed event. The
// library keeps one beside the record it delivers; the host asks for it with
// GetCaptureEventEx(event) while its callback runs, on the calling thread.
// It is valid as long as the record is. A host that never asks sees the
// record alone, cut to its areas as before.
typedef struct CAPTURE_EVENT_EX {
  uint32_t cbSize;               // sizeof(CAPTURE_EVENT_EX) of the library
  const CAPTURE_EVENT* pEvent;   // the record this belongs to
  const char* pText;             // kinds 1 and 3: the whole header text (not NUL-terminated)
  int64_t nTextLength;
  const char* pUrl;              // kind 1: the whole URL without scheme; kind 3: the whole status text
  int64_t nUrlLength;
  int64_t nHeaderSize;           // nHeaderSize and nContentSize without the 32-bit limit
  int64_t nContentSize;
  int64_t nElapsedMs;            // replay: recorded ms since the exchange began; -1 when live
  uint32_t nFlags;               // CAPTURE_EX_* below
} CAPTURE_EVENT_EX;
enum {
  // The exchange is complete with this event: nothing more will come under
  // its id until a new request header. A marker of its own is a kind 4 event
  // with an empty block.
  CAPTURE_EX_EXCHANGE_END = 1,
};
// Extra export of libtapline: the extension of the record being delivered to
// the caller's thread, or null when event is not that record.
typedef const CAPTURE_EVENT_EX* (*PFN_GetCaptureEventEx)(const CAPTURE_EVENT* event);

#ifdef __cplusplus
}
#endif

static_assert(offsetof(CAPTURE_EVENT, nCaptureId) == 0);
static_assert(offsetof(CAPTURE_EVENT, szUser) == 4);
static_assert(offsetof(CAPTURE_EVENT, szProgram) == 29);
static_assert(offsetof(CAPTURE_EVENT, szUrlOrStatus) == 79);
static_assert(offsetof(CAPTURE_EVENT, abData) == 1103);
static_assert(offsetof(CAPTURE_EVENT, nDataLength) == 9296);
static_assert(offsetof(CAPTURE_EVENT, nHeaderSize) == 9300);
static_assert(offsetof(CAPTURE_EVENT, nContentSize) == 9304);
static_assert(offsetof(CAPTURE_EVENT, nKind) == 9308);
static_assert(sizeof(CAPTURE_EVENT) == 9312);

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

// ex when it is e's extension (it names e and is at least as large as ours),
// else null: the one check of a record and extension pair on the host side.
const CAPTURE_EVENT_EX* ExtensionOf(const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX* ex);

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
