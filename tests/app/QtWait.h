// Waiting for the event loop in GoogleTest tests. Qt's QTRY_ macros report
// to a QtTest run that is not there and only return from the test, so a
// condition that never came would pass unnoticed: tests assert on this instead.
#pragma once

#include <QDeadlineTimer>
#include <QTest>

namespace wirelens::testing {

// Runs the event loop until ready() holds or timeoutMs passes; ready()'s last answer.
template <typename Ready>
bool WaitUntil(Ready ready, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!ready()) {
    if (deadline.hasExpired()) return ready();
    QTest::qWait(5);
  }
  return true;
}

}  // namespace wirelens::testing
