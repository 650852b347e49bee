// A 32-bit millisecond tick from a monotonic clock; wraps like the platform's
// tick counter. Tests may replace the source.
#pragma once

#include <cstdint>

namespace wirelens {

using TickSource = uint32_t (*)();
uint32_t GetTickCount();
// Pass nullptr to go back to the monotonic clock.
void SetTickSource(TickSource source);

}  // namespace wirelens
