#include "app/CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>

#include <cstdio>
#include <utility>
#include <vector>

#include "shell/CAboutDlg.h"
#include "shell/CCommandSet.h"
#include "shell/CMessageBoxDlg.h"
#include "shell/CRibbonBar.h"
#include "app/CStatusBarToolbar.h"
#include "app/CaptureSourceCommand.h"
#include "base/CommandIds.h"
#include "app/FrameSaveCommands.h"
#include "app/HttpsCommands.h"
#include "app/HarCommands.h"
#include "shell/IconPainter.h"
#include "shell/StringTable.h"
#include "shell/Themes.h"
#include "app/WindowCaptureHandOver.h"
#include "capture/CaptureSource.h"
#include "filters/CSetFiltersDlg.h"
#include "filters/FilterApply.h"
#include "filters/FilterMatching.h"
#include "filters/FilterRules.h"
#include "highlight/CHighlightDlg.h"
#include "highlight/HighlightEvaluation.h"
#include "search/CFindDlg.h"
#include "search/CFindTextDlg.h"
#include "capture/CaptureAbi.h"
#include "views/CHTTPDetails.h"
#include "views/CHTTPGrid.h"
#include "views/CHTTPPreview.h"
#include "views/CHTTPSummary.h"
#include "views/CHTTPTabWnd.h"
#include "views/CTrafficModel.h"
#include "views/TextCodec.h"

namespace wirelens {
namespace {

constexpr const char* kGeometryKey = "Layout/Geometry";
constexpr const char* kStateKey = "Layout/State";
constexpr const char* kRibbonKey = "Layout/Ribbon";
constexpr const char* kGridColumnsKey = "Layout/GridColumns";
// How many columns the grid had when its layout was saved; layouts saved
// before this was stored knew the columns up to Protocol.
constexpr const char* kGridColumnCountKey = "Layout/GridColumnCount";
constexpr int kLayoutVersion = 1;
constexpr int kCaptureWatchMs = 50;
constexpr int kStatusWatchMs = 2000;
constexpr int kStatusTextMargins = 12;  // the status bar's message indents
constexpr int kStoreErrorMessageMs = 60000;

// One pane left of the counters; a later source (a HAR file opened) replaces its text.
void ShowCaptureSource(QStatusBar* bar, const QString& text) {
  auto* pane = bar->findChild<QLabel*>(QStringLiteral("CaptureSource"));
  if (!pane) {
    pane = new QLabel(bar);
    pane->setObjectName(QStringLiteral("CaptureSource"));
    bar->insertPermanentWidget(1, pane);  // after pane 0, the one normal widget
  }
  pane->setText(text);
}

}  // namespace

CMainFrame::CMainFrame(QSettings& settings, const CaptureOptions& options)
    : m_settings(settings),
      m_dispatcher(m_log, m_table, m_announcements, DispatcherRules{PassesFilters, ApplyHighlighting}) {
  setWindowTitle(ProgramTitle());
  setObjectName(QStringLiteral("MainFrame"));
  setWindowIcon(PictureIcon(IDI_APP));
  ApplyTheme(LoadSavedTheme(m_settings));
  m_followFocusTimer.setSingleShot(true);
  m_activityTimer.setSingleShot(true);
  m_paneTimer.setSingleShot(true);
  m_paneTimer.setInterval(kPaneDelayMs);
  connect(&m_paneTimer, &QTimer::timeout, this, &CMainFrame::FlushPanes);
  connect(&m_followFocusTimer, &QTimer::timeout, this, &CMainFrame::FollowFocus);
  connect(&m_activityTimer, &QTimer::timeout, this, &CMainFrame::OnActivityTimer);
  m_statusWatch.setInterval(kStatusWatchMs);
  connect(&m_statusWatch, &QTimer::timeout, this, &CMainFrame::ShowSourcePane);

  CreateCommands();
  m_pRibbon = new CRibbonBar(*m_pCommands, this);
  setMenuWidget(m_pRibbon);
  CreateTabs();
  CreateStatusBar();
  SetUpGrid();
  CreateSummaryPane();
  RestoreLayout();
  m_dispatcher.AnnounceCounters();
  m_pHttps = new CHttpsCommands(m_settings, m_library, this);
  connect(m_pHttps, &CHttpsCommands::message, this, [this](const QString& text) { statusBar()->showMessage(text, 10000); });
  RegisterUpdaters();
  qApp->installEventFilter(this);  // Ctrl+Tab wherever the focus is in this window
  const CaptureOptions effective = m_pHttps->WithSavedInterception(options);
  StartCapture(effective);
  m_pHttps->SetCaptureOptions(effective, m_bCapturing);
  m_pCommands->UpdateAll();
}

CMainFrame::~CMainFrame() {
  qApp->removeEventFilter(this);
  Shutdown();
  // The views and the model read the log and the row store, which are
  // members and go before the child widgets would.
  delete m_pTabs;
  delete m_pSummaryPane;
  delete m_pModel;
  delete m_pHandOver;
}

void CMainFrame::CreateCommands() {
  m_pCommands = new CCommandSet(this);
  m_pMenu128 = m_pCommands->BuildMenu128(this);
  m_pContextMenu = m_pCommands->BuildContextMenu135(this);
  BindThemeCommands(*m_pCommands, m_settings);
  connect(m_pCommands, &CCommandSet::commandTriggered, this, &CMainFrame::OnCommand);
  addAction(m_pCommands->Action(ID_EDIT_FIND));  // Ctrl+F anywhere in the window
}

void CMainFrame::CreateTabs() {
  m_pTabs = new CHTTPTabWnd(this);
  m_pGrid = new CHTTPGrid(m_pTabs);
  m_pRequestDetails = new CHTTPDetails(0, m_pTabs);
  m_pRequestPreview = new CHTTPPreview(0, m_pTabs);
  m_pResponseDetails = new CHTTPDetails(1, m_pTabs);
  m_pResponsePreview = new CHTTPPreview(1, m_pTabs);
  for (CHTTPDetails* view : {m_pRequestDetails, m_pResponseDetails}) {
    view->SetContextMenu(m_pContextMenu);
    connect(view, &CHTTPDetails::findRequested, this, [view] { CFindTextDlg::Run(view); });
  }
  m_pTabs->SetPages(m_pGrid, m_pRequestDetails, m_pRequestPreview, m_pResponseDetails, m_pResponsePreview);
  // A preview checks its navigations only while its page is the active one.
  auto activatePreviews = [this](int page) {
    m_pRequestPreview->SetActive(page == CHTTPTabWnd::PageRequestPreview);
    m_pResponsePreview->SetActive(page == CHTTPTabWnd::PageResponsePreview);
  };
  activatePreviews(m_pTabs->ActivePage());
  connect(m_pTabs, &CHTTPTabWnd::activePageChanged, this, [this, activatePreviews](int page) {
    activatePreviews(page);
    m_pCommands->Update(ID_EDIT_FIND);
    SetTimer(kFollowFocusTimerId, kPageChangeDelayMs);
  });
  setCentralWidget(m_pTabs);
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(true);
  m_strPanes[0] = LoadString(IDS_IDLE_MESSAGE).toStdString();
  m_arrPanes[0] = new QLabel(LoadString(IDS_IDLE_MESSAGE), bar);
  // A long text must not widen the pane and push the panes at the right.
  m_arrPanes[0]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(m_arrPanes[0], 1);
  // The indicator texts only size the panes; they start empty. Fixed widths:
  // while a tip hides pane 0 the others would share its space and move the
  // navigation buttons from under the pointer.
  const int sizing[] = {IDS_INDICATOR_FILTERED, IDS_INDICATOR_SENT, IDS_INDICATOR_RECV};
  for (int i = 1; i <= 3; ++i) {
    m_arrPanes[i] = new QLabel(bar);
    m_arrPanes[i]->setFixedWidth(m_arrPanes[i]->fontMetrics().horizontalAdvance(LoadString(sizing[i - 1])));
    bar->addPermanentWidget(m_arrPanes[i]);
  }
  connect(bar, &QStatusBar::messageChanged, this, &CMainFrame::ElideStatusTip);
  auto* pane = new QWidget(bar);
  auto* layout = new QHBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  m_pNavigation = new CStatusBarToolbar(pane);
  for (int id : {ID_NAV_FIRST, ID_NAV_PREVIOUS, ID_NAV_NEXT, ID_NAV_LAST}) m_pNavigation->AddButton(m_pCommands->Action(id));
  layout->addStretch(1);
  layout->addWidget(m_pNavigation);
  layout->addStretch(1);
  pane->setFixedWidth(m_pNavigation->sizeHint().width() + 6);
  bar->addPermanentWidget(pane);
}

// A tip longer than the message area is cut to fit with an ellipsis.
void CMainFrame::ElideStatusTip(const QString& message) {
  const int room = m_arrPanes[1]->x() - kStatusTextMargins;
  if (message.isEmpty() || room <= 0) return;
  const QString elided = statusBar()->fontMetrics().elidedText(message, Qt::ElideRight, room);
  if (elided != message) statusBar()->showMessage(elided);
}

void CMainFrame::SetUpGrid() {
  m_nBoldFontIndex = m_table.AddFont("bold");
  m_dispatcher.SetBoldFontIndex(m_nBoldFontIndex);
  m_pModel = new CTrafficModel(m_table, this);
  m_pGrid->setModel(m_pModel);
  m_pGrid->SetUpGrid([this] { SetTimer(kFollowFocusTimerId, kFocusMoveDelayMs); }, true, false);
  // The grid follows the newest row once per flush of the model: each scroll
  // repaints every visible cell, which per event would cost more than the event.
  connect(m_pModel, &CTrafficModel::flushed, this, &CMainFrame::FollowNewestRow);
}

void CMainFrame::FollowNewestRow() {
  if (m_nScrollTarget >= 0) m_pGrid->BringRowIntoView(std::exchange(m_nScrollTarget, -1));
}

void CMainFrame::CreateSummaryPane() {
  m_pSummaryPane = new QDockWidget(QStringLiteral("Summary Pane"), this);
  m_pSummaryPane->setObjectName(QStringLiteral("SummaryPane"));  // the key of its saved state
  m_pSummaryPane->setAllowedAreas(Qt::AllDockWidgetAreas);
  auto* content = new CSummaryPane(m_pSummaryPane);
  m_pSummary = content->Grid();
  m_pSummaryPane->setWidget(content);
  setDockOptions(dockOptions() | QMainWindow::AnimatedDocks);
  addDockWidget(Qt::RightDockWidgetArea, m_pSummaryPane);
  resizeDocks({m_pSummaryPane}, {m_pSummary->DefaultWidth()}, Qt::Horizontal);
  connect(m_pSummaryPane, &QDockWidget::visibilityChanged, this,
          [this] { m_pCommands->Update(ID_VIEW_SUMMARY_BAR); });
}

void CMainFrame::RestoreLayout() {
  resize(1100, 720);
  if (m_settings.contains(kRibbonKey)) m_pRibbon->RestoreState(m_settings.value(kRibbonKey).toByteArray());
  if (m_settings.contains(kGeometryKey)) restoreGeometry(m_settings.value(kGeometryKey).toByteArray());
  if (m_settings.contains(kStateKey)) restoreState(m_settings.value(kStateKey).toByteArray(), kLayoutVersion);
  if (m_settings.contains(kGridColumnsKey)) {
    m_pGrid->RestoreColumns(m_settings.value(kGridColumnsKey).toByteArray(),
                            m_settings.value(kGridColumnCountKey, int{COL_PROTOCOL}).toInt());
  }
}

void CMainFrame::SaveLayout() {
  m_settings.setValue(kRibbonKey, m_pRibbon->SaveState());
  m_settings.setValue(kGeometryKey, saveGeometry());
  m_settings.setValue(kStateKey, saveState(kLayoutVersion));
  m_settings.setValue(kGridColumnsKey, m_pGrid->SaveColumns());
  m_settings.setValue(kGridColumnCountKey, int{GRID_COLUMN_COUNT});
  m_settings.sync();
}

void CMainFrame::StartCapture(const CaptureOptions& options) {
  m_log.m_store.SetBudget(MemoryBudgetBytes(options));
  // Once per log, on this thread (the dispatcher's): capture goes on without those bodies.
  m_log.m_store.SetErrorHandler([this](const std::string& message) {
    std::fprintf(stderr, "wirelens: %s\n", message.c_str());
    statusBar()->showMessage(QString::fromStdString(message), kStoreErrorMessageMs);
  });
  m_bLiveSource = options.replay.empty();
  if (m_bLiveSource) m_liveOptions = options;
  m_sourceOptions = options;
  m_strStartError.clear();
  m_pHandOver = new CWindowCaptureHandOver(
      [this](const CCaptureEventView& e) { m_dispatcher.OnCaptureEvent(e); });
  std::string error;
  if (!m_library.Load(error) || !ConfigureCapture(m_library, options, error) ||
      !m_library.Start(&CWindowCaptureHandOver::Callback, m_pHandOver, error)) {
    // The window stays useful without events: the log can still be looked at.
    std::fprintf(stderr, "wirelens: %s\n", error.c_str());
    SetStatusText(error);
    FlushPanes();
    m_strStartError = error;
    return;
  }
  m_bCapturing = true;
  ShowSourcePane();
  // A passive capture's status tells of packets (eBPF: TLS records) the kernel
  // dropped while it runs, an intercepting proxy's of clients that refused its certificate.
  if (!options.sniff.empty() || options.ebpf || options.interceptTls) m_statusWatch.start();
  if (!options.replay.empty() || !options.readPcap.empty()) WatchCaptureEnd();  // sources that end
}

void CMainFrame::WatchCaptureEnd() {
  disconnect(&m_captureWatch, &QTimer::timeout, this, nullptr);  // a later source watches anew
  m_captureWatch.setInterval(kCaptureWatchMs);
  connect(&m_captureWatch, &QTimer::timeout, this, [this] {
    int32_t status = m_library.Status();
    if (status != CAPTURE_STATUS_ENDED && status != CAPTURE_STATUS_FAILED) return;
    m_captureWatch.stop();
    DrainCaptureEvents();  // the last events were delivered before the status changed
    emit captureEnded();
  });
  m_captureWatch.start();
}

void CMainFrame::StopCapture(bool keepQueued) {
  // Closing the hand-over first answers later calls with 0 at once and
  // releases threads waiting for room, so CloseHTTP can join its threads
  // without this thread handling anything. The events already queued were
  // accepted from the library: they are handled unless the log goes anyway.
  m_captureWatch.stop();
  m_statusWatch.stop();
  if (m_pHandOver) m_pHandOver->Close();
  m_library.Stop();
  if (m_pHandOver && keepQueued) m_pHandOver->DrainAll();
  if (m_pHandOver && !keepQueued) m_pHandOver->Discard();
  m_bCapturing = false;
}

void CMainFrame::Shutdown() {
  if (m_bShutDown) return;
  m_bShutDown = true;
  StopCapture(false);
  ClearLog(false);
  SaveLayout();
}

bool CMainFrame::LoadHar(const std::string& path) {
  m_bResumeLive = m_bResumeLive || (m_bCapturing && m_bLiveSource);
  StopSource();
  CaptureOptions replay;  // pace fast; the proxy's options do not go with a replay
  replay.replay = path;
  StartCapture(replay);
  return m_bCapturing;
}

void CMainFrame::EndHarLoad() {
  StopSource();
  if (!std::exchange(m_bResumeLive, false)) return;
  StartCapture(m_liveOptions);
}

// Stops the running source and drops its hand-over; the items it left open
// stay in the log as they are, so the next source's ids start afresh.
void CMainFrame::StopSource() {
  StopCapture();
  std::vector<uint32_t> open;
  for (const auto& entry : m_log.m_mapOpen) open.push_back(entry.first);
  for (uint32_t id : open) m_log.CloseItem(id);
  delete m_pHandOver;
  m_pHandOver = nullptr;
}

void CMainFrame::ShowSourcePane() {
  std::string status;
  m_library.Status(&status);
  ShowCaptureSource(statusBar(), BytesToQString(SourceDescription(m_sourceOptions, status)));
}

bool CMainFrame::SwitchSource(const CaptureOptions& options, std::string& error) {
  const CaptureOptions previous = m_sourceOptions;
  m_bResumeLive = false;
  StopSource();
  StartCapture(options);
  if (m_bCapturing) return true;
  error = m_strStartError;
  StopSource();
  if (previous.replay.empty()) StartCapture(previous);  // a replay is not read twice
  return false;
}

std::size_t CMainFrame::DrainCaptureEvents() { return m_pHandOver ? m_pHandOver->DrainAll() : 0; }

int32_t CMainFrame::CaptureStatus(std::string* message) const {
  return m_library.IsLoaded() ? m_library.Status(message) : CAPTURE_STATUS_IDLE;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  Shutdown();
  event->accept();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto& key = static_cast<QKeyEvent&>(*event);
    bool pageKey = (key.modifiers() & Qt::ControlModifier) && (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab);
    if (pageKey && widget && widget->window() == this) {
      if (event->type() == QEvent::KeyPress) m_pTabs->HandlePageKey(key);
      event->accept();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- commands

void CMainFrame::RegisterUpdaters() {
  auto enabledWhile = [this](int id, bool (*flag)()) {
    m_pCommands->SetUpdater(id, [flag](QAction* a) { a->setEnabled(flag()); });
  };
  auto checkedWhile = [this](int id, bool (*flag)()) {
    m_pCommands->SetUpdater(id, [flag](QAction* a) {
      a->setCheckable(true);
      a->setEnabled(true);
      a->setChecked(flag());
    });
  };
  enabledWhile(ID_FILTERS_SET, FiltersEnabled);
  enabledWhile(ID_FILTERS_APPLY, FiltersEnabled);
  checkedWhile(ID_FILTERS_ENABLE, FiltersEnabled);
  enabledWhile(ID_HIGHLIGHT_SET, HighlightingEnabled);
  enabledWhile(ID_HIGHLIGHT_APPLY, HighlightingEnabled);
  checkedWhile(ID_HIGHLIGHT_ENABLE, HighlightingEnabled);
  m_pCommands->SetUpdater(ID_VIEW_SUMMARY_BAR, [this](QAction* a) {
    a->setCheckable(true);
    a->setChecked(!m_pSummaryPane->isHidden());
  });
  for (int id : {ID_CLEAR_LOG, ID_CAPTURE_SOURCE}) m_pCommands->SetUpdater(id, [](QAction* a) { a->setEnabled(true); });
  for (int id : {ID_HTTPS_INTERCEPT, ID_LAUNCH_PROGRAM})
    m_pCommands->SetUpdater(id, [this, id](QAction* a) { m_pHttps->UpdateAction(id, a); });
  // Find searches the list or a details view's text; a preview has nothing to search.
  m_pCommands->SetUpdater(ID_EDIT_FIND, [this](QAction* a) {
    const int page = m_pTabs->ActivePage();
    a->setEnabled(page != CHTTPTabWnd::PageRequestPreview && page != CHTTPTabWnd::PageResponsePreview);
  });
  m_pCommands->UpdateAll();
}

void CMainFrame::OnCommand(int id) {
  switch (id) {
    case ID_VIEW_MAIN: SelectPageCommand(CHTTPTabWnd::PageMain); break;
    case ID_VIEW_REQUEST_DETAILS: SelectPageCommand(CHTTPTabWnd::PageRequestDetails); break;
    case ID_VIEW_REQUEST_PREVIEW: SelectPageCommand(CHTTPTabWnd::PageRequestPreview); break;
    case ID_VIEW_RESPONSE_DETAILS: SelectPageCommand(CHTTPTabWnd::PageResponseDetails); break;
    case ID_VIEW_RESPONSE_PREVIEW: SelectPageCommand(CHTTPTabWnd::PageResponsePreview); break;
    case ID_VIEW_SUMMARY:
    case ID_VIEW_SUMMARY_BAR: ToggleSummaryPane(); break;
    case ID_NAV_FIRST:
    case ID_NAV_PREVIOUS:
    case ID_NAV_NEXT:
    case ID_NAV_LAST: Navigate(id); break;
    case ID_CLEAR_LOG: ClearLog(true); break;
    case ID_FILTERS_ENABLE: ToggleEnableFilters(); break;
    case ID_FILTERS_APPLY: ApplyFiltersNowCommand(); break;
    case ID_HIGHLIGHT_ENABLE: ToggleEnableHighlighting(); break;
    case ID_HIGHLIGHT_APPLY: ApplyHighlightingNowCommand(); break;
    case ID_FILTERS_SET:
      if (FiltersEnabled()) RunSetFiltersDialog(this);
      break;
    case ID_HIGHLIGHT_SET:
      if (HighlightingEnabled()) RunHighlightRulesDialog(this);
      break;
    case ID_EXPORT_EXCEL:
      // With Shift held it asks for the file instead of using the export folder.
      RunExcelExport(this, *m_pModel, *m_pGrid->horizontalHeader(), m_excelExport,
                     QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
      break;
    case ID_FILE_PRINT: m_pGrid->TogglePrintPreview(); break;
    case ID_APP_ABOUT: ShowAboutDialog(this); break;
    case ID_APP_EXIT: close(); break;
    case ID_HTTPS_INTERCEPT:
    case ID_HTTPS_SETUP:
    case ID_LAUNCH_PROGRAM: m_pHttps->OnCommand(id); break;
    case ID_CAPTURE_SOURCE: RunCaptureSourceCommand(*this); break;
    case ID_EDIT_FIND:
      if (m_pTabs->ActivePage() == CHTTPTabWnd::PageMain) CFindDlg::Run(m_pGrid);
      [[fallthrough]];
    case ID_EDIT_COPY:
    case ID_EDIT_SELECT_ALL:
      if (m_pTabs->ActivePage() == CHTTPTabWnd::PageRequestDetails) m_pRequestDetails->HandleCommand(id);
      if (m_pTabs->ActivePage() == CHTTPTabWnd::PageResponseDetails) m_pResponseDetails->HandleCommand(id);
      break;
    default:
      if (IsLogFileSave(id)) RunLogFileSave(this, id, m_log, [this] { return FocusedItem(); });
      else if (id == ID_FILE_SAVE_HAR) RunHarSave(this, m_log);
      else if (id == ID_FILE_OPEN_HAR) RunHarOpen(*this);
      else if (IsSideFilesSave(id)) RunSideFilesSave(this, id, FocusedItem());
      break;
  }
  m_pCommands->UpdateAll();
}

void CMainFrame::SelectPageCommand(int page) {
  m_pTabs->SelectPage(page);
  SetTimer(kFollowFocusTimerId, kPageChangeDelayMs);
}

void CMainFrame::ToggleSummaryPane() {
  m_pSummaryPane->setVisible(m_pSummaryPane->isHidden());
  m_pCommands->Update(ID_VIEW_SUMMARY_BAR);
}

void CMainFrame::Navigate(int id) {
  m_pModel->Flush();  // rows still queued for the view count too
  const int rows = m_pModel->rowCount();
  if (rows == 0) return;
  const int focused = m_pGrid->FocusedPosition();
  int target = -1;
  switch (id) {
    case ID_NAV_FIRST: target = 0; break;
    case ID_NAV_LAST: target = rows - 1; break;
    case ID_NAV_PREVIOUS: target = focused < 0 ? 0 : (focused == 0 ? -1 : focused - 1); break;
    case ID_NAV_NEXT: target = focused < 0 ? 0 : (focused >= rows - 1 ? -1 : focused + 1); break;
    default: break;
  }
  if (target >= 0) m_pGrid->FocusRow(target);
}

void CMainFrame::ApplyFiltersNowCommand() {
  if (!FiltersEnabled()) return;
  m_pModel->Flush();
  ApplyFiltersNow(m_log, m_table, [this](const CHTTPItem& item) { ForgetItem(item); });
}

void CMainFrame::ApplyHighlightingNowCommand() {
  if (!HighlightingEnabled()) return;
  ApplyHighlightingNow(m_log, m_table, m_nBoldFontIndex);
}

void CMainFrame::ForgetItem(const CHTTPItem& item) {
  // The views must never read an item the filters destroyed; the summary
  // keeps no reference but would show stale facts, so it goes blank with them.
  bool shown = m_pRequestDetails->Item() == &item || m_pResponseDetails->Item() == &item;
  m_pRequestDetails->ForgetItem(&item);
  m_pResponseDetails->ForgetItem(&item);
  if (shown || FocusedItem() == &item) m_pSummary->ShowItem(nullptr);
}

// ---- log and panes

void CMainFrame::ClearLog(bool ask) {
  if (ask && ShowMessage(this, IDS_CLEAR_LOG_QUESTION, true, MB_ICON_QUESTION) != IDOK) return;
  m_log.ClearLog();
  // The rows go too, even while shutting down: the model must not read
  // destroyed items.
  m_table.RemoveAllRows();
  m_followFocusTimer.stop();
  m_nScrollTarget = -1;
  m_dispatcher.AnnounceCounters();
  FlushPanes();
  ShowItemInPanes(nullptr);
}

void CMainFrame::ShowItemInPanes(const CHTTPItem* item) {
  m_pRequestDetails->SetItem(item);
  m_pRequestPreview->SetItem(item);
  m_pResponseDetails->SetItem(item);
  m_pResponsePreview->SetItem(item);
  m_pSummary->ShowItem(item);
}

const CHTTPItem* CMainFrame::FocusedItem() const { return m_pModel->ItemAt(m_pGrid->FocusedPosition()); }

void CMainFrame::FollowFocus() {
  m_followFocusTimer.stop();
  const CHTTPItem* item = FocusedItem();
  if (!item) return;
  switch (m_pTabs->ActivePage()) {
    case CHTTPTabWnd::PageRequestDetails: m_pRequestDetails->SetItem(item); break;
    case CHTTPTabWnd::PageRequestPreview: m_pRequestPreview->SetItem(item); break;
    case CHTTPTabWnd::PageResponseDetails: m_pResponseDetails->SetItem(item); break;
    case CHTTPTabWnd::PageResponsePreview: m_pResponsePreview->SetItem(item); break;
    default: break;
  }
  m_pSummary->ShowItem(item);
}

// ---- timers and panes

void CMainFrame::SetTimer(int id, int milliseconds) {
  if (id == kFollowFocusTimerId) m_followFocusTimer.start(milliseconds);
  if (id == kActivityTimerId) RestartActivityTimer(std::chrono::milliseconds(milliseconds));
}

// Every capture event restarts timer 2. Moving its due time costs far less
// than taking the timer out and putting it back each time; when it fires
// early it sleeps on to the latest due time.
void CMainFrame::RestartActivityTimer(std::chrono::milliseconds delay) {
  const auto due = std::chrono::steady_clock::now() + delay;
  const bool sooner = due < m_activityDue;
  m_activityDue = due;
  if (!m_activityTimer.isActive() || sooner) m_activityTimer.start(delay);
}

void CMainFrame::OnActivityTimer() {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_activityDue - std::chrono::steady_clock::now());
  if (left.count() > 0) {
    m_activityTimer.start(left);
    return;
  }
  m_announcements.OnQuiet();
}

void CMainFrame::KillTimer(int id) {
  if (id == kFollowFocusTimerId) m_followFocusTimer.stop();
  if (id == kActivityTimerId) m_activityTimer.stop();
}

void CMainFrame::SetStatusText(std::string_view text) {
  if (text == m_strPanes[0]) return;  // every event sets it; most change nothing
  m_strPanes[0] = text;
  m_bPaneChanged[0] = true;
  if (!m_paneTimer.isActive()) m_paneTimer.start();
}

void CMainFrame::SetCounterPanes(std::string_view filtered, std::string_view sent, std::string_view received) {
  const std::string_view texts[3] = {filtered, sent, received};
  for (int i = 0; i < 3; ++i) {
    if (texts[i] == m_strPanes[i + 1]) continue;
    m_strPanes[i + 1] = texts[i];
    m_bPaneChanged[i + 1] = true;
  }
  if (!m_paneTimer.isActive()) m_paneTimer.start();
}

void CMainFrame::FlushPanes() {
  m_paneTimer.stop();
  for (int i = 0; i < 4; ++i) {
    if (!m_bPaneChanged[i]) continue;
    m_bPaneChanged[i] = false;
    m_arrPanes[i]->setText(BytesToQString(m_strPanes[i]));
  }
}

void CMainFrame::BringRowIntoView(std::size_t position) {
  m_nScrollTarget = static_cast<int>(position);
  if (!m_pModel->HasPendingChanges()) FollowNewestRow();  // no flush is coming
}

}  // namespace wirelens
