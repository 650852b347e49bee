// A minimal host of libtapline for benchmarks: loads the library, starts the
// proxy, counts events in a callback that returns at once, and stops on
// SIGTERM or SIGINT. Shows the capture library's own cost, without any UI.
//   tapline_host LIBRARY [HOST:PORT]
#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <cstdio>

#include "capture/CaptureEvent.h"
#include "tapline/TaplineApi.h"

namespace {

std::atomic<unsigned long> g_events{0}, g_exchanges{0};

int32_t CountEvent(void*, const CAPTURE_EVENT* e, void*) {
  if (!e) return 2;
  g_events.fetch_add(1, std::memory_order_relaxed);
  if (e->nKind == CE_REQUEST_HEADER) g_exchanges.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

template <typename F>
F Symbol(void* lib, const char* name) {
  return reinterpret_cast<F>(dlsym(lib, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LIBRARY [HOST:PORT]\n", argv[0]);
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "tapline_host: %s\n", dlerror());
    return 1;
  }
  auto setOption = Symbol<PFN_SetCaptureOption>(lib, "SetCaptureOption");
  auto init = Symbol<PFN_InitHTTP>(lib, "InitHTTP");
  auto close = Symbol<PFN_CloseHTTP>(lib, "CloseHTTP");
  auto status = Symbol<PFN_GetCaptureStatus>(lib, "GetCaptureStatus");
  if (!setOption || !init || !close || !status) {
    std::fprintf(stderr, "tapline_host: %s lacks the capture exports\n", argv[1]);
    return 1;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before InitHTTP, so library threads inherit the mask

  if (argc > 2) setOption("listen", argv[2]);
  char message[512];
  if (init(&CountEvent, nullptr) != 0) {
    status(message, sizeof message);
    std::fprintf(stderr, "tapline_host: %s\n", message);
    return 1;
  }
  status(message, sizeof message);
  std::fprintf(stderr, "tapline_host: %s\n", message);
  int signal = 0;
  sigwait(&stop, &signal);
  close();
  std::fprintf(stderr, "tapline_host: %lu exchanges, %lu events\n", g_exchanges.load(), g_events.load());
  return 0;
}
