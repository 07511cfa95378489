// Waiting in a test with the event loop running, always within a bound.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>

namespace vantor::ui::testing {

// Runs the event loop until `done` holds or the deadline passes.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int deadlineMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > deadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace vantor::ui::testing
