// Measures how long input waits for the user-interface thread: a thread of its
// own posts a timestamped event to this object every interval, as input from
// outside would arrive, and the UI thread records the delay when it handles it.
// Off unless the window is started with --live-report.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "app/LatencySummary.h"

namespace wirelens {

class CUiLatencyProbe : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kInterval{10};

  explicit CUiLatencyProbe(std::chrono::milliseconds interval = kInterval, QObject* parent = nullptr);
  ~CUiLatencyProbe() override;

  void Start();
  // Joins the posting thread; events already posted are still measured when handled.
  void Stop();
  // Events posted so far (any thread).
  std::size_t Posted() const { return m_nPosted; }
  LatencySummary Summary() const { return SummarizeLatencies(m_arrDelaysMs); }

 protected:
  void customEvent(QEvent* event) override;

 private:
  void PostLoop();

  const std::chrono::milliseconds m_interval;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_bStop = false;
  std::atomic<std::size_t> m_nPosted{0};
  std::vector<double> m_arrDelaysMs;  // UI thread only
};

}  // namespace wirelens
