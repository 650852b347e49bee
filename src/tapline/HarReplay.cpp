#include "tapline/HarReplay.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "tapline/EventExtension.h"
#include "tapline/ExchangeQueue.h"
#include "tapline/HarPacer.h"
#include "tapline/HarReader.h"

namespace tapline {
namespace {

// How far the reading thread may run ahead of delivery.
constexpr std::size_t kQueuedExchanges = 64;
constexpr std::size_t kQueuedBytes = 16u << 20;

int32_t ClampToRecord(int64_t n) {
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, std::numeric_limits<int32_t>::max()));
}

// The content size shown once `done` of the rebuilt body's `total` bytes have
// gone: it grows with the blocks and ends at the shown (recorded) size.
int64_t ContentSoFar(int64_t shown, std::size_t done, std::size_t total) {
  if (done >= total) return shown;
  return static_cast<int64_t>(static_cast<unsigned __int128>(shown) * done / total);
}

}  // namespace

CHarReplay::CHarReplay(std::string path, bool recordedPace, EmitEvent emit)
    : m_path(std::move(path)), m_recordedPace(recordedPace), m_emit(std::move(emit)),
      m_warn([](const std::string& warning) { std::fprintf(stderr, "tapline: warning: %s\n", warning.c_str()); }),
      m_event(std::make_unique<CAPTURE_EVENT>()) {
  wirelens::ClearEvent(*m_event);
}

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

bool CHarReplay::Emit(std::string_view text, std::string_view url, const HarSizes& sizes, int64_t content,
                      double atMs, uint32_t flags) {
  CAPTURE_EVENT& e = *m_event;
  e.nHeaderSize = ClampToRecord(sizes.header);
  e.nContentSize = ClampToRecord(content);
  const CAPTURE_EVENT_EX ex = MakeEventEx(e, text, url, sizes.header, content, std::llround(atMs), flags);
  if (EmitExtended(m_emit, e, ex) == 0) m_hostGone = true;
  return !m_hostGone;
}

bool CHarReplay::EmitHeader(int32_t kind, std::string_view header, std::string_view urlOrStatus,
                            const HarSizes& sizes, std::size_t bodyBytes, double atMs) {
  CAPTURE_EVENT& e = *m_event;
  e.nKind = kind;
  wirelens::SetEventText(e.szUrlOrStatus, sizeof e.szUrlOrStatus, urlOrStatus);
  wirelens::SetEventHeader(e, header);
  return Emit(header, urlOrStatus, sizes, ContentSoFar(sizes.content, 0, bodyBytes), atMs);
}

// Blocks of at most one record each, spread evenly over [from, to].
bool CHarReplay::EmitBlocks(std::string_view body, int32_t kind, const HarSizes& sizes, double from, double to,
                            CHarPacer& pacer, bool ends) {
  CAPTURE_EVENT& e = *m_event;
  e.nKind = kind;
  std::size_t count = (body.size() + CAPTURE_DATA_SIZE - 1) / CAPTURE_DATA_SIZE;
  std::size_t done = 0;
  for (std::size_t i = 1; done < body.size(); ++i) {
    double at = from + (to - from) * static_cast<double>(i) / static_cast<double>(count);
    if (!pacer.WaitUntil(at)) return false;
    done += wirelens::SetEventBlock(e, body.substr(done));
    const bool last = ends && kind == CE_RESPONSE_DATA && done == body.size();
    if (!Emit({}, {}, sizes, ContentSoFar(sizes.content, done, body.size()), at, last ? CAPTURE_EX_EXCHANGE_END : 0))
      return false;
  }
  return true;
}

bool CHarReplay::Deliver(const HarExchange& x, uint32_t id, CHarPacer& pacer) {
  CAPTURE_EVENT& e = *m_event;
  const HarSchedule& at = x.schedule;
  pacer.StartEntry(at.startedMs);
  if (!pacer.WaitUntil(0)) return false;
  e.nCaptureId = id;
  wirelens::SetEventText(e.szUser, sizeof e.szUser, x.user);
  wirelens::SetEventText(e.szProgram, sizeof e.szProgram, x.program);
  if (!EmitHeader(CE_REQUEST_HEADER, x.requestHeader, x.url, x.requestSizes, x.requestBody.size(), 0) ||
      !EmitBlocks(x.requestBody, CE_REQUEST_DATA, x.requestSizes, at.requestDataAt, at.requestDataAt, pacer))
    return false;

  if (!pacer.WaitUntil(at.responseHeaderAt)) return false;
  if (!x.responded) return EmitFailed(x.failReason, at.responseHeaderAt);
  if (!EmitHeader(CE_RESPONSE_HEADER, x.responseHeader, x.status, x.responseSizes, x.responseBody.size(),
                  at.responseHeaderAt))
    return false;
  // A response cut short ends with its failure, as the proxy reported it.
  const bool failed = !x.failReason.empty();
  if (!x.responseBody.empty() && !EmitBlocks(x.responseBody, CE_RESPONSE_DATA, x.responseSizes, at.responseHeaderAt,
                                             at.responseEndAt, pacer, !failed))
    return false;
  if (failed) return pacer.WaitUntil(at.responseEndAt) && EmitFailed(x.failReason, at.responseEndAt);
  if (!x.responseBody.empty()) return true;
  // No body: an empty block ends the exchange at its recorded end, as the
  // proxy does, so the item shows the entry's whole time.
  if (!pacer.WaitUntil(at.responseEndAt)) return false;
  e.nKind = CE_RESPONSE_DATA;
  wirelens::SetEventBlock(e, {});
  return Emit({}, {}, x.responseSizes, ContentSoFar(x.responseSizes.content, 0, 0), at.responseEndAt,
              CAPTURE_EX_EXCHANGE_END);
}

bool CHarReplay::EmitFailed(std::string_view reason, double atMs) {
  CAPTURE_EVENT& e = *m_event;
  e.nKind = CE_FAILED;
  e.nDataLength = 0;
  return Emit(reason, {}, HarSizes{}, 0, atMs);
}

}  // namespace tapline
