// The stop signals (launch/StopSignals: SIGTERM, SIGINT, SIGHUP) end the
// window the way closing it does (capture stopped, layout and rules saved)
// instead of killing it where it stands. The handler
// only writes the signal's number to a pipe; the UI thread reads it and emits
// quitRequested. A second signal finds the default action again, so a window
// that hangs can still be stopped.
#pragma once

#include <QObject>

#include <vector>

class QSocketNotifier;

namespace wirelens {

class CQuitSignals : public QObject {
  Q_OBJECT

 public:
  // One at a time in a process; it installs the handlers and removes them again.
  explicit CQuitSignals(QObject* parent = nullptr);
  ~CQuitSignals() override;
  bool IsInstalled() const { return m_pNotifier != nullptr; }

 signals:
  void quitRequested(int signal);

 private:
  void OnReadable();

  QSocketNotifier* m_pNotifier = nullptr;
  std::vector<int> m_signals;  // those with our handler
};

}  // namespace wirelens
