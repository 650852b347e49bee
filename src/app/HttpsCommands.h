// The frame's HTTPS commands: the saved Intercept HTTPS switch and the saved
// origin authorities and hosts left unread (read when capture starts), the
// HTTPS dialog and launching a program through the proxy.
// The frame hands it the commands' ids and the options capture started with.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureOptions.h"

class QAction;
class QSettings;
class QWidget;

namespace wirelens {

class CCaptureLibrary;
class CHttpsDlg;
class CProgramLauncher;

class CHttpsCommands : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kInterceptKey = "HTTPS/Intercept";
  // What --upstream-ca and --no-intercept give when the command line does not.
  static constexpr const char* kUpstreamCaKey = "HTTPS/UpstreamCA";
  static constexpr const char* kNoInterceptKey = "HTTPS/NoIntercept";
  static constexpr int kPollMs = 250;

  // window: the parent of the dialogs and where messages show.
  CHttpsCommands(QSettings& settings, CCaptureLibrary& library, QWidget* window);
  ~CHttpsCommands() override;

  bool InterceptSaved() const;
  // The options capture starts with: for a proxy (a replay has no tunnels to
  // read), the saved switch turns interception on, and the saved authority
  // file and host list apply unless the command line gave its own.
  CaptureOptions WithSavedInterception(CaptureOptions options) const;
  // Capture has started (or not) with these options.
  void SetCaptureOptions(const CaptureOptions& options, bool capturing);

  // Intercept HTTPS, HTTPS..., Launch Program...; false for other ids.
  bool OnCommand(int id);
  void UpdateAction(int id, QAction* action) const;
  // The HTTPS dialog, created non-modally (scripted runs, tests).
  CHttpsDlg* CreateDialog();
  // Starts argv through the proxy; false with error set.
  bool Launch(const std::vector<std::string>& argv, std::string& error);
  std::size_t RunningPrograms() const { return m_running.size(); }

 signals:
  // A message for the status bar (a launched program's end, a switch's effect).
  void message(const QString& text);

 private:
  void ToggleIntercept();
  void AskAndLaunch();
  void PollPrograms();
  std::string ProxyAddress() const;

  struct Running {
    std::unique_ptr<CProgramLauncher> launcher;
    std::string name;
  };

  QSettings& m_settings;
  CCaptureLibrary& m_library;
  QWidget* m_pWindow;
  CaptureOptions m_options;
  bool m_bCapturing = false;
  std::vector<Running> m_running;
  QTimer m_poll;
};

}  // namespace wirelens
