// How long a large text response takes to show in its details view, and the
// longest the event loop is held up meanwhile, as a user would feel it.
// Usage: details_large_bench [MB] (50 by default).
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "views/CHTTPDetails.h"
#include "views/LargeTextResponse.h"

namespace wirelens {
namespace {

void Report(const char* what, std::size_t bytes, bool gzip) {
  testdata::CLargeTextView shown(bytes, gzip);
  CHTTPDetails& view = shown.view;
  QSignalSpy& refreshes = *shown.refreshes;
  QElapsedTimer timer, step;
  timer.start();
  step.start();
  view.SetItem(shown.item);
  qint64 longestStall = step.elapsed();
  while (refreshes.isEmpty() && timer.elapsed() < 60000) {
    step.restart();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    longestStall = std::max(longestStall, step.elapsed());
  }
  step.restart();
  view.repaint();
  longestStall = std::max(longestStall, step.elapsed());
  const qint64 ms = timer.elapsed();
  std::printf("%s: %zu MB shown in %lld ms, event loop held at most %lld ms (%lld paragraphs)\n", what,
              bytes >> 20, static_cast<long long>(ms), static_cast<long long>(longestStall),
              static_cast<long long>(view.blockCount()));
}

}  // namespace
}  // namespace wirelens

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  wirelens::Report("plain text", mb << 20, false);
  wirelens::Report("chunked gzip", mb << 20, true);
  return 0;
}
