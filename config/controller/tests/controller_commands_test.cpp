/*
 * Runs the reset, limit-switch, diagnosis and version commands against a recording fake host and
 * compares the ordered events each command leaves and the flags it sets. A second block checks
 * that the handling-axis library's error-text lookup answers only rows below its exported row
 * count. Each table case builds a fresh host, so events and flags from one case never reach the
 * next.
 */
#include "config/controller/controller_commands.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/controller/tests/fake_controller_host.h"
#include "config/controller/version_texts.h"

namespace vantor::corvel {
namespace {

using testing::FakeControllerHost;
using testing::kOk;
using Events = std::vector<std::string>;

TEST(ControllerCommandsTest, ResetSetsTheFlagOnlyWhenTheResetSucceeds) {
  struct Case {
    const char* name;
    bool ready;
    std::uint32_t result;
    Events events;
    bool resetDone;
  };
  for (const Case& c : {
           Case{"succeeds", true, kOk, {"init control", "mctl_Reset"}, true},
           Case{"drive faulty",
                true,
                0xC9130012,
                {"init control", "mctl_Reset", "can error 152240146"},
                false},
           Case{"controller not ready", false, kOk, {"init control"}, true},
       }) {
    SCOPED_TRACE(c.name);
    FakeControllerHost host;
    host.controllerReady = c.ready;
    host.resetResult = c.result;
    // The flag starts set in every case. The "controller not ready" case therefore shows that a
    // refused initialisation returns before mctl_Reset and leaves the flag alone, while "drive
    // faulty" shows that a failed reset clears it.
    host.flags.controllerResetDone.store(true);
    RunReset(host);
    EXPECT_EQ(host.events, c.events);
    EXPECT_EQ(host.flags.controllerResetDone.load(), c.resetDone);
  }
}

TEST(ControllerCommandsTest, LeaveLimitSwitchesAndDiagnosis) {
  FakeControllerHost host;
  // 0xF9130012 is shown as 152240146, which is 0x09130012, the same code the reset's 0xC9130012
  // gives. The top nibble is dropped before the error box, so results that differ only there show
  // the same code; the command asks with mask 7 and a second argument of 0.
  host.leaveResult = 0xF9130012;
  RunLeaveLimitSwitches(host);
  EXPECT_EQ(host.events, (Events{"mctl_LeaveHWLS 7 0", "can error 152240146"}));

  // The diagnosis's own result is not looked at; it needs the controller.
  host.events.clear();
  // The fake's diagnosis always returns 0xC9130006, yet no error event follows, so the command
  // ignores its result. With the controller refused, the second run stops right after init
  // control.
  RunDiagnosis(host);
  host.controllerReady = false;
  RunDiagnosis(host);
  EXPECT_EQ(host.events, (Events{"init control", "mctl_Diagnosis", "init control"}));
}

LinkoraVersionRecord VersionRecord() {
  LinkoraVersionRecord record{};
  // Only the last four numbers reach the box, each printed two digits wide, as 01.70.00.13.
  const std::uint32_t version[5] = {9, 1, 70, 0, 13};
  std::memcpy(record.Version, version, sizeof(version));
  std::strcpy(record.ProductText, "Vantor CAN-CNC");
  // A text that fills its field without a terminator is read to its end.
  std::memset(record.AddressText, 'a', sizeof(record.AddressText));
  return record;
}

TEST(ControllerCommandsTest, VersionBoxShowsTheLibraryAndTheDriver) {
  struct Case {
    const char* name;
    std::string configuration;
    std::optional<common::DriverVersion> driver;
    std::string driverEvent;
    QString driverLine;
  };
  // The driver line depends on both the interface kind and the version returned. The PC/104 case
  // names the PCI version yet stays unidentified, because the fake answers kind 1 with nothing.
  // The last case gives the PCI digits with a different first field and is also unidentified, so
  // the digits alone do not identify the driver. A missing KernelModus reaches the query as 1.
  for (const Case& c : {
           Case{"PCI card", "[CAN-Hardware]\nCanInterface = 2\n", common::kPciDriverVersion,
                "driver 2 1", QStringLiteral("PCI Can Driver Version: 01.70.00.10")},
           Case{"parallel-port adapter", "[CAN-Hardware]\nCanInterface = 0\nKernelModus = 1\n",
                common::kParallelPortDriverVersion, "driver 0 1",
                QStringLiteral("LPT Can Driver Version: 01.55.00.41")},
           Case{"PC/104 card", "[CAN-Hardware]\nCanInterface = 1\nKernelModus = 3\n",
                common::kPciDriverVersion, "driver 1 3",
                QStringLiteral("Unidentified Can Driver Version!")},
           Case{"no answer", "[CAN-Hardware]\nCanInterface = 0\n", std::nullopt, "driver 0 1",
                QStringLiteral("Unidentified Can Driver Version!")},
           Case{"other interface kind", "[CAN-Hardware]\nCanInterface = 2\n",
                common::DriverVersion{1, 1, 70, 0, 10}, "driver 2 1",
                QStringLiteral("Unidentified Can Driver Version!")},
       }) {
    SCOPED_TRACE(c.name);
    FakeControllerHost host(c.configuration);
    host.driverVersion = c.driver;
    host.versionRecord = VersionRecord();
    RunSoftwareVersion(host);
    EXPECT_EQ(host.events, (Events{"exit control", c.driverEvent, "mctl_GetVersion",
                                   "box Version information"}));
    // The box joins the product text, a blank line, the library version, the driver line, the
    // program version, a blank line and all 258 'a' characters of AddressText. Those characters
    // are read to the field's end with no terminator.
    EXPECT_EQ(host.boxText,
              QStringLiteral("Vantor CAN-CNC\n\nMotion Control Version: 01.70.00.13\n") +
                  c.driverLine + QStringLiteral("\nCorvel Version:          01.70.00.13\n\n") +
                  QString(258, u'a') + QStringLiteral("\n"));
  }
}

// A handle on the driver that does not close is told at once; the version
// it gave and the box still follow.
TEST(ControllerCommandsTest, AFailedCloseOfTheDriverIsShown) {
  FakeControllerHost host("[CAN-Hardware]\nCanInterface = 2\n");
  host.driverVersion = common::kPciDriverVersion;
  host.driverCloseFails = true;
  host.versionRecord = VersionRecord();
  RunSoftwareVersion(host);
  EXPECT_EQ(host.events,
            (Events{"exit control", "driver 2 1", "text Impossibly to close Can Driver!",
                    "mctl_GetVersion", "box Version information"}));
  EXPECT_TRUE(host.boxText.contains(QStringLiteral("PCI Can Driver Version: 01.70.00.10")));
}

TEST(ControllerCommandsTest, VersionBoxIsNotShownWhenTheLibraryFails) {
  FakeControllerHost host;
  // A failing mctl_GetVersion ends the command with the error box and no version box. The
  // controller is still exited and the driver still asked first, with kind 0 and mode 1 taken from
  // an empty configuration.
  host.versionResult = 0xC9130003;  // no channel
  RunSoftwareVersion(host);
  EXPECT_EQ(host.events,
            (Events{"exit control", "driver 0 1", "mctl_GetVersion", "can error 152240131"}));
}

}  // namespace
}  // namespace vantor::corvel

namespace vantor::corvel {
namespace {

// PIVEX_TEXT_INDEX turns a result into its table row. The fault row gives the English and the
// German entry; the row count itself and 0xFFFF both lie past the table and give nothing.
TEST(PivexCallsTest, ErrorTextsAreReadOnlyBelowTheRowCount) {
  const PivexCalls calls = LibraryPivexCalls();
  const std::uint32_t faultRow = PIVEX_TEXT_INDEX(PIVEX_E_AXIS_FAULT);
  ASSERT_LT(faultRow, pivex_global_errorTextCount);
  EXPECT_EQ(calls.errorText(faultRow, true), std::string(pivex_global_strError_eng[faultRow]));
  EXPECT_EQ(calls.errorText(faultRow, false), std::string(pivex_global_strError[faultRow]));
  EXPECT_EQ(calls.errorText(pivex_global_errorTextCount, true), std::nullopt);
  EXPECT_EQ(calls.errorText(0xFFFF, false), std::nullopt);
}

}  // namespace
}  // namespace vantor::corvel
