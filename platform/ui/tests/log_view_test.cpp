#include "platform/ui/log_view.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "platform/ui/tests/qt_test_application.h"

namespace vantor::ui {
namespace {

TEST(LogView, AppendsAndReplacesTheProgressLine) {
  LogView log;
  EXPECT_TRUE(log.isReadOnly());
  // The scan's columns line up: every letter takes the same room, whatever
  // family "monospace" resolves to on this machine.
  const QFontMetrics metrics(log.font());
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")),
            metrics.horizontalAdvance(QStringLiteral("WWWW")))
      << log.font().family().toStdString();

  log.Append(QStringLiteral("Scanning CAN bus (Abort with ESCAPE)...\r\n\r\n"));
  log.Append(QStringLiteral("Knoten 1"));
  log.ReplaceLastLine(QStringLiteral("Knoten 2"));
  EXPECT_EQ(log.Text(), QStringLiteral("Scanning CAN bus (Abort with ESCAPE)...\n\nKnoten 2"));
  log.ReplaceLastLine(QString());
  log.Append(QStringLiteral("Modul an 5\r\n"));
  EXPECT_EQ(log.Text(), QStringLiteral("Scanning CAN bus (Abort with ESCAPE)...\n\nModul an 5\n"));
  // After a line break the last line is the empty one.
  log.ReplaceLastLine(QStringLiteral("Ende"));
  EXPECT_EQ(log.Text(), QStringLiteral("Scanning CAN bus (Abort with ESCAPE)...\n\nModul an 5\nEnde"));
}

}  // namespace
}  // namespace vantor::ui
