/*
 * Returns the installed tick source's value when one is set, else steady-clock milliseconds cut to
 * 32 bits, which wrap about every 49.7 days.
 */
#include "capture/Tick.h"

#include <chrono>

namespace wirelens {
namespace {
TickSource g_tickSource = nullptr;
}

uint32_t GetTickCount() {
  if (g_tickSource) return g_tickSource();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

void SetTickSource(TickSource source) { g_tickSource = source; }

}  // namespace wirelens
