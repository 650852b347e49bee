// The extension of the record being delivered: producers emit through
// EmitExtended, and the exported GetCaptureEventEx answers for that record
// while the host's callback runs on the emitting thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "tapline/EventEmitter.h"

namespace tapline {

// An extension for e with the given whole texts and 64-bit sizes.
CAPTURE_EVENT_EX MakeEventEx(const CAPTURE_EVENT& e, std::string_view text, std::string_view url, int64_t headerSize,
                             int64_t contentSize, int64_t elapsedMs = -1, uint32_t flags = 0,
                             std::string_view trailers = {});
// Calls emit(e) with ex published for e on this thread; returns emit's result.
int32_t EmitExtended(const EmitEvent& emit, const CAPTURE_EVENT& e, const CAPTURE_EVENT_EX& ex);
// The extension published for event on this thread, or null.
const CAPTURE_EVENT_EX* CurrentEventEx(const CAPTURE_EVENT* event);
// The host said (CAPTURE_OPTION_EXTENSION_DATA) that it reads blocks from the
// extension's pData; set before the source starts.
void SetHostReadsExtensionData(bool reads);
bool HostReadsExtensionData();

}  // namespace tapline
