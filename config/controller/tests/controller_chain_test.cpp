// The controller tests over the whole chain, in the test's own namespace:
// the driver host on the homing machine, the kernel the interface library
// starts, the program's driver handle for the version, and the handling-axis
// library's stand-in beside the real reset.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "config/commissioning/bus_optimisation.h"
#include "config/controller/controller_commands.h"
#include "config/controller/controller_templates.h"
#include "config/controller/handling_axis_dialog.h"
#include "config/controller/homing_dialog.h"
#include "config/controller/homing_run.h"
#include "config/controller/tests/fake_controller_host.h"
#include "config/controller_link.h"
#include "config/driver_access.h"
#include "examples/tests/chain_processes.h"
#include "paramfile/defaults.h"
#include "paramfile/typed_access.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::corvel {
namespace {

namespace fs = std::filesystem;
using examples_test::ChainTest;
using ui::testing::Click;
using ui::testing::Select;
using ui::testing::SetText;
using Events = std::vector<std::string>;

const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kHomingMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/homing_machine.json";
constexpr auto kGenerous = std::chrono::seconds(30);

template <typename Condition>
bool Await(Condition&& done) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The program's host over the real libraries: the controller comes up from
// one initialisation file, the driver's version comes through the
// program's own handle; boxes are recorded.
class ChainHost final : public testing::FakeControllerHost {
 public:
  ChainHost(const std::string& lines, std::string ini)
      : FakeControllerHost(lines),
        ini_(std::move(ini)),
        calls_(LibraryControllerCalls()),
        pivex_(LibraryPivexCalls()) {}
  ~ChainHost() override { ExitControl(); }

  bool InitCncControl() override {
    events.push_back("init control");
    if (!up_) {
      const std::uint32_t result = mctl_Initialize(ini_.c_str());
      if (!Succeeded(result)) {
        ShowCanError(ShownCanErrorCode(result));
        return false;
      }
      up_ = true;
    }
    flags.controllerInitialised.store(true);
    return true;
  }
  void ExitControl() override {
    if (up_) mctl_Exit();
    up_ = false;
    flags.ClearHoming();
    flags.controllerResetDone.store(false);
    flags.controllerInitialised.store(false);
  }
  CanDriverQuery QueryCanDriver(std::uint32_t interfaceKind, std::uint32_t kernelMode) override {
    return QueryCanDriverVersion(interfaceKind, kernelMode);
  }
  ControllerCalls& Calls() override { return calls_; }
  PivexCalls& Pivex() override { return pivex_; }

  std::vector<std::string> CanErrors() const {
    std::vector<std::string> errors;
    for (const auto& event : events) {
      if (event.rfind("can error", 0) == 0) errors.push_back(event);
    }
    return errors;
  }

 private:
  std::string ini_;
  bool up_ = false;
  ControllerCalls calls_;
  PivexCalls pivex_;
};

// Bounds a homing run of the homing machine generously.
constexpr int kHomingGraceMs = 180000;

class ControllerChainTest : public ChainTest {
 protected:
  ControllerChainTest() : ChainTest("corvel-controller-chain") {}

  void SetUp() override {
    ChainTest::SetUp();
    ::setenv("VANTOR_DIAGNOSIS_DIR", (folder_ / "Diagnosis").c_str(), 1);
    harness_ = std::make_unique<ui::testing::Harness>(QStringLiteral("corvel"),
                                                      QStringLiteral(VANTOR_SCREENSHOT_DIR));
    // The homing dialog stays open until the machine is homed, which on a
    // loaded machine takes longer than the harness's default grace.
    harness_->SetScriptedModalGrace(kHomingGraceMs);
    ini_ = examples_test::WriteIniWith(kSampleIni, folder_ / "machine.ini",
                                       {{"MeasureLatenzTime", "true"}});
  }
  void TearDown() override {
    EXPECT_TRUE(harness_->Failures().isEmpty()) << harness_->Failures().join("\n").toStdString();
    harness_.reset();
    ::unsetenv("VANTOR_DIAGNOSIS_DIR");
    ChainTest::TearDown();
  }

  LinkoraMotionControlStatus Status() {
    LinkoraMotionControlStatus status{};
    EXPECT_EQ(mctl_GetStatus(&status, sizeof status), LINKORA_SUCCESS);
    return status;
  }
  std::int64_t DriveValue(int node, const char* object) {
    const std::string answer = Control("node can0 " + std::to_string(node) + " read " + object);
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return std::strtoll(answer.c_str() + 3, nullptr, 0);
  }

  std::unique_ptr<ui::testing::Harness> harness_;
  std::string ini_;
};

TEST_F(ControllerChainTest, ResetHomingLimitSwitchDiagnosisLatencyVersionAndAFaultyDrive) {
  StartDevhost(kHomingMachine);
  ASSERT_FALSE(HasFatalFailure());
  ChainHost host("[CAN-Hardware]\nCanInterface = 2\nKernelModus = 1\n", ini_);

  RunReset(host);
  EXPECT_EQ(host.CanErrors(), Events{});
  ASSERT_TRUE(host.flags.controllerResetDone.load());

  // Homing all in the dialog; the homing run leaves the drives to be reset.
  {
    HomingDialog homing(host, kHomeAll, false);
    harness_->ExpectModal(kHomingTemplate, {});
    EXPECT_EQ(homing.Run(), HomingDialog::kEndedByWorker);
    EXPECT_FALSE(homing.Broken());
  }
  EXPECT_TRUE(host.flags.AxesHomed());
  RunReset(host);
  EXPECT_EQ(host.CanErrors(), Events{});

  // X on its negative limit switch; the command moves it off. X homed
  // just above the switch's release (-2000000 on the drive's own scale):
  // the switch moved up a little lies above where X stands.
  ASSERT_EQ(Control("node can0 1 switch negative-limit -1995000"), "ok");
  ASSERT_TRUE(Await([&] { return (Status().NegHWLSMask & 0b001) != 0; }));
  RunLeaveLimitSwitches(host);
  EXPECT_EQ(host.CanErrors(), Events{});
  EXPECT_EQ(DriveValue(1, "0x60FD 0") & 0x01, 0) << "the negative switch is left";

  // The diagnosis writes its log.
  const fs::path log = folder_ / "Diagnosis" / "tarnis1_cnc_status.log";
  RunDiagnosis(host);
  ASSERT_TRUE(fs::exists(log));
  EXPECT_GT(fs::file_size(log), 0u);

  // The latency measurement sizes the look-ahead within its bounds.
  LinkoraTimingRecord latency{};
  ASSERT_EQ(fnGetLatencyTime(&latency), LINKORA_SUCCESS);
  std::cout << "latency: DPC maximum " << latency.CompletionIntervalMax << " us\n";
  const auto lookAhead = config::LookAheadFromLatency(latency.CompletionIntervalMax, 1000, 10);
  ASSERT_TRUE(lookAhead);
  EXPECT_GE(*lookAhead, 40);
  EXPECT_LE(*lookAhead, config::kLookAheadMaximum);

  // The version box ends the controller first and asks the driver itself.
  RunSoftwareVersion(host);
  EXPECT_FALSE(host.flags.controllerInitialised.load());
  EXPECT_TRUE(host.boxText.contains(QStringLiteral("\nPCI Can Driver Version: 01.70.00.10\n")))
      << host.boxText.toStdString();
  EXPECT_TRUE(host.boxText.contains(QStringLiteral("Motion Control Version: 01.70.00.13\n")))
      << host.boxText.toStdString();

  // A drive that does not answer fails the reset: one box, the flag clear.
  ASSERT_EQ(Control("node can0 4 silent on"), "ok");
  host.events.clear();
  RunReset(host);
  EXPECT_EQ(host.CanErrors(), Events{"can error " + std::to_string(0x0913000D)});
  EXPECT_FALSE(host.flags.controllerResetDone.load());
  ASSERT_EQ(Control("node can0 4 silent off"), "ok");

  host.ExitControl();
  ExpectNothingLeft();
}

// Two handling axes of the stand-in library and the real reset: buttons,
// back and forth, and the synchronisation.
std::string WriteHandlingFile(const fs::path& path) {
  paramfile::ParameterList list =
      paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
  for (const auto& [key, value] :
       {std::pair{"AxisNo", "2"}, std::pair{"NormVelocity1", "1000000"},
        std::pair{"NormAcceleration1", "10000000"}, std::pair{"NormVelocity2", "1000000"},
        std::pair{"NormAcceleration2", "10000000"}}) {
    EXPECT_EQ(paramfile::SetParameterValue(list, "HandlingAxis", key, value),
              paramfile::AccessResult::Ok);
  }
  EXPECT_EQ(paramfile::WriteParameterFile(path.string(), list), paramfile::WriteError::None);
  return path.string();
}

TEST_F(ControllerChainTest, HandlingAxesOnTheStandIn) {
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(pivex_Initialize(WriteHandlingFile(folder_ / "handling.ini").c_str()), PIVEX_OK);
  ChainHost host("[HandlingAxis]\nAxisNo = 2\n", ini_);
  ASSERT_TRUE(host.InitCncControl());

  // Both axes homed, axis 1 back and forth, synchronised with axis 2 and
  // moved.
  HandlingAxisDialog dialog(host);
  harness_->ExpectModal(kHomingTemplate, {});
  harness_->ExpectModal(kHomingTemplate, {});
  EXPECT_EQ(harness_->RunScripted(
                dialog, {Select(kAxisCombo, 1), Click(kHomingButton), Select(kAxisCombo, 0),
                         Click(kResetButton), Click(kHomingButton),
                         SetText(kPositionEdit, QStringLiteral("3000")), Click(kBackAndForthButton),
                         Select(kPartnerCombo, 1), Click(kSynchroniseButton), Click(kMoveAbsButton),
                         Click(ui::kIdOk)}),
            ui::kIdOk);
  std::int32_t position = 0;
  ASSERT_EQ(pivex_WaitForEvent(1, PIVEX_EVENT_POSREACHED, 10000, 50), PIVEX_OK);
  ASSERT_EQ(pivex_GetPosition(1, &position), PIVEX_OK);
  EXPECT_EQ(position, 3000);
  EXPECT_EQ(host.CanErrors(), Events{});
  // Only the synchronisation's message: no call failed.
  Events messages;
  for (const std::string& event : host.events) {
    if (event.rfind("message", 0) == 0 || event.rfind("text", 0) == 0) messages.push_back(event);
  }
  EXPECT_EQ(messages, Events{"message Synchronisation der Achsen abgeschlossen."});

  pivex_Exit();
  host.ExitControl();
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::corvel
