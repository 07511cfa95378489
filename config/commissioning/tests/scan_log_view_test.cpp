/*
 * Checks that scan output sent through ScanLogOnView reaches a LogView as finished lines, with no
 * progress text left behind. A full ScanNodes runs over a fake bus with a described node 2 and an
 * empty node 4, after a line the view already held; the second test pins down which carriage
 * returns are dropped.
 */
#include "config/commissioning/scan_log_view.h"

#include <gtest/gtest.h>

#include "config/commissioning/bus_scan.h"
#include "config/commissioning/tests/fake_bus.h"
#include "platform/ui/log_view.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::config {
namespace {

using testing::FakeBus;
using testing::FakeNode;

// The scan on the view: each progress line is replaced, so that only the
// nodes' lines remain, one per line.
TEST(ScanLogOnViewTest, ProgressLinesLeaveNothingBehind) {
  ui::LogView view;
  view.Append(QStringLiteral("Datei              : unbekannt\r\n"));
  ScanLogOnView log(view);
  FakeBus bus;
  bus.nodes[2] = FakeNode({{{0x1000, 0}, 0x00020192}}, {{{0x100A, 0}, "K903"}});
  bus.nodes[4] = FakeNode();
  SdoClient client(0x1000, 0, 1, 40000, bus.Exchange());
  ScanNodes(client, log, nullptr, true, false);
  EXPECT_EQ(view.Text().toStdString(),
            "Datei              : unbekannt\n"
            "Node_CanID =   2 - Vantor DC Servo Drive - PWK5090/ZEB11 with K903 - Version: K903\n"
            "Node_CanID =   4 - Unknown Can Modul\n"
            "\nScanning completed !\n");
}

TEST(ScanLogOnViewTest, OnlyLoneCarriageReturnsAreLeftOut) {
  // Only the \r of \r\n survives here: "b\rc" loses its \r, and so do the one in "\n\r" and the
  // final one.
  EXPECT_EQ(WithoutLoneCarriageReturns("a\r\nb\rc\n\rd\r"), "a\r\nbc\nd");
}

}  // namespace
}  // namespace vantor::config
