#include "tapline/HarReplay.h"

#include <fstream>
#include <thread>
#include <utility>
#include <vector>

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
      m_event(std::make_unique<CAPTURE_EVENT>()) {
  wirelens::ClearEvent(*m_event);
}

CHarReplay::~CHarReplay() = default;

bool CHarReplay::Run(const std::atomic<bool>& stop, std::string& error) {
  auto in = std::make_unique<std::ifstream>();
  std::vector<char> buffer(1 << 20);
  in->rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  in->open(m_path, std::ios::binary);
  if (!*in) {
    error = m_path + ": cannot be opened";
    return false;
  }
  const std::string creator = FindHarCreatorName(*in);
  in->clear();
  in->seekg(0);

  // A reading thread parses and rebuilds entries while this one delivers.
  CExchangeQueue queue(kQueuedExchanges, kQueuedBytes);
  std::string readError;
  bool readOk = true;
  std::thread reader([&] {
    CHarWireForm wire;
    std::string entryError;
    auto rebuild = [&](HarEntry&& entry, std::size_t index) {
      HarExchange exchange;
      if (!wire.Build(std::move(entry), creator, exchange, entryError)) {
        entryError = m_path + ": entry " + std::to_string(index) + ": " + entryError;
        return false;
      }
      return queue.Push(std::move(exchange), static_cast<uint32_t>(index));
    };
    readOk = ReadHarEntries(*in, m_path, rebuild, readError);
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

bool CHarReplay::Emit() {
  if (m_emit(*m_event) == 0) m_hostGone = true;
  return !m_hostGone;
}

// Blocks of at most one record each, spread evenly over [from, to].
bool CHarReplay::EmitBlocks(const std::string& body, int32_t kind, double from, double to, CHarPacer& pacer) {
  CAPTURE_EVENT& e = *m_event;
  e.nKind = kind;
  std::size_t count = (body.size() + CAPTURE_DATA_SIZE - 1) / CAPTURE_DATA_SIZE;
  std::string_view rest = body;
  for (std::size_t i = 1; !rest.empty(); ++i) {
    if (!pacer.WaitUntil(from + (to - from) * static_cast<double>(i) / static_cast<double>(count))) return false;
    std::size_t n = wirelens::SetEventBlock(e, rest);
    rest.remove_prefix(n);
    e.nContentSize += static_cast<int32_t>(n);
    if (!Emit()) return false;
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
  wirelens::SetEventText(e.szUrlOrStatus, sizeof e.szUrlOrStatus, x.url);
  wirelens::SetEventHeader(e, x.requestHeader);
  e.nHeaderSize = static_cast<int32_t>(x.requestHeader.size());
  e.nContentSize = 0;
  e.nKind = CE_REQUEST_HEADER;
  if (!Emit() || !EmitBlocks(x.requestBody, CE_REQUEST_DATA, at.requestDataAt, at.requestDataAt, pacer))
    return false;

  if (!pacer.WaitUntil(at.responseHeaderAt)) return false;
  if (!x.responded) {
    e.nKind = CE_FAILED;
    e.nDataLength = 0;
    return Emit();
  }
  wirelens::SetEventText(e.szUrlOrStatus, sizeof e.szUrlOrStatus, x.status);
  wirelens::SetEventHeader(e, x.responseHeader);
  e.nHeaderSize = static_cast<int32_t>(x.responseHeader.size());
  e.nContentSize = 0;
  e.nKind = CE_RESPONSE_HEADER;
  return Emit() && EmitBlocks(x.responseBody, CE_RESPONSE_DATA, at.responseHeaderAt, at.responseEndAt, pacer);
}

}  // namespace tapline
