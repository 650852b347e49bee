// The headless monitor: the capture library feeding the same dispatcher,
// traffic log and rules as the window; from the dispatcher's announcements a
// line per response or failure on standard output, and each item closed to
// the log files. Neither the output nor the files are written on the
// library's threads, so neither can stall capture.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "capture/CCaptureDispatcher.h"
#include "capture/CEventHandOver.h"
#include "capture/CTrafficLog.h"
#include "capture/CTrafficTable.h"
#include "capture/CaptureLibrary.h"
#include "capture/IDispatcherListener.h"
#include "cli/CliLaunch.h"
#include "cli/CliOptions.h"
#include "cli/LinePrinter.h"
#include "cli/LogStream.h"
#include "cli/RefusalNotices.h"

namespace wirelens {

class CCliMonitor : private IDispatcherListener {
 public:
  explicit CCliMonitor(CliOptions options, std::FILE* out = stdout);
  // Runs until stopped; returns the process exit code.
  int Run(const std::atomic<bool>& stopRequested);
  // Wakes the loop (from a signal thread) so it sees the stop request at once.
  void Wake();
  // A stop signal; true when the monitor should stop now (see CCliLaunch).
  bool OnStopSignal(int signal, bool programHasItToo) { return m_launch.OnStopSignal(signal, programHasItToo); }

 private:
  static int32_t Callback(void* reserved, const CAPTURE_EVENT* event, void* context);
  bool LoadRules(std::string& error);
  bool OpenLogs(std::string& error);
  bool StartCapture(std::string& error);
  void Loop(const std::atomic<bool>& stopRequested);
  std::size_t DrainEvents(std::chrono::steady_clock::time_point deadline);
  void HandleEvent(const CCaptureEventView& e);
  void OnItemResponded(const CHTTPItem& item) override;
  void OnItemFailed(const CHTTPItem& item, std::string_view reason) override;
  void OnItemClosed(const CHTTPItem& item) override;
  void PrintExchange(const CHTTPItem& item, std::string_view status);
  bool CountReached() const;
  void TellDrops(const std::string& status);
  void TellRefusals(const std::string& status);
  void StopCapture();
  bool FinishLogs();
  bool SaveHar();
  bool ExportWorkbook();
  void FinishPrinting();

  CliOptions m_options;
  std::FILE* m_out;  // --list-rules; exchanges go through m_printer
  CTrafficLog m_log;
  CTrafficTable m_table;
  CCaptureDispatcher m_dispatcher;
  // The library's threads queue their events; this monitor's own thread
  // handles them (Loop). It keeps up without the window's 16 MB of slack,
  // and the queue's two buffers stay resident for the life of the capture.
  static constexpr std::size_t kHandOverBytes = std::size_t{4} << 20;
  CEventHandOver m_handOver{{}, kHandOverBytes};
  CCaptureLibrary m_library;
  long m_answered = 0;  // exchanges that got a response header or failed
  std::chrono::steady_clock::time_point m_lastEvent;
  std::string m_captureError;
  std::string m_toldDrops;  // the last status told for packets the kernel dropped
  std::chrono::steady_clock::time_point m_toldDropsAt;
  CRefusalNotices m_refusals;
  CLogStream m_logStream;
  CLinePrinter m_printer;
  CCliLaunch m_launch;
};

}  // namespace wirelens
