// How a traffic source inside the library hands events to the host callback.
#pragma once

#include <cstdint>
#include <functional>

#include "capture/CaptureEvent.h"

namespace tapline {

// Returns the host callback's result (1 handled, 0 host gone).
using EmitEvent = std::function<int32_t(const CAPTURE_EVENT&)>;

}  // namespace tapline
