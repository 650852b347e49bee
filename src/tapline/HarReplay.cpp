#include "tapline/HarReplay.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>

#include <cmath>
#include <cstdio>
#include <istream>
#include <thread>
#include <utility>
#include <vector>

#include "tapline/ExchangeEmitter.h"
#include "tapline/ExchangeQueue.h"
#include "tapline/HarPacer.h"
#include "tapline/HarReader.h"

namespace tapline {
namespace {

// How far the reading thread may run ahead of delivery.
constexpr std::size_t kQueuedExchanges = 64;
constexpr std::size_t kQueuedBytes = 16u << 20;

}  // namespace

CHarReplay::CHarReplay(std::string path, bool recordedPace, EmitEvent emit)
    : m_path(std::move(path)), m_recordedPace(recordedPace), m_emit(std::move(emit)),
      m_warn([](const std::string& warning) { std::fprintf(stderr, "tapline: warning: %s\n", warning.c_str()); }) {}

CHarReplay::~CHarReplay() = default;

bool CHarReplay::Run(const std::atomic<bool>& stop, std::string& error) {
  // Opened close-on-exec (an ifstream is not), read through a 1 MiB buffer.
  const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = m_path + ": cannot be opened";
    return false;
  }
  __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in | std::ios::binary, 1 << 20);
  std::istream in(&file);
  const std::string creator = FindHarCreatorName(in);
  in.clear();
  in.seekg(0);

  // A reading thread parses and rebuilds entries while this one delivers.
  CExchangeQueue queue(kQueuedExchanges, kQueuedBytes);
  std::string readError;
  bool readOk = true;
  std::thread reader([&] {
    CHarWireForm wire;
    std::string entryError;
    auto rebuild = [&](HarEntry&& entry, std::size_t index) {
      HarExchange exchange;
      std::string why;
      const HarBuild built = wire.Build(std::move(entry), creator, exchange, why);
      const std::string where = m_path + ": entry " + std::to_string(index);
      if (built == HarBuild::Failed) {
        entryError = where + ": " + why;
        return false;
      }
      // One warning per entry that was mended or skipped, naming it.
      const std::string named = where + (entry.url ? " (" + UrlForMessage(*entry.url) + "): " : ": ");
      if (built == HarBuild::Skipped) {
        m_warn(named + why + "; entry skipped");
        return true;
      }
      if (!why.empty()) m_warn(named + why);
      return queue.Push(std::move(exchange), static_cast<uint32_t>(index));
    };
    readOk = ReadHarEntries(in, m_path, rebuild, readError);
    if (!entryError.empty()) {
      readError = std::move(entryError);
      readOk = false;
    }
    queue.Close();
  });

  CHarClock clock;
  CHarPacer pacer(m_recordedPace, stop, clock);
  bool delivering = true;
  while (auto next = queue.Pop()) {
    if (stop.load(std::memory_order_relaxed) || !Deliver(next->first, next->second, pacer)) {
      delivering = false;
      break;
    }
  }
  queue.Cancel();
  reader.join();
  // Stopped or the host gone: not an error of the file.
  if (!delivering) return true;
  if (!readOk) error = std::move(readError);
  return readOk;
}

// Blocks of at most one record each, spread evenly over [from, to].
bool CHarReplay::EmitBody(CExchangeEmitter& out, std::string_view body, int32_t kind, double from, double to,
                          CHarPacer& pacer, bool ends) {
  return out.Data(kind, body, 0, ends, [&](std::size_t block, std::size_t blocks) {
    const double at = from + (to - from) * static_cast<double>(block) / static_cast<double>(blocks);
    out.SetElapsed(std::llround(at));
    return pacer.WaitUntil(at);
  });
}

bool CHarReplay::WaitUntil(CExchangeEmitter& out, CHarPacer& pacer, double atMs) {
  out.SetElapsed(std::llround(atMs));
  return pacer.WaitUntil(atMs);
}

bool CHarReplay::Deliver(const HarExchange& x, uint32_t id, CHarPacer& pacer) {
  const HarSchedule& at = x.schedule;
  // The stored blocks are the rebuilt bytes; the sizes shown are the recorded ones.
  CExchangeEmitter out(m_emit, id);
  out.ShowSizes(false, x.requestSizes.header, x.requestSizes.content, x.requestBody.size());
  out.ShowSizes(true, x.responseSizes.header, x.responseSizes.content, x.responseBody.size());
  pacer.StartEntry(at.startedMs);
  if (!WaitUntil(out, pacer, 0) || !out.RequestHeader(x.user, x.program, x.url, x.requestHeader) ||
      (!x.requestBody.empty() &&
       !EmitBody(out, x.requestBody, CE_REQUEST_DATA, at.requestDataAt, at.requestDataAt, pacer, false)))
    return false;

  if (!WaitUntil(out, pacer, at.responseHeaderAt)) return false;
  if (!x.responded) return out.Fail(x.failReason);
  if (!out.ResponseHeader(x.status, x.responseHeader)) return false;
  // A response cut short ends with its failure, as the proxy reported it.
  const bool failed = !x.failReason.empty();
  // Trailers travel on an end event of their own, after the body.
  const bool bodyEnds = !failed && x.trailers.empty();
  if (!x.responseBody.empty() &&
      !EmitBody(out, x.responseBody, CE_RESPONSE_DATA, at.responseHeaderAt, at.responseEndAt, pacer, bodyEnds))
    return false;
  if (failed) return WaitUntil(out, pacer, at.responseEndAt) && out.Fail(x.failReason);
  if (bodyEnds && !x.responseBody.empty()) return true;
  // No body, or trailers: an empty block ends the exchange at its recorded
  // end, as the proxy does, so the item shows the entry's whole time.
  return WaitUntil(out, pacer, at.responseEndAt) && out.End(x.trailers);
}

}  // namespace tapline
