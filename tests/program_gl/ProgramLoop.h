// Waiting in the tests of the running program: the loop waits as the program's does (idle
// passes run when it is about to wait), a tick wakes it up.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

inline bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
  QTimer tick;
  tick.start(20);
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}
