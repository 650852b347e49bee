// The main window: ribbon, detail tabs (traffic grid and the four views of one
// item), summary pane, status bar. Owns the traffic log and the capture: the
// library's events are handled here, on the UI thread, one burst at a time.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "capture/CCaptureDispatcher.h"
#include "capture/CTrafficLog.h"
#include "capture/CTrafficTable.h"
#include "capture/CaptureLibrary.h"
#include "capture/CaptureOptions.h"
#include "app/ExcelExport.h"
#include "app/WindowAnnouncements.h"

class QDockWidget;
class QLabel;
class QMenu;
class QSettings;

namespace wirelens {

class CCommandSet;
class CRibbonBar;
class CHTTPTabWnd;
class CHTTPGrid;
class CTrafficModel;
class CHTTPDetails;
class CHTTPPreview;
class CHTTPSummary;
class CHttpsCommands;
class CStatusBarToolbar;
class CWindowCaptureHandOver;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kFollowFocusTimerId = 1;
  static constexpr int kActivityTimerId = 2;
  static constexpr int kFocusMoveDelayMs = 150;
  static constexpr int kPageChangeDelayMs = 15;
  static constexpr int kPaneDelayMs = 100;

  // Builds every pane, restores the layout kept in settings and, last,
  // starts capturing with options. settings must outlive the frame.
  CMainFrame(QSettings& settings, const CaptureOptions& options);
  ~CMainFrame() override;

  // Stops capturing, clears the log and saves the layout; once only (closing
  // the window does it too).
  void Shutdown();

  // Commands of the menus, the ribbon and the status bar toolbar by id.
  void OnCommand(int id);
  // Empties the log, the grid, the counters and the panes; asks first when ask.
  void ClearLog(bool ask);
  void ShowItemInPanes(const CHTTPItem* item);
  // The follow-focus step: the focused item to the active page's view and the summary.
  void FollowFocus();
  // Handles every event queued in the hand-over now (the end of a source, tests, scripted runs).
  std::size_t DrainCaptureEvents();
  // Shows the pending status and counter texts now (they are otherwise shown
  // at most every kPaneDelayMs, so a stream of events does not repaint the
  // status bar per event).
  void FlushPanes();
  // Replays a HAR file into the log, after the items there, as fast as it can
  // be read; a running proxy pauses meanwhile. False when it could not start
  // (the status bar says why). captureEnded() tells when the file is in.
  bool LoadHar(const std::string& path);
  // The file is in, or loading it is given up: the proxy that paused listens again.
  void EndHarLoad();
  // The options of the source running, or of the last one started.
  const CaptureOptions& SourceOptions() const { return m_sourceOptions; }
  // The last live source's options (the proxy's, or a passive capture's).
  const CaptureOptions& LiveOptions() const { return m_liveOptions; }
  // Stops the running source and starts options' instead. When that cannot
  // start, error says why and the previous live source runs again.
  bool SwitchSource(const CaptureOptions& options, std::string& error);
  // The capture library's status (CAPTURE_STATUS_*); idle when it never started.
  int32_t CaptureStatus(std::string* message = nullptr) const;

  // One-shot timers by id: setting a running timer restarts it.
  void SetTimer(int id, int milliseconds);
  void KillTimer(int id);
  // Status bar pane 0 and the three counter panes (empty text for a zero
  // counter); shown at the next FlushPanes.
  void SetStatusText(std::string_view text);
  void SetCounterPanes(std::string_view filtered, std::string_view sent, std::string_view received);
  // Scrolls the grid so the row at position is visible once the model has it.
  void BringRowIntoView(std::size_t position);

  // Parts, for the application object and tests.
  CCommandSet& Commands() const { return *m_pCommands; }
  CRibbonBar* Ribbon() const { return m_pRibbon; }
  CHTTPTabWnd* Tabs() const { return m_pTabs; }
  CHTTPGrid* Grid() const { return m_pGrid; }
  CTrafficModel* Model() const { return m_pModel; }
  CHTTPDetails* Details(int side) const { return side == 0 ? m_pRequestDetails : m_pResponseDetails; }
  CHTTPSummary* Summary() const { return m_pSummary; }
  QDockWidget* SummaryPane() const { return m_pSummaryPane; }
  QLabel* StatusPane(int index) const { return m_arrPanes[index]; }
  CStatusBarToolbar* NavigationBar() const { return m_pNavigation; }
  CHttpsCommands& Https() const { return *m_pHttps; }
  CTrafficLog& Log() { return m_log; }
  CTrafficTable& Table() { return m_table; }
  CCaptureDispatcher& Dispatcher() { return m_dispatcher; }
  QTimer& FollowFocusTimer() { return m_followFocusTimer; }
  QTimer& ActivityTimer() { return m_activityTimer; }
  const CHTTPItem* FocusedItem() const;
  bool IsCapturing() const { return m_bCapturing; }
  // Where Export To Excel writes and how it opens the workbook (tests stand in).
  ExcelExportHooks& ExcelExport() { return m_excelExport; }

 signals:
  // The replay source has delivered everything (or failed) and every event is handled.
  void captureEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateCommands();
  void CreateTabs();
  void CreateStatusBar();
  void ElideStatusTip(const QString& message);
  void SetUpGrid();
  void CreateSummaryPane();
  void RestoreLayout();
  void SaveLayout();
  void StartCapture(const CaptureOptions& options);
  void ShowSourcePane();
  // keepQueued: handle the events the library already handed over (else dropped).
  void StopCapture(bool keepQueued = true);
  void RegisterUpdaters();
  void Navigate(int id);
  void SelectPageCommand(int page);
  void ToggleSummaryPane();
  void ApplyFiltersNowCommand();
  void ApplyHighlightingNowCommand();
  void ForgetItem(const CHTTPItem& item);
  void WatchCaptureEnd();
  void RestartActivityTimer(std::chrono::milliseconds delay);
  void OnActivityTimer();
  void FollowNewestRow();
  void StopSource();

  QSettings& m_settings;
  CTrafficLog m_log;
  CTrafficTable m_table;
  CWindowAnnouncements m_announcements{*this};
  CCaptureDispatcher m_dispatcher;
  CCaptureLibrary m_library;
  CWindowCaptureHandOver* m_pHandOver = nullptr;

  CCommandSet* m_pCommands = nullptr;
  QMenu* m_pMenu128 = nullptr;
  QMenu* m_pContextMenu = nullptr;
  CRibbonBar* m_pRibbon = nullptr;
  CHTTPTabWnd* m_pTabs = nullptr;
  CHTTPGrid* m_pGrid = nullptr;
  CTrafficModel* m_pModel = nullptr;
  CHTTPDetails* m_pRequestDetails = nullptr;
  CHTTPPreview* m_pRequestPreview = nullptr;
  CHTTPDetails* m_pResponseDetails = nullptr;
  CHTTPPreview* m_pResponsePreview = nullptr;
  CHTTPSummary* m_pSummary = nullptr;
  QDockWidget* m_pSummaryPane = nullptr;
  QLabel* m_arrPanes[4] = {};
  CStatusBarToolbar* m_pNavigation = nullptr;
  CHttpsCommands* m_pHttps = nullptr;
  int32_t m_nBoldFontIndex = -1;

  QTimer m_followFocusTimer;  // timer 1
  QTimer m_activityTimer;     // timer 2
  std::chrono::steady_clock::time_point m_activityDue;  // when timer 2 is due, however often restarted
  QTimer m_captureWatch;      // notices the end of a replay
  QTimer m_statusWatch;       // rereads a passive capture's status for the source pane
  QTimer m_paneTimer;         // shows the pane texts below
  int m_nScrollTarget = -1;   // the newest row, brought into view when the model flushes
  std::string m_strPanes[4];  // texts of panes 0 to 3 as last set
  bool m_bPaneChanged[4] = {};
  bool m_bCapturing = false;
  CaptureOptions m_liveOptions;  // the proxy's, to listen again after a HAR file
  CaptureOptions m_sourceOptions;
  std::string m_strStartError;   // why the last start failed
  bool m_bLiveSource = false;    // the source running is the proxy
  bool m_bResumeLive = false;    // a HAR file is going in while the proxy pauses
  bool m_bShutDown = false;
  ExcelExportHooks m_excelExport;
};

}  // namespace wirelens
