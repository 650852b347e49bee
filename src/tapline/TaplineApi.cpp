// The exported C entry points: options, start, stop and status of the one
// traffic source the library runs at a time (the proxy or a HAR replay).
#include "tapline/TaplineApi.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "tapline/CertAuthority.h"
#ifdef TAPLINE_HAVE_EBPF
#include "tapline/EbpfSource.h"
#endif
#include "tapline/EventExtension.h"
#include "tapline/ListenAddress.h"
#include "tapline/PcapSource.h"
#include "tapline/ProxyServer.h"

#if __has_include("tapline/HarReplay.h")
#include "tapline/HarReplay.h"
#define TAPLINE_HAVE_HAR_REPLAY 1
#endif

namespace tapline {
namespace {

class CStatus {
 public:
  // tls: the running proxy's interception, whose client failures the message counts.
  void Set(int32_t code, std::string message, std::shared_ptr<CTlsContexts> tls = nullptr) {
    std::lock_guard lock(m_mutex);
    m_nCode = code;
    m_strMessage = std::move(message);
    m_tls = std::move(tls);
  }
  int32_t Get(char* message, int32_t size) {
    std::lock_guard lock(m_mutex);
    std::string text = m_strMessage;
    if (uint64_t failed = m_tls ? m_tls->ClientFailures() : 0) {
      text += "; warning: " + std::to_string(failed) + " TLS handshakes with clients failed (do they trust the authority?)";
      text += m_tls->Refusals().StatusText();
    }
    if (uint64_t dropped = m_drops ? m_drops->load() : 0)
      text += "; warning: the kernel dropped " + std::to_string(dropped) + " packets (the capture fell behind)";
    if (uint64_t lost = m_lost ? m_lost->load() : 0)
      text += "; warning: the kernel dropped " + std::to_string(lost) +
              " TLS records (the capture fell behind; their exchanges failed as capture gaps)";
    if (uint64_t shed = m_shed ? m_shed->load() : 0)
      text += "; warning: " + std::to_string(shed) +
              " bytes waiting for lost segments were let go at the memory limit (their exchanges failed)";
    if (message && size > 0) {
      std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
      std::memcpy(message, text.data(), n);
      message[n] = 0;
    }
    return m_nCode;
  }
  // A passive capture's counts of packets the kernel dropped and of bytes let
  // go at its memory limit, told with every message.
  void WatchDrops(std::shared_ptr<const std::atomic<uint64_t>> drops, std::shared_ptr<const std::atomic<uint64_t>> shed) {
    std::lock_guard lock(m_mutex);
    m_drops = std::move(drops);
    m_shed = std::move(shed);
  }
  // The eBPF source's count of records the kernel could not queue.
  void WatchLost(std::shared_ptr<const std::atomic<uint64_t>> lost) {
    std::lock_guard lock(m_mutex);
    m_lost = std::move(lost);
  }

 private:
  std::mutex m_mutex;
  int32_t m_nCode = CAPTURE_STATUS_IDLE;
  std::string m_strMessage;
  std::shared_ptr<CTlsContexts> m_tls;
  std::shared_ptr<const std::atomic<uint64_t>> m_drops, m_shed, m_lost;
};

struct CRuntime {
  std::mutex lifecycle;  // Init/Close/options; never held while the host callback runs on our threads
  std::string listen = "127.0.0.1:8888";
  std::string replay;
  bool recordedPace = false;
  CProxySettings proxySettings;
  bool allowPrivateTargets = false;
  CStatus status;
  std::unique_ptr<CProxyServer> proxy;
  std::thread replayThread;
  std::atomic<bool> replayStop{false};
  CPcapSettings sniff;
  std::unique_ptr<CPcapSource> pcap;
  bool ebpf = false;
#ifdef TAPLINE_HAVE_EBPF
  std::unique_ptr<CEbpfSource> ebpfSource;
#endif
};

bool EbpfRunning([[maybe_unused]] CRuntime& rt) {
#ifdef TAPLINE_HAVE_EBPF
  return rt.ebpfSource != nullptr;
#else
  return false;
#endif
}

void StopEbpf([[maybe_unused]] CRuntime& rt) {
#ifdef TAPLINE_HAVE_EBPF
  if (rt.ebpfSource) rt.ebpfSource->Stop();
  rt.ebpfSource.reset();
#endif
}

CRuntime& Runtime() {
  static CRuntime runtime;
  return runtime;
}

int32_t Failed(CRuntime& rt, const std::string& message) {
  rt.status.Set(CAPTURE_STATUS_FAILED, message);
  return -1;
}

int32_t StartProxy(CRuntime& rt, EmitEvent emit) {
  asio::ip::tcp::endpoint endpoint;
  std::string error;
  if (!ParseListenAddress(rt.listen, endpoint, error)) return Failed(rt, error);
  CProxySettings settings = rt.proxySettings;
  // Reachable from other hosts: keep them off this machine's own services.
  settings.refusePrivateTargets = !endpoint.address().is_loopback() && !rt.allowPrivateTargets;
  std::shared_ptr<CTlsContexts> tls;
  if (settings.interceptTls && !(tls = CTlsContexts::Create(settings, error))) return Failed(rt, error);
  auto proxy = std::make_unique<CProxyServer>(std::move(emit), settings, tls);
  if (!proxy->Start(endpoint, error)) return Failed(rt, "cannot listen on " + rt.listen + ": " + error);
  std::string where = FormatEndpoint(proxy->Bound());
  if (!endpoint.address().is_loopback()) {
    std::fprintf(stderr, "tapline: warning: listening on %s opens the proxy to the network%s\n", where.c_str(),
                 settings.refusePrivateTargets ? "; targets on this machine or its link are refused" : "");
  }
  rt.proxy = std::move(proxy);
  rt.status.Set(CAPTURE_STATUS_RUNNING, "listening on " + where, tls);
  return 0;
}

int32_t StartReplay(CRuntime& rt, EmitEvent emit) {
#ifdef TAPLINE_HAVE_HAR_REPLAY
  rt.replayStop = false;
  rt.status.Set(CAPTURE_STATUS_RUNNING, "replaying " + rt.replay);
  rt.replayThread = std::thread([&rt, path = rt.replay, recorded = rt.recordedPace, emit = std::move(emit)] {
    CHarReplay replay(path, recorded, emit);
    std::string error;
    if (replay.Run(rt.replayStop, error)) rt.status.Set(CAPTURE_STATUS_ENDED, "replay of " + path + " ended");
    else rt.status.Set(CAPTURE_STATUS_FAILED, error);
  });
  return 0;
#else
  (void)emit;
  return Failed(rt, "HAR replay is not available in this build");
#endif
}

// A whole decimal number from low to high.
bool ParseNumber(std::string_view text, long low, long high, long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

// Passive capture from an interface or a capture file.
int32_t StartSniff(CRuntime& rt, EmitEvent emit) {
  if (!rt.replay.empty() || (!rt.sniff.interface.empty() && !rt.sniff.file.empty()))
    return Failed(rt, "replay, sniff and read-pcap exclude each other");
  auto source = std::make_unique<CPcapSource>(std::move(emit), [&rt](int32_t code, const std::string& message) {
    rt.status.Set(code, message);
  });
  std::string error;
  if (!source->Open(rt.sniff, error)) return Failed(rt, error);
  rt.status.Set(CAPTURE_STATUS_RUNNING, rt.sniff.file.empty()
                                            ? "capturing on " + rt.sniff.interface + " (" + rt.sniff.filter + ")"
                                            : "reading " + rt.sniff.file);
  rt.status.WatchDrops(source->Drops(), source->Shed());
  source->Start();
  rt.pcap = std::move(source);
  return 0;
}

// Every program's HTTPS through the TLS probes.
int32_t StartEbpf(CRuntime& rt, EmitEvent emit) {
  if (!rt.replay.empty() || !rt.sniff.interface.empty() || !rt.sniff.file.empty())
    return Failed(rt, "ebpf, replay, sniff and read-pcap exclude each other");
#ifdef TAPLINE_HAVE_EBPF
  auto source = std::make_unique<CEbpfSource>(std::move(emit), [&rt](int32_t code, const std::string& message) {
    rt.status.Set(code, message);
  });
  std::string error;
  if (!source->Open(error)) return Failed(rt, error);
  rt.status.Set(CAPTURE_STATUS_RUNNING, "capturing TLS of every program through " + source->Library());
  rt.status.WatchLost(source->Lost());
  source->Start();
  rt.ebpfSource = std::move(source);
  return 0;
#else
  (void)emit;
  return Failed(rt, std::string("this build has no eBPF capture (it was built without ") + TAPLINE_EBPF_MISSING + ")");
#endif
}

// The proxy's limits and exposure: 0, or -1 for an unknown name or a malformed value.
int32_t SetProxyOption(CRuntime& rt, std::string_view name, std::string_view value) {
  long number = 0;
  if (name == "header-timeout" && ParseNumber(value, 1, 24 * 3600, number)) {
    rt.proxySettings.headerTimeout = std::chrono::seconds(number);
  } else if (name == "max-connections" && ParseNumber(value, 1, 1000000, number)) {
    rt.proxySettings.maxConnections = static_cast<std::size_t>(number);
  } else if (name == "allow-private-targets" && (value == "0" || value == "1")) {
    rt.allowPrivateTargets = value == "1";
  } else if (name == "intercept-tls" && (value == "0" || value == "1")) {
    rt.proxySettings.interceptTls = value == "1";
  } else if (name == "upstream-insecure" && (value == "0" || value == "1")) {
    rt.proxySettings.upstreamInsecure = value == "1";
  } else if (name == "upstream-ca") {
    rt.proxySettings.upstreamCa = value;  // read when the proxy starts
  } else if (name == "no-intercept") {
    std::string error;
    if (!rt.proxySettings.noIntercept.Parse(value, error)) return Failed(rt, "no-intercept: " + error);
  } else {
    return -1;
  }
  return 0;
}

// Opens the authority of the "ca-dir" option (else the default folder) and
// copies what give tells of it to out (NUL-terminated, cut to size).
template <class Give>
int32_t WithAuthority(char* out, int32_t size, Give give) {
  auto& rt = Runtime();
  std::lock_guard lock(rt.lifecycle);
  const std::string& chosen = rt.proxySettings.caFolder;
  std::string error;
  auto authority = CCertAuthority::Open(chosen.empty() ? CCertAuthority::DefaultFolder() : chosen, error);
  if (!authority) return Failed(rt, error);
  const std::string text = give(*authority);
  if (out && size > 0) {
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
  }
  return 0;
}

}  // namespace
}  // namespace tapline

using tapline::Runtime;

int32_t InitHTTP(CAPTURE_CALLBACK callback, void* context) {
  auto& rt = Runtime();
  std::lock_guard lock(rt.lifecycle);
  if (rt.proxy || rt.replayThread.joinable() || rt.pcap || tapline::EbpfRunning(rt)) {
    rt.status.Set(CAPTURE_STATUS_FAILED, "capture is already running");
    return -1;
  }
  if (!callback) return tapline::Failed(rt, "no callback given");
  tapline::EmitEvent emit = [callback, context](const CAPTURE_EVENT& e) { return callback(nullptr, &e, context); };
  if (rt.ebpf) return tapline::StartEbpf(rt, std::move(emit));
  if (!rt.sniff.interface.empty() || !rt.sniff.file.empty()) return tapline::StartSniff(rt, std::move(emit));
  return rt.replay.empty() ? tapline::StartProxy(rt, std::move(emit)) : tapline::StartReplay(rt, std::move(emit));
}

int32_t CloseHTTP(void) {
  auto& rt = Runtime();
  std::lock_guard lock(rt.lifecycle);
  if (rt.proxy) {
    rt.proxy->Stop();
    rt.proxy.reset();
  }
  if (rt.replayThread.joinable()) {
    rt.replayStop = true;
    rt.replayThread.join();
  }
  if (rt.pcap) {
    rt.pcap->Stop();
    rt.pcap.reset();
  }
  tapline::StopEbpf(rt);
  rt.status.WatchDrops(nullptr, nullptr);
  rt.status.WatchLost(nullptr);
  rt.status.Set(CAPTURE_STATUS_IDLE, "");
  return 0;
}

int32_t SetCaptureOption(const char* name, const char* value) {
  if (!name || !value) return -1;
  auto& rt = Runtime();
  std::lock_guard lock(rt.lifecycle);
  std::string_view n = name, v = value;
  if (n == "listen") {
    rt.listen = v;  // kept even when malformed, so that InitHTTP fails instead of listening elsewhere
    asio::ip::tcp::endpoint endpoint;
    std::string error;
    return tapline::ParseListenAddress(v, endpoint, error) ? 0 : -1;
  }
  if (n == "replay") {
    rt.replay = v;
    return 0;
  }
  if (n == CAPTURE_OPTION_EXTENSION_DATA) {
    if (v != "0" && v != "1") return -1;
    tapline::SetHostReadsExtensionData(v == "1");
    return 0;
  }
  if (n == "pace") {
    if (v != "fast" && v != "recorded") return -1;
    rt.recordedPace = v == "recorded";
    return 0;
  }
  if (n == "ebpf") {
    if (v != "0" && v != "1" && !v.empty()) return -1;
    rt.ebpf = v == "1";
    return 0;
  }
  if (n == "ca-dir") {
    rt.proxySettings.caFolder = v;
    return 0;
  }
  if (n == "sniff" || n == "sniff-filter" || n == "read-pcap" || n == "sniff-held-limit") return tapline::SetSniffOption(rt.sniff, n, v);
  return tapline::SetProxyOption(rt, n, v);
}

int32_t GetCaptureStatus(char* message, int32_t size) { return Runtime().status.Get(message, size); }

int32_t PrepareAuthority(char* certPath, int32_t size) {
  return tapline::WithAuthority(certPath, size, [](const tapline::CCertAuthority& a) { return a.CertificatePath(); });
}

int32_t GetAuthorityPin(char* pin, int32_t size) {
  return tapline::WithAuthority(pin, size, [](const tapline::CCertAuthority& a) { return a.PublicKeyPin(); });
}

const CAPTURE_EVENT_EX* GetCaptureEventEx(const CAPTURE_EVENT* event) { return tapline::CurrentEventEx(event); }

// An export whose definition strays from its type in CaptureAbi.h fails here
// (a second signature makes the name an overload set, which has no single type).
static_assert(std::is_same_v<decltype(&InitHTTP), PFN_InitHTTP>);
static_assert(std::is_same_v<decltype(&CloseHTTP), PFN_CloseHTTP>);
static_assert(std::is_same_v<decltype(&SetCaptureOption), PFN_SetCaptureOption>);
static_assert(std::is_same_v<decltype(&GetCaptureStatus), PFN_GetCaptureStatus>);
static_assert(std::is_same_v<decltype(&PrepareAuthority), PFN_PrepareAuthority>);
static_assert(std::is_same_v<decltype(&GetAuthorityPin), PFN_GetAuthorityPin>);
static_assert(std::is_same_v<decltype(&GetCaptureEventEx), PFN_GetCaptureEventEx>);
