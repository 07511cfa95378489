/*
 * Watches every key press in the application while the object exists, by installing itself as an
 * event filter on the application. Pump processes the pending events, and during that the filter
 * sets a flag on Escape. The flag is never cleared, so a new pump is needed for each operation. A
 * QCoreApplication must already exist when a pump is made.
 */
#include "platform/ui/escape_pump.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace vantor::ui {

EscapePump::EscapePump() { QCoreApplication::instance()->installEventFilter(this); }

EscapePump::~EscapePump() { QCoreApplication::instance()->removeEventFilter(this); }

bool EscapePump::Pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return escapePressed_;
}

bool EscapePump::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    escapePressed_ = true;
  }
  // The base result is passed on, so Escape is still delivered to its receiver.
  return QObject::eventFilter(watched, event);
}

}  // namespace vantor::ui
