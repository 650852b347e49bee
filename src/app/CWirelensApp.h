// The application object: where the settings live, the start-up theme, the
// main frame, the rules loaded once the frame is up and saved at exit.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "app/WindowOptions.h"

class QDialog;
class QSettings;

namespace wirelens {

class CMainFrame;
class CQuitSignals;
class CUiLatencyProbe;

class CWirelensApp : public QObject {
  Q_OBJECT

 public:
  explicit CWirelensApp(WindowOptions options);
  ~CWirelensApp() override;

  // Start-up up to the shown frame with its rules; false when it failed.
  bool InitInstance();
  // After the frame has closed: saves the rules; returns the exit code.
  int ExitInstance();
  // InitInstance, the event loop, ExitInstance.
  int Run();

  CMainFrame* Frame() const { return m_pFrame.get(); }
  QSettings& Settings() const { return *m_pSettings; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnQuitSignal();
  void StartLiveReport();
  void FinishLiveReport();
  void OnCaptureEnded();
  void FinishScriptedRun();
  QPixmap WindowPicture();
  void ReportSettingsErrors(const std::vector<std::string>& errors);

  WindowOptions m_options;
  std::unique_ptr<QSettings> m_pSettings;
  std::unique_ptr<CMainFrame> m_pFrame;
  std::unique_ptr<CQuitSignals> m_pQuitSignals;
  std::unique_ptr<CUiLatencyProbe> m_pProbe;  // with --live-report
  QPointer<QDialog> m_pDialog;  // opened by --dialog, owned by the frame
  int m_nExitCode = 0;
};

}  // namespace wirelens
