/*
 * Runs the commissioning commands on a fake host. A harness plays scripted clicks and texts into
 * each expected modal dialog and records the message boxes. The cases cover the SDO dialog, the
 * converter-address preset, a CAN start that fails, and the bus optimisation with its confirmation
 * and measurement.
 */
#include "config/commissioning/commissioning_commands.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <string>
#include <vector>

#include "config/commissioning/commissioning_templates.h"
#include "config/commissioning/tests/fake_host.h"
#include "paramfile/typed_access.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::config {
namespace {

using testing::FakeHost;
using testing::FakeNode;
using ui::testing::Click;
using ui::testing::Harness;
using ui::testing::SetText;

using Events = std::vector<std::string>;

const std::string kCanKeys =
    "[CAN-Hardware]\nBaudRateForCan = 5\n[CAN-Software]\nCanMsgMaxWaitTime = 20000.0\n";

// A transfer that fails inside the dialog shows the dialog's message, not
// the client's error box; the boxes are on again afterwards.
TEST(SdoCommandsTest, TheSdoDialogRunsOnTheCanOnlyBusWithoutErrorBoxes) {
  Harness harness(QStringLiteral("corvel"), QString());
  FakeHost host(kCanKeys);
  host.bus.nodes[1] = FakeNode({{{0x1000, 0}, 0x00020192}});
  int errorBoxes = 0;
  // Counts the SDO client's own error boxes, which must not appear while the dialog runs.
  SetSdoErrorBoxShower([&errorBoxes](const std::string&, const std::string&) { ++errorBoxes; });
  ResetSdoErrorBox(true);
  // The first read goes to the default node 1 and succeeds; the second goes to the absent node 5,
  // which is asked twice, and fails.
  harness.ExpectModal(kSdoDialogTemplate, {Click(kSdoReadButton), SetText(kSdoNodeEdit, "5"),
                                           Click(kSdoReadButton), Click(ui::kIdCancel)});
  EXPECT_TRUE(OnSdoCommunication(host).has_value());
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  EXPECT_EQ(host.events, (Events{"exit control", "init 5", "exit bus"}));
  EXPECT_EQ(host.bus.asked, (std::vector<int>{1, 5, 5}));
  ASSERT_EQ(harness.Boxes().size(), 1u);
  // The German text is chosen because the harness's language is not English.
  EXPECT_EQ(harness.Boxes()[0].request.text, QStringLiteral("Fehler beim Lesen des Objektes"));
  EXPECT_EQ(errorBoxes, 0);
  EXPECT_TRUE(SdoErrorBoxEnabled());
  // Resets the shower so that later tests do not count into this test's local variable.
  SetSdoErrorBoxShower(nullptr);
}

TEST(SdoCommandsTest, TheConverterAddressIsPresetAndFollowedByItsNote) {
  Harness harness(QStringLiteral("corvel"), QString());
  FakeHost host(kCanKeys);
  host.bus.nodes[2] = FakeNode({{{0x4606, 0}, 1}});
  // Writing with the preset fields stores 9 in node 2's object 0x4606, which held 1.
  harness.ExpectModal(kSdoDialogTemplate, {Click(kSdoWriteButton), Click(ui::kIdCancel)});
  OnKebAddress(host);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  EXPECT_EQ((host.bus.nodes[2].values[{0x4606, 0}]), 9u);
  // The done note comes between the dialog and the end of the bus.
  EXPECT_EQ(host.events, (Events{"exit control", "init 5",
                                 std::string(kKebAddressDone.english), "exit bus"}));
}

TEST(SdoCommandsTest, ACanOnlyStartThatFailsSaysWhyAndOpensNoDialog) {
  Harness harness(QStringLiteral("corvel"), QString());
  // Without the wait time the command reports the settings and never starts the bus; a failed
  // start reports the initialisation error, and neither case opens a dialog.
  FakeHost unreadable("[CAN-Hardware]\nBaudRateForCan = 5\n");
  EXPECT_FALSE(OnSdoCommunication(unreadable).has_value());
  EXPECT_EQ(unreadable.events,
            (Events{"exit control", "Error reading baud rate or value for timeout"}));
  FakeHost down(kCanKeys);
  down.initResult = 0xC9100008;
  EXPECT_FALSE(OnKebAddress(down).has_value());
  EXPECT_EQ(down.events, (Events{"exit control", "init 5", "Error initializing CAN bus."}));
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

std::int16_t LookAhead(FakeHost& host) {
  std::int16_t value = 0;
  paramfile::GetParameterShort(host.Configuration(), "CAN-Hardware", "LookAheadDesPosiMaxNo",
                               value);
  return value;
}

TEST(BusOptimisationCommandTest, ChangesTheLookAheadOnlyWhenConfirmedAndMeasured) {
  const std::string keys =
      "[CAN-Hardware]\nLookAheadDesPosiMaxNo = 40\nInterruptCycle = 1000\n"
      "[TechPara]\nAmplifyMaxNoBufferedDesCoor = 16\n";
  struct Case {
    const char* name;
    bool ready;
    bool confirm;
    std::uint32_t latencyResult;
    Events events;
    std::int16_t lookAhead;
  };
  // In the failed measurement the reported code 152240134 is 0x09130006, the result 0xC9130006
  // with its top two bits cleared; answering No or an unready controller stops before any
  // measurement.
  for (const Case& c : {
           Case{"measured", true, true, 0x09140000,
                {"init control", "ask", "latency", "modified", "done"}, 75},
           Case{"answered No", true, false, 0x09140000, {"init control", "ask"}, 40},
           Case{"controller not ready", false, true, 0x09140000, {"init control"}, 40},
           Case{"measurement failed", true, true, 0xC9130006,
                {"init control", "ask", "latency", "can error 152240134"}, 40},
       }) {
    SCOPED_TRACE(c.name);
    FakeHost host(keys);
    host.controllerReady = c.ready;
    host.confirm = c.confirm;
    host.latencyResult = c.latencyResult;
    // With a cycle of 1000 this is 30.5 cycles, and with minimum 16 a successful measurement gives
    // 75; every other case leaves 40.
    host.latency.CompletionIntervalMax = 30 * 1000 + 500;
    OnBusOptimisation(host);
    EXPECT_EQ(host.events, c.events);
    EXPECT_EQ(LookAhead(host), c.lookAhead);
  }
}

}  // namespace
}  // namespace vantor::config
