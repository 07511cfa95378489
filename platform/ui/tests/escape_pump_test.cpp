#include "platform/ui/escape_pump.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>

#include "platform/ui/tests/qt_test_application.h"

namespace vantor::ui {
namespace {

void PostKey(QWidget& target, int key) {
  QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
}

TEST(EscapePump, SeesEscapeAmongThePendingEvents) {
  QLineEdit log;
  EscapePump pump;
  PostKey(log, Qt::Key_F3);
  EXPECT_FALSE(pump.Pump());
  PostKey(log, Qt::Key_Escape);
  EXPECT_TRUE(pump.Pump());
  EXPECT_TRUE(pump.Pump());  // stays seen

  // A new pump starts unaware; one gone no longer watches.
  EscapePump next;
  EXPECT_FALSE(next.Pump());
}

}  // namespace
}  // namespace vantor::ui
