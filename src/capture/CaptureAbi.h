// The C ABI between the capture library and its host, the one header both
// compile against: the record, its extension, the constants and the types of
// the exports. The library's definitions and the host's dlsym casts are checked
// against these types. Layout is a contract: offsets, widths and the absence of
// padding are checked at compile time.
#pragma once

#include <stddef.h>
#include <stdint.h>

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
  // Since cbSize covers them (as the two below).
  const char* pTrailers;         // with CAPTURE_EX_EXCHANGE_END: the response's trailer fields, "name: value\r\n" each; null when none
  int64_t nTrailersLength;
  // Since cbSize covers them: kinds 2 and 4, the block when the host set the
  // option CAPTURE_OPTION_EXTENSION_DATA; the record's data area is then left
  // empty and a block may be larger than it. Null otherwise.
  const uint8_t* pData;
  int64_t nDataLength;
} CAPTURE_EVENT_EX;
// The extension's size before pTrailers: a library of that size gives
// neither trailers nor blocks.
#define CAPTURE_EVENT_EX_BASE_SIZE 80
enum {
  // The exchange is complete with this event: nothing more will come under
  // its id until a new request header. A marker of its own is a kind 4 event
  // with an empty block.
  CAPTURE_EX_EXCHANGE_END = 1,
};
// The option ("1") by which a host says it reads blocks from the extension's
// pData: each read of the proxy then goes out as one event, not as blocks of
// the record's size copied into it. Hosts that never set it get the record as
// before.
#define CAPTURE_OPTION_EXTENSION_DATA "extension-data"
// Extra export of libtapline: the extension of the record being delivered to
// the caller's thread, or null when event is not that record.
typedef const CAPTURE_EVENT_EX* (*PFN_GetCaptureEventEx)(const CAPTURE_EVENT* event);

// What GetCaptureStatus returns.
enum {
  CAPTURE_STATUS_RUNNING = 0,
  CAPTURE_STATUS_ENDED = 1,   // a replay has delivered every entry
  CAPTURE_STATUS_FAILED = -1, // the source could not start or stopped on an error
  CAPTURE_STATUS_IDLE = 2,    // not started or closed
};
// Extra exports of libtapline (see tapline/TaplineApi.h): the status and its
// message; the authority's certificate path; its public key pin.
typedef int32_t (*PFN_GetCaptureStatus)(char* message, int32_t size);
typedef int32_t (*PFN_PrepareAuthority)(char* certPath, int32_t size);
typedef int32_t (*PFN_GetAuthorityPin)(char* pin, int32_t size);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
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
static_assert(offsetof(CAPTURE_EVENT_EX, nFlags) + sizeof(uint32_t) <= CAPTURE_EVENT_EX_BASE_SIZE);
static_assert(offsetof(CAPTURE_EVENT_EX, pTrailers) == CAPTURE_EVENT_EX_BASE_SIZE);
#endif
