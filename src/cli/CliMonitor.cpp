#include "cli/CliMonitor.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "export/LogFiles.h"
#include "filters/FilterMatching.h"
#include "filters/FilterRules.h"
#include "highlight/HighlightEvaluation.h"
#include "highlight/HighlightRules.h"
#include "settings/QtSettingsStore.h"
#include "tapline/TaplineApi.h"

namespace wirelens {
namespace {

using Clock = std::chrono::steady_clock;
// After --count is reached, the last bodies still stream; stop once quiet this long.
constexpr auto kCountQuietTime = std::chrono::milliseconds(300);

void Complain(const std::string& message) { std::fprintf(stderr, "wirelens-cli: %s\n", message.c_str()); }

}  // namespace

CCliMonitor::CCliMonitor(CliOptions options, std::FILE* out)
    : m_options(std::move(options)),
      m_out(out),
      m_dispatcher(m_log, m_table, m_frame,
                   DispatcherRules{PassesFilters, ApplyHighlighting}) {}

int32_t CCliMonitor::Callback(void*, const CAPTURE_EVENT* event, void* context) {
  return static_cast<CCliMonitor*>(context)->m_handOver.Deliver(event);
}

int CCliMonitor::Run(const std::atomic<bool>& stopRequested) {
  std::string error;
  if (!LoadRules(error) || !StartCapture(error)) {
    Complain(error);
    return 2;
  }
  Loop(stopRequested);
  StopCapture();
  bool written = WriteFiles();
  if (!m_captureError.empty()) Complain(m_captureError);
  return written && m_captureError.empty() ? 0 : 1;
}

bool CCliMonitor::LoadRules(std::string& error) {
  if (!m_options.settings.empty() && !std::filesystem::exists(m_options.settings)) {
    error = "settings file " + m_options.settings + " does not exist";
    return false;
  }
  auto store = m_options.settings.empty() ? std::make_unique<CQtSettingsStore>()
                                          : std::make_unique<CQtSettingsStore>(m_options.settings);
  LoadFilterRules(*store);
  LoadHighlightingRules(*store);
  return true;
}

bool CCliMonitor::StartCapture(std::string& error) {
  if (!m_library.Load(error)) return false;
  if (!m_options.replay.empty()) {
    if (!std::filesystem::is_regular_file(m_options.replay)) {
      error = "cannot read the HAR file " + m_options.replay;
      return false;
    }
    if (!m_library.SetOption("replay", m_options.replay, error) ||
        !m_library.SetOption("pace", m_options.pace, error))
      return false;
  } else if (!m_options.listen.empty() && !m_library.SetOption("listen", m_options.listen, error)) {
    return false;
  }
  m_lastEvent = Clock::now();
  if (!m_library.Start(&CCliMonitor::Callback, this, error)) return false;
  std::string message;
  m_library.Status(&message);
  if (!message.empty() && !m_options.quiet) Complain(message);
  return true;
}

void CCliMonitor::Loop(const std::atomic<bool>& stopRequested) {
  const auto deadline = m_options.duration > 0
                            ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(m_options.duration))
                            : Clock::time_point::max();
  auto handler = [this](const CAPTURE_EVENT& e) { return HandleEvent(e); };
  while (!stopRequested.load()) {
    m_handOver.WaitForWork(100);
    m_handOver.Drain(handler);
    if (Clock::now() >= deadline || CountReached()) break;
    std::string message;
    int32_t status = m_library.Status(&message);
    if (status == CAPTURE_STATUS_ENDED || status == CAPTURE_STATUS_FAILED) {
      m_handOver.Drain(handler);  // a source that has ended delivers nothing more
      if (status == CAPTURE_STATUS_FAILED) m_captureError = message.empty() ? "capture failed" : message;
      break;
    }
  }
}

int32_t CCliMonitor::HandleEvent(const CAPTURE_EVENT& e) {
  m_lastEvent = Clock::now();
  CHTTPItem* before = m_log.FindOpenItem(e.nCaptureId);
  bool failsBefore = before && (e.nKind == CE_FAILED || (e.nKind == CE_REQUEST_HEADER && before->m_nState != ITEM_STATE_RESPONSE));
  int32_t result = m_dispatcher.OnCaptureEvent(e);
  if (failsBefore) PrintExchange(*before, "Failed");
  if (e.nKind == CE_RESPONSE_HEADER) {
    if (CHTTPItem* item = m_log.FindOpenItem(e.nCaptureId)) PrintExchange(*item, item->m_strStatus);
  }
  return result;
}

void CCliMonitor::PrintExchange(const CHTTPItem& item, std::string_view status) {
  ++m_answered;
  if (m_options.quiet) return;
  auto number = m_table.ReadNumberCell(item.m_hRow);
  std::fprintf(m_out, "%5d  %.*s  %.*s  %.*s  [%.*s %.*s]\n", number.value_or(0), int(status.size()), status.data(),
               int(item.m_strUrl.size()), item.m_strUrl.c_str(), int(item.m_strContentType.size()),
               item.m_strContentType.c_str(), int(item.m_strUser.size()), item.m_strUser.c_str(),
               int(item.m_strProgram.size()), item.m_strProgram.c_str());
  std::fflush(m_out);
}

bool CCliMonitor::CountReached() const {
  return m_options.count > 0 && m_answered >= m_options.count && Clock::now() - m_lastEvent >= kCountQuietTime;
}

void CCliMonitor::StopCapture() {
  // CloseHTTP waits for the library's threads, which may wait for us: keep
  // handling their events until it has returned, so nothing in flight is lost.
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    m_library.Stop();
    closed = true;
    m_handOver.Interrupt();
  });
  auto handler = [this](const CAPTURE_EVENT& e) { return HandleEvent(e); };
  while (!closed.load()) {
    m_handOver.WaitForWork(50);
    m_handOver.Drain(handler);
  }
  closer.join();
  m_handOver.Close();
}

bool CCliMonitor::WriteFiles() {
  bool ok = true;
  auto write = [&](const std::string& path, bool (*writer)(const std::string&, const CTrafficLog&)) {
    if (path.empty()) return;
    errno = 0;
    if (!writer(path, m_log)) {
      Complain("cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : std::string()));
      ok = false;
    }
  };
  write(m_options.saveSummary, WriteSummaryFile);
  write(m_options.saveAll, WriteAllFile);
  return ok;
}

}  // namespace wirelens
