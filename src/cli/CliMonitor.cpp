#include "cli/CliMonitor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/Tick.h"
#include "cli/ExchangeLine.h"
#include "cli/RuleListing.h"
#include "export/HarWriter.h"
#include "export/ReplacingFile.h"
#include "export/TextEscaping.h"
#include "export/WorkbookExport.h"
#include "filters/FilterMatching.h"
#include "filters/FilterRules.h"
#include "highlight/HighlightEvaluation.h"
#include "highlight/HighlightRules.h"
#include "settings/QtSettingsStore.h"
#include "capture/CaptureAbi.h"

namespace wirelens {
namespace {

using Clock = std::chrono::steady_clock;
// After --count is reached, the last bodies still stream; stop once quiet this long.
constexpr auto kCountQuietTime = std::chrono::milliseconds(300);

// A passive capture that falls behind says so while it runs, at most this often.
constexpr auto kTellDropsEvery = std::chrono::seconds(5);
// How often the loop looks at the capture's status, however busy it is.
constexpr int kStatusEveryMs = 100;
constexpr auto kBatchGathering = std::chrono::microseconds(500);

// A reader that stops must not stall the exit for long either.
constexpr auto kPrintingPatience = std::chrono::seconds(2);

// Messages may quote a peer's text or a path: nothing in them may drive the terminal.
void Complain(const std::string& message) {
  std::fprintf(stderr, "wirelens-cli: %s\n", EscapeForTerminal(message).c_str());
}

std::string Items(std::size_t n) { return std::to_string(n) + (n == 1 ? " item" : " items"); }

}  // namespace

CCliMonitor::CCliMonitor(CliOptions options, std::FILE* out)
    : m_options(std::move(options)),
      m_out(out),
      m_dispatcher(m_log, m_table, *this, DispatcherRules{PassesFilters, ApplyHighlighting}),
      m_logStream(Complain),
      m_printer(::fileno(out)) {}

// A library thread queues a copy of its event and goes on: the events are
// handled on the monitor's own thread, so the threads of the proxy do not
// take turns at a lock for them.
int32_t CCliMonitor::Callback(void*, const CAPTURE_EVENT* event, void* context) {
  return static_cast<CCliMonitor*>(context)->m_handOver.Deliver(event, CCaptureLibrary::EventEx(event));
}

void CCliMonitor::Wake() { m_handOver.Interrupt(); }

std::size_t CCliMonitor::DrainEvents(Clock::time_point deadline) {
  return m_handOver.Drain([this](const CCaptureEventView& e) { HandleEvent(e); }, deadline);
}

int CCliMonitor::Run(const std::atomic<bool>& stopRequested) {
  std::string error;
  if (!LoadRules(error)) {
    Complain(error);
    return 2;
  }
  if (m_options.listRules) {
    std::fputs(ListRules().c_str(), m_out);
    return std::fflush(m_out) == 0 ? 0 : 1;
  }
  if (!OpenLogs(error) || !StartCapture(error)) {
    Complain(error);
    return 2;
  }
  Loop(stopRequested);
  StopCapture();
  bool written = FinishLogs();
  written = ExportWorkbook() && written;
  FinishPrinting();
  if (!m_captureError.empty()) Complain(m_captureError);
  return m_launch.ExitCode(written && m_captureError.empty() ? 0 : 1);
}

bool CCliMonitor::LoadRules(std::string& error) {
  if (!m_options.settings.empty()) {
    // A file we may not read would load as no rules at all: say so instead.
    std::error_code ec;
    const bool exists = std::filesystem::exists(m_options.settings, ec);
    if (ec || !exists || !std::ifstream(m_options.settings)) {
      error = "cannot read settings file " + m_options.settings + ": " +
              (ec ? ec.message() : exists ? std::string("permission denied") : std::string("it does not exist"));
      return false;
    }
  }
  CQtSettingsStore store(m_options.settings);
  LoadFilterRules(store);
  LoadHighlightingRules(store);
  // A value misread is a rule other than the one written: refuse to run on it.
  if (store.Errors().empty()) return true;
  error = "cannot use the rules in " + (m_options.settings.empty() ? std::string("the user's settings") : m_options.settings);
  for (const std::string& problem : store.Errors()) error += (&problem == &store.Errors().front() ? ": " : "; ") + problem;
  return false;
}

bool CCliMonitor::OpenLogs(std::string& error) {
  // The HAR file is written at exit: a folder it cannot be written in is told now.
  CReplacingFile probe;
  if (!m_options.saveHar.empty() && !probe.Open(m_options.saveHar)) {
    error = "cannot write " + m_options.saveHar + ": " + std::strerror(errno);
    return false;
  }
  // The workbook is written at exit: a folder it cannot be written in is told now.
  if (!m_options.exportXlsx.empty()) {
    CXlsxWorkbook probe;
    if (!probe.Open(m_options.exportXlsx)) {
      error = "cannot write " + m_options.exportXlsx + ": " + probe.Error();
      return false;
    }
  }
  return m_logStream.Open(m_options.saveSummary, m_options.saveAll, error);
}

bool CCliMonitor::StartCapture(std::string& error) {
  m_log.m_store.SetBudget(MemoryBudgetBytes(m_options));
  // Once: content beyond the budget could not be kept.
  m_log.m_store.SetErrorHandler(Complain);
  if (!m_library.Load(error) || !ConfigureCapture(m_library, m_options, error)) return false;
  m_lastEvent = Clock::now();
  if (!m_library.Start(&CCliMonitor::Callback, this, error)) return false;
  std::string message;
  m_library.Status(&message);
  if (!message.empty() && !m_options.quiet) Complain(message);
  return !m_options.launchGiven || m_launch.Start(m_library, m_options, message, Complain, error);
}

void CCliMonitor::Loop(const std::atomic<bool>& stopRequested) {
  const auto deadline = m_options.duration > 0
                            ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(m_options.duration))
                            : Clock::time_point::max();
  auto nextStatus = Clock::now();
  while (!stopRequested.load()) {
    // While events stream, a short nap lets a batch gather: a wake-up per
    // batch, not per event. Idle, the first event wakes the loop.
    if (DrainEvents(Clock::now() + std::chrono::milliseconds(kStatusEveryMs)) > 0)
      std::this_thread::sleep_for(kBatchGathering);
    else
      m_handOver.WaitForWork(kStatusEveryMs);
    if (CountReached() || m_launch.Finished(m_lastEvent)) break;
    const auto now = Clock::now();
    if (now >= deadline) break;
    if (now < nextStatus) continue;  // under load a drain returns often
    nextStatus = now + std::chrono::milliseconds(kStatusEveryMs);
    std::string message;
    int32_t status = m_library.Status(&message);
    if (status == CAPTURE_STATUS_ENDED || status == CAPTURE_STATUS_FAILED) {
      if (status == CAPTURE_STATUS_FAILED) m_captureError = message.empty() ? "capture failed" : message;
      break;
    }
    TellDrops(message);
    TellRefusals(message);
  }
}

// The status counts the packets the kernel dropped; the exchanges they
// carried failed or are missing, which the user should hear of at once.
void CCliMonitor::TellDrops(const std::string& status) {
  if (m_options.quiet || status == m_toldDrops || status.find("the kernel dropped") == std::string::npos) return;
  if (!m_toldDrops.empty() && Clock::now() - m_toldDropsAt < kTellDropsEvery) return;
  m_toldDrops = status;
  m_toldDropsAt = Clock::now();
  Complain(status);
}

// Clients that refused the interception certificate make no exchange: without
// these lines the user would see nothing at all.
void CCliMonitor::TellRefusals(const std::string& status) {
  if (m_options.quiet) return;
  for (const std::string& line : m_refusals.Take(status, GetTickCount())) Complain(line);
}

void CCliMonitor::HandleEvent(const CCaptureEventView& e) {
  m_lastEvent = Clock::now();
  m_dispatcher.OnCaptureEvent(e);
}

void CCliMonitor::OnItemResponded(const CHTTPItem& item) { PrintExchange(item, item.m_strStatus); }

// The line shows the item's reason (ExchangeLine), not this one.
void CCliMonitor::OnItemFailed(const CHTTPItem& item, std::string_view) { PrintExchange(item, "Failed"); }

void CCliMonitor::OnItemClosed(const CHTTPItem&) { m_logStream.AddClosedItems(m_log); }

void CCliMonitor::PrintExchange(const CHTTPItem& item, std::string_view status) {
  ++m_answered;
  if (m_options.quiet) return;
  m_printer.Print(ExchangeLine(m_table.ReadNumberCell(item.m_hRow).value_or(0), status, item));
}

bool CCliMonitor::CountReached() const {
  return m_options.count > 0 && m_answered >= m_options.count && Clock::now() - m_lastEvent >= kCountQuietTime;
}

void CCliMonitor::StopCapture() {
  // Closed first, callbacks never wait for this thread, so CloseHTTP can
  // wait for the library's threads; the events queued are still handled.
  m_handOver.Close();
  std::string status;  // the last refusals, before stopping clears them
  m_library.Status(&status);
  TellRefusals(status);
  m_library.Stop();
  DrainEvents(Clock::time_point::max());
}

bool CCliMonitor::FinishLogs() {
  // Capture has stopped: the items still open are complete as they stand.
  m_logStream.AddRemainingItems(m_log);
  const bool logs = m_logStream.Finish();
  return SaveHar() && logs;
}

bool CCliMonitor::SaveHar() {
  if (m_options.saveHar.empty()) return true;
  HarGaps gaps;
  if (!WriteHarFile(m_options.saveHar, m_log, {}, &gaps)) {
    Complain("cannot write " + m_options.saveHar + ": " + std::strerror(errno));
    return false;
  }
  // As --save-all: a file that lacks content is no success.
  if (gaps.notKept > 0)
    Complain(m_options.saveHar + ": the content of " + Items(gaps.notKept) +
             " was not kept (no room for it beyond the memory budget); their bodies are marked _truncated");
  if (gaps.undecoded > 0)
    Complain(m_options.saveHar + ": the content of " + Items(gaps.undecoded) + " could not be decoded");
  return gaps.None();
}

// Capture has stopped: the grid is as it will stay.
bool CCliMonitor::ExportWorkbook() {
  if (m_options.exportXlsx.empty()) return true;
  std::string error;
  if (ExportGridToXlsx(m_options.exportXlsx, m_table, DefaultGridColumns(), error)) return true;
  Complain("cannot write " + m_options.exportXlsx + ": " + error);
  return false;
}

void CCliMonitor::FinishPrinting() {
  const uint64_t dropped = m_printer.Finish(kPrintingPatience);
  if (dropped > 0) Complain(std::to_string(dropped) + " lines dropped: standard output was not read fast enough");
}

}  // namespace wirelens
