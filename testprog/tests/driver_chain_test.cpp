// The driver requests of Probex against the driver host on the default
// machine (the simulated PCI card), in a namespace of their own.
#include <gtest/gtest.h>

#include <QAction>
#include <array>
#include <cstring>

#include "common/driver_requests.h"
#include "common/status_code.h"
#include "examples/tests/chain_processes.h"
#include "interface/include/linkora.h"
#include "platform/os/device/device_handle.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/user_settings_file.h"
#include "testprog/command_ids.h"
#include "testprog/driver_session.h"
#include "testprog/parameter_templates.h"
#include "testprog/port_dialogs.h"
#include "testprog/probex_frame.h"
#include "testprog/result_display.h"

namespace vantor::testprog {
namespace {

using ui::testing::Click;
using ui::testing::Select;
using ui::testing::SetText;
namespace dialog = port_dialog;

// Fixture for one Probex frame that drives the driver host. The base chain starts first, then the
// host on machine_, then the harness and the frame; TearDown undoes these in reverse.
class ProbexDriverChain : public examples_test::ChainTest {
 protected:
  ProbexDriverChain() : ChainTest("probex-driver") {}
  // Used by fixtures that run on a machine file of their own.
  explicit ProbexDriverChain(std::string machine)
      : ChainTest("probex-driver"), machine_(std::move(machine)) {}

  void SetUp() override {
    ChainTest::SetUp();
    StartDevhost(machine_);
    // A fatal failure in StartDevhost only returns from that call, so SetUp checks for it before
    // building the frame.
    ASSERT_FALSE(HasFatalFailure());
    harness_ = std::make_unique<ui::testing::Harness>(QStringLiteral("Probex"),
                                                      QStringLiteral(VANTOR_SCREENSHOT_DIR));
    frame_ = std::make_unique<ProbexFrame>();
    // Create must succeed before any command can be invoked on the frame.
    ASSERT_TRUE(frame_->Create());
  }
  void TearDown() override {
    // The frame is destroyed while the harness still exists. Then the harness's collected failures
    // are checked, and only after that is the harness reset.
    frame_.reset();
    EXPECT_TRUE(harness_->Failures().isEmpty()) << harness_->Failures().join('\n').toStdString();
    harness_.reset();
    ChainTest::TearDown();
  }

  // Runs the command and returns the text of the one box it showed.
  std::string Shown(int commandId) {
    // Counting boxes before and after checks that the command showed exactly one box. Any other
    // count fails the test and yields an empty string.
    const std::size_t before = harness_->Boxes().size();
    EXPECT_TRUE(frame_->Commands().Invoke(commandId)) << commandId;
    if (harness_->Boxes().size() != before + 1) {
      ADD_FAILURE() << "command " << commandId << " showed " << harness_->Boxes().size() - before
                    << " boxes";
      return {};
    }
    const auto& box = harness_->Boxes().back().request;
    // Every result box must carry kResultCaption.
    EXPECT_EQ(box.caption.toStdString(), kResultCaption);
    return box.text.toStdString();
  }
  std::string Opened(const QString& name) {
    // The dialog answers are queued before the command, because the open command shows the name
    // dialog modally inside Invoke.
    harness_->ExpectModal(dialog::kDriverNameTemplate,
                          {SetText(dialog::kDriverName, name), Click(ui::kIdOk)});
    return Shown(command::kDriverOpen);
  }
  ui::CommandState State(int commandId) {
    // UpdateAll refreshes every action's enabled and checked state. Without it, the read could
    // give the state from before the last command.
    frame_->Commands().UpdateAll();
    QAction* action = frame_->Commands().Action(commandId);
    return {action->isEnabled(), action->isChecked()};
  }

  ui::testing::UserSettingsFile settings_;
  std::unique_ptr<ui::testing::Harness> harness_;
  std::unique_ptr<ProbexFrame> frame_;
  std::string machine_;
};

class ProbexParallelPortChain : public ProbexDriverChain {
 protected:
  // The same fixture, run on the parallel-port machine file from the examples folder.
  ProbexParallelPortChain()
      : ProbexDriverChain(VANTOR_EXAMPLES_FOLDER "/tests/data/parallel_port_machine.json") {}
};

// Initialisation file given to mctl_Initialize.
const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";

TEST_F(ProbexDriverChain, OpensTarnis1AndTriesItsRequests) {
  // A .dll name is refused by its extension. A name without an extension is taken as a device name
  // and only then fails to open.
  EXPECT_EQ(Opened(QStringLiteral("x.dll")), kBadExtensionText);
  EXPECT_EQ(Opened(QStringLiteral("nirgendwo")), kOpenFailedText);
  // With no device open, Close is disabled.
  EXPECT_FALSE(State(command::kDriverClose).enabled);
  EXPECT_EQ(Opened(QStringLiteral("tarnis1.sys")), kOpenedText);
  // After a successful open, Open is disabled and the handle starts released: Release is checked,
  // Claim is not.
  EXPECT_FALSE(State(command::kDriverOpen).enabled);
  EXPECT_TRUE(State(command::kDriverClose).enabled);
  EXPECT_TRUE(State(command::kDriverRelease).checked);
  EXPECT_FALSE(State(command::kDriverClaim).checked);

  // rfind with position 0 is a starts-with test; the seconds after the prefix vary.
  EXPECT_EQ(Shown(command::kDriverRunTime).rfind("Laufzeit [s] seit dem Treiberstart = ", 0), 0u);

  // Claim and Release are a pair of checked actions: each success moves the check from one to the
  // other.
  EXPECT_EQ(Shown(command::kDriverClaim), DriverStatusText(common::kDriverSuccess));
  EXPECT_TRUE(State(command::kDriverClaim).checked);
  EXPECT_FALSE(State(command::kDriverRelease).checked);
  EXPECT_EQ(Shown(command::kDriverRelease), DriverStatusText(common::kDriverSuccess));
  EXPECT_FALSE(State(command::kDriverClaim).checked);
  EXPECT_TRUE(State(command::kDriverRelease).checked);

  // The latency request is refused with a driver status, and LatencyText shows that status's text.
  EXPECT_EQ(Shown(command::kDriverLatency), DriverStatusText(0xC910000A));

  // The PCI driver does not serve the port requests: the request fails.
  harness_->ExpectModal(dialog::kDynInTemplate,
                        {SetText(dialog::kDynInAddress, "378"), Click(ui::kIdOk)});
  EXPECT_EQ(Shown(command::kDriverDynPortIn),
            DeviceFailureText(DeviceFailure::kRequestFailed, os::kStatusNotImplemented));

  // The dialog sends a run of the parallel-port adapter, which the PCI
  // driver refuses as a bad record; the run state stays clear.
  harness_->ExpectModal(dialog::kRunTemplate, {Click(ui::kIdOk)});
  EXPECT_EQ(Shown(command::kDriverStartRun), DriverStatusText(0xC910000B));
  EXPECT_FALSE(State(command::kDriverStartRun).checked);
  EXPECT_TRUE(State(command::kDriverStopRun).checked);
  // Without a run of its own the handle may not switch the watchdog.
  EXPECT_NE(Shown(command::kDriverWatchdogEnable), DriverStatusText(common::kDriverSuccess));
  EXPECT_FALSE(State(command::kDriverWatchdogEnable).checked);
  EXPECT_TRUE(State(command::kDriverWatchdogDisable).checked);
  EXPECT_EQ(Shown(command::kDriverStopRun), DriverStatusText(common::kDriverSuccess));

  // After Close, Open is enabled again, Release loses its check, and requests give the none-open
  // text.
  EXPECT_EQ(Shown(command::kDriverClose), kClosedText);
  EXPECT_TRUE(State(command::kDriverOpen).enabled);
  EXPECT_FALSE(State(command::kDriverClose).enabled);
  EXPECT_FALSE(State(command::kDriverRelease).checked);
  EXPECT_EQ(Shown(command::kDriverLatency), DeviceFailureText(DeviceFailure::kNoneOpen));
}

TEST_F(ProbexDriverChain, ClaimOfADeviceAnotherHandleOwnsShowsItsRefusal) {
  // Upper case opens too, since the device name is upper-cased either way.
  ASSERT_EQ(Opened(QStringLiteral("TARNIS1.SYS")), kOpenedText);
  // A second handle to the same device claims it directly with IOCTL_CAN_CLAIM.
  auto other = os::DeviceHandle::Open("\\\\.\\tarnis1");
  ASSERT_EQ(other.error, os::DeviceOpenError::kNone);
  std::array<std::uint8_t, 4> status{};
  ASSERT_TRUE(os::IoSucceeded(other.handle.Control(common::IOCTL_CAN_CLAIM, {}, status).status));
  // Probex's claim is refused while the other handle holds the claim, and it succeeds once that
  // handle is closed.
  EXPECT_EQ(Shown(command::kDriverClaim), DriverStatusText(0xC9100003));
  EXPECT_FALSE(State(command::kDriverClaim).checked);
  other.handle.Close();
  EXPECT_EQ(Shown(command::kDriverClaim), DriverStatusText(common::kDriverSuccess));
  EXPECT_EQ(Shown(command::kDriverClose), kClosedText);
}

// The kernel started by the initialisation claims the device that Probex
// holds open; Probex's own claim is then refused. The library commands
// show their results and dialogs on the running machine.
TEST_F(ProbexDriverChain, LibraryCommandsOnTheInitialisedMachine) {
  int resets = 0;
  // The fixture's frame is replaced by one whose reset hook counts successful resets.
  ProbexExtensions extensions;
  extensions.onResetSucceeded = [&resets] { ++resets; };
  frame_ = std::make_unique<ProbexFrame>(std::move(extensions));
  ASSERT_TRUE(frame_->Create());
  ASSERT_EQ(Opened(QStringLiteral("tarnis1.sys")), kOpenedText);
  // The library is initialised with the sample file while Probex still holds the device open.
  ASSERT_EQ(mctl_Initialize(kSampleIni.c_str()), LINKORA_SUCCESS);
  EXPECT_EQ(Shown(command::kDriverClaim), DriverStatusText(0xC9100003));
  EXPECT_FALSE(State(command::kDriverClaim).checked);
  EXPECT_EQ(Shown(command::kDriverClose), kClosedText);

  // Reset goes through the library and succeeds, and the hook runs exactly once.
  EXPECT_EQ(Shown(command::kReset), ErrorCodeText(common::kLibrarySuccess));
  EXPECT_EQ(resets, 1);

  // Dialogs filled from the library show instead of a result box.
  std::size_t before = harness_->Boxes().size();
  harness_->ExpectModal(tpl::kAxisErrors, {Click(ui::kIdOk)});
  EXPECT_TRUE(frame_->Commands().Invoke(command::kAxisErrors));
  harness_->ExpectModal(tpl::kPathStatus, {Click(ui::kIdOk)});
  EXPECT_TRUE(frame_->Commands().Invoke(command::kPathStatus));
  EXPECT_EQ(harness_->Boxes().size(), before);

  // Whatever the kernel answers, the box names it.
  harness_->ExpectModal(tpl::kPathBufferSize, {SetText(1211, "30"), Click(ui::kIdOk)});
  EXPECT_NE(Shown(command::kPathBufferSize), kUnknownErrorText);
  harness_->ExpectModal(tpl::kVelocity, {Click(ui::kIdOk)});
  EXPECT_NE(Shown(command::kVelocity), kUnknownErrorText);
  // Diagnosis shows its result only when it failed.
  before = harness_->Boxes().size();
  // On this running machine diagnosis succeeds, so no box is added.
  EXPECT_TRUE(frame_->Commands().Invoke(command::kDiagnosis));
  EXPECT_EQ(harness_->Boxes().size(), before);

  // After mctl_Exit, the reset command fails with a library status shown as its text.
  // ExpectNothingLeft is the base chain's closing check.
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  EXPECT_EQ(Shown(command::kReset), ErrorCodeText(0xC9140002));
  ExpectNothingLeft();
}

TEST_F(ProbexParallelPortChain, RavundPortsAndARunOfTheDongle) {
  // Opened without .sys, so the device name is RAVUND.
  ASSERT_EQ(Opened(QStringLiteral("Ravund")), kOpenedText);

  // Slot 0 writes the test port, slot 1 reads the printer status.
  harness_->ExpectModal(dialog::kTableTemplate,
                        {Click(dialog::kTableWrite), SetText(dialog::kTableAddress, "300"),
                         Select(dialog::kTablePorts, 1), Click(dialog::kTableRead),
                         SetText(dialog::kTableAddress, "379"), Click(ui::kIdOk)});
  // The port table is read back from the driver. The addresses are typed in hex: slot 0 writes
  // 0x300, slot 1 reads 0x379, and the third slot is untouched.
  EXPECT_EQ(Shown(command::kDriverStaPortDefine), DriverStatusText(common::kDriverSuccess));
  PortTable readBack;
  const auto answer = frame_->Driver().StaticPortConfiguration(readBack);
  ASSERT_TRUE(answer.delivered);
  EXPECT_EQ(readBack.ports[0], (PortSlot{PortKind::kWrite, 0x300}));
  EXPECT_EQ(readBack.ports[1], (PortSlot{PortKind::kRead, 0x379}));
  EXPECT_EQ(readBack.ports[2], PortSlot{});
  // Query shows the table in the same dialog, which is closed with OK.
  harness_->ExpectModal(dialog::kTableTemplate, {Click(ui::kIdOk)});
  EXPECT_TRUE(frame_->Commands().Invoke(command::kDriverStaPortQuery));

  // The access command shows two dialogs in turn. The first is answered Yes with the value
  // 10100101 (0xA5), the second is only confirmed with OK, and no result box follows.
  harness_->ExpectModal(
      dialog::kAccessTemplate,
      {Click(dialog::kAccessYes), SetText(dialog::kAccessValue, "10100101"), Click(ui::kIdOk)});
  harness_->ExpectModal(dialog::kAccessTemplate, {Click(ui::kIdOk)});
  const std::size_t before = harness_->Boxes().size();
  EXPECT_TRUE(frame_->Commands().Invoke(command::kDriverStaPortAccess));
  EXPECT_EQ(harness_->Boxes().size(), before);

  // Writes 00001111 (0x0F) to port 0x300, then reads port 0x379; the read's text begins with
  // kInputValuePrefix.
  harness_->ExpectModal(dialog::kDynOutTemplate,
                        {SetText(dialog::kDynOutAddress, "300"),
                         SetText(dialog::kDynOutValue, "00001111"), Click(ui::kIdOk)});
  EXPECT_EQ(Shown(command::kDriverDynPortOut), DriverStatusText(common::kDriverSuccess));
  harness_->ExpectModal(dialog::kDynInTemplate,
                        {SetText(dialog::kDynInAddress, "379"), Click(ui::kIdOk)});
  EXPECT_EQ(Shown(command::kDriverDynPortIn).rfind(kInputValuePrefix, 0), 0u);

  // The dialog's defaults: tick 8 x 128 us, 5 ticks a cycle, 1 Mbit/s.
  harness_->ExpectModal(dialog::kRunTemplate, {Click(ui::kIdOk)});
  EXPECT_EQ(Shown(command::kDriverStartRun), DriverStatusText(common::kDriverSuccess));
  EXPECT_TRUE(State(command::kDriverStartRun).checked);
  EXPECT_FALSE(State(command::kDriverStopRun).checked);
  EXPECT_EQ(
      Shown(command::kDriverLatency).rfind("Gewünschte Interruptperiode [s]: 0.005120000 ", 0), 0u);
  // With a run of its own, the handle may switch the watchdog on and off, and the two actions swap
  // checks like Claim and Release.
  EXPECT_EQ(Shown(command::kDriverWatchdogEnable), DriverStatusText(common::kDriverSuccess));
  EXPECT_TRUE(State(command::kDriverWatchdogEnable).checked);
  EXPECT_FALSE(State(command::kDriverWatchdogDisable).checked);
  EXPECT_EQ(Shown(command::kDriverWatchdogDisable), DriverStatusText(common::kDriverSuccess));
  EXPECT_TRUE(State(command::kDriverWatchdogDisable).checked);
  // Stopping the run moves the check back to StopRun.
  EXPECT_EQ(Shown(command::kDriverStopRun), DriverStatusText(common::kDriverSuccess));
  EXPECT_FALSE(State(command::kDriverStartRun).checked);
  EXPECT_TRUE(State(command::kDriverStopRun).checked);
  EXPECT_EQ(Shown(command::kDriverClose), kClosedText);
}

}  // namespace
}  // namespace vantor::testprog
