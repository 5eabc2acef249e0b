// Waiting in the tests of the running program: the loop waits as the program's does (idle
// passes run when it is about to wait), a tick wakes it up. A window's first paint can reach
// the screen a while after it was counted, so what the screen shows is polled, not read once.
#pragma once

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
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

// Lets the loop run for a while: flights of the camera end, late paints land.
inline void Settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  WaitFor([&] { return timer.elapsed() > milliseconds; }, milliseconds + 1000);
}

// The colour the screen shows at the middle of a widget.
inline QColor CentrePixel(QWidget* view) {
  const QPoint centre = view->mapToGlobal(view->rect().center());
  return view->screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Whether a pixel shows a colour given as 0x00BBGGRR, within 2 per channel.
inline bool ShowsColor(const QColor& pixel, int32_t color) {
  return std::abs(pixel.red() - (color & 0xFF)) <= 2 &&
         std::abs(pixel.green() - ((color >> 8) & 0xFF)) <= 2 &&
         std::abs(pixel.blue() - ((color >> 16) & 0xFF)) <= 2;
}
