// The machine functions over the whole chain, on the homed machine with
// three drives (X on drive 1, Y on drive 2, Z on drive 4; the homing
// machine without Y's gantry slave) of which only X and Y are interpolated: Z is a handling axis
// from the start. This process uses the public header alone; it reads the drives' dictionaries and
// sets their inputs through the driver host.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "examples/tests/homed_machine.h"
#include "examples/tests/stop_on_input_record.h"
#include "interface/include/linkora.h"

namespace vantor::examples_test {
namespace {

using namespace std::chrono_literals;
using Coordinates = std::array<std::int32_t, 9>;

const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kThreeDriveMachine =
    VANTOR_EXAMPLES_FOLDER "/tests/data/three_drive_machine.json";
constexpr std::uint32_t kThreeDrives[] = {1, 2, 4};

constexpr std::uint32_t kKernelSuccess = 0x09130000u;
constexpr std::uint32_t kNodeNotReady = 0xC913000Fu;
constexpr std::uint32_t kGearRatioInvalid = 0xC913002Bu;
constexpr std::uint32_t kRampParameterInvalid = 0xC913002Cu;
constexpr std::uint32_t kTimeLimitationOutOfRange = 0xC9130039u;
constexpr auto kGenerous = 120s;
// A drive at rest follows its set position to within this (units).
constexpr std::int32_t kStandingTolerance = 20;
constexpr std::uint32_t kX = 0;
constexpr std::uint32_t kY = 1;
constexpr std::uint32_t kHandlingAxis = 2;
constexpr std::uint32_t kHandlingDrive = 4;
constexpr std::uint32_t kInterpolatedAxes = 2;
// The handling axis's move parameters (mctl_GetHandlingAxisMovePar).
constexpr std::size_t kParPositionMode = 0;
constexpr std::size_t kParAcceleration = 1;
constexpr std::size_t kParVelocity = 2;
constexpr std::size_t kParActualPosition = 5;
// Profile velocity and profile position (0x6061).
constexpr const char* kProfileVelocity = "ok 3";

template <typename Condition>
bool Await(Condition&& done) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class MachineFunctionsChainTest : public HomedMachineTest {
 protected:
  MachineFunctionsChainTest() : HomedMachineTest("machine-functions") {}

  void TearDown() override {
    if (!ChannelProgramsOfNamespace(namespace_).empty()) static_cast<void>(mctl_Exit());
    ChainTest::TearDown();
  }

  // machine.ini with Y a plain axis and Z behind the interpolated ones.
  std::string Ini() {
    return WriteIniWith(kSampleIni, folder_ / "machine_functions.ini",
                        {{"Gantry2", "false"}, {"CoorNo", "2"}, {"InterAxisNo", "2"}});
  }

  void StartMachine() {
    ASSERT_NO_FATAL_FAILURE(StartHomedMachineOn(kThreeDriveMachine, kThreeDrives, Ini()));
  }

  LinkoraMotionControlStatus Status() {
    LinkoraMotionControlStatus status{};
    EXPECT_EQ(mctl_GetStatus(&status, sizeof status), LINKORA_SUCCESS);
    return status;
  }
  LinkoraCompleteStatusRecord CompleteStatus() {
    LinkoraCompleteStatusRecord record{};
    EXPECT_EQ(mctl_specfct_GetCompleteStatus(&record, sizeof record), LINKORA_SUCCESS);
    return record;
  }
  Coordinates Position() {
    Coordinates position{};
    EXPECT_EQ(mctl_GetPosition(position.data(), sizeof position), LINKORA_SUCCESS);
    return position;
  }

  // The drive's object as a number; a failed read adds a failure.
  std::int64_t DriveValue(std::uint32_t node, std::uint16_t index, std::uint8_t subindex) {
    char object[16];
    std::snprintf(object, sizeof object, "0x%04X", static_cast<unsigned>(index));
    const std::string answer = Control("node can0 " + std::to_string(node) + " read " + object +
                                       " " + std::to_string(subindex));
    if (answer.rfind("ok ", 0) != 0) {
      ADD_FAILURE() << answer;
      return 0;
    }
    return std::strtoll(answer.c_str() + 3, nullptr, 0);
  }

  void MoveTo(Coordinates target) {
    ASSERT_EQ(mctl_MoveAbs(target.data(), sizeof target), LINKORA_SUCCESS);
    ASSERT_TRUE(Await([&] { return Status().InMotion == 0; }));
    const Coordinates reached = Position();
    for (std::uint32_t i = 0; i < kInterpolatedAxes; ++i) {
      ASSERT_NEAR(reached[i], target[i], kStandingTolerance) << "coordinate " << i;
    }
  }

  // How many coordinates the library fills in a position array: the
  // channel's CoorNo.
  std::uint32_t CoordinatesFilled() {
    Coordinates position;
    position.fill(LINKORA_NO_MOVE);
    EXPECT_EQ(mctl_GetDesiredPos(position.data(), sizeof position), LINKORA_SUCCESS);
    std::uint32_t filled = 0;
    while (filled < position.size() && position[filled] != LINKORA_NO_MOVE) ++filled;
    return filled;
  }
  // The axes that take no handling command: the channel's InterAxisNo.
  std::uint32_t InterpolatedAxes() {
    std::uint32_t count = 0;
    std::array<std::int32_t, 6> parameters{};
    while (count < 3 && mctl_GetHandlingAxisMovePar(count, parameters.data(), sizeof parameters) !=
                            LINKORA_SUCCESS) {
      ++count;
    }
    return count;
  }

  std::array<std::int32_t, 6> HandlingParameters() {
    std::array<std::int32_t, 6> parameters{};
    EXPECT_EQ(mctl_GetHandlingAxisMovePar(kHandlingAxis, parameters.data(), sizeof parameters),
              LINKORA_SUCCESS);
    return parameters;
  }
  std::int64_t HandlingDrivePosition() { return DriveValue(kHandlingDrive, 0x6064, 0); }
  // Waits until the handling drive keeps its position for half a second.
  bool AwaitHandlingStanding() {
    std::int64_t last = HandlingDrivePosition();
    auto since = std::chrono::steady_clock::now();
    return Await([&] {
      const std::int64_t now = HandlingDrivePosition();
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
      }
      return std::chrono::steady_clock::now() - since >= 500ms;
    });
  }

  void ExitAndExpectNothingLeft() {
    EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
    ExpectNothingLeft();
  }
};

// Settings changed at run time: the timer periods before and in CNC mode,
// the gear ratio, the ramp overrides, the software limits and the homed
// flags.
TEST_F(MachineFunctionsChainTest, SettingsTakeTheirValuesAndRefuseWhatIsOutOfRange) {
  // Before CNC mode: the channel on the CAN level alone.
  StartDevhost(kThreeDriveMachine);
  ASSERT_FALSE(HasFatalFailure());
  const std::string ini = Ini();
  ASSERT_EQ(cpctl_Initialize(ini.c_str()), LINKORA_SUCCESS);
  struct TimerCase {
    std::uint32_t timer;
    std::uint32_t pathTimer;
    std::uint32_t answer;
  };
  constexpr TimerCase kTimerCases[] = {
      {0, 10, kTimeLimitationOutOfRange},
      {10, 51, kTimeLimitationOutOfRange},
      {51, 10, kTimeLimitationOutOfRange},
      {1, 50, kKernelSuccess},
  };
  for (const TimerCase& c : kTimerCases) {
    EXPECT_EQ(mctl_SetCncTimeLimitation(c.timer, c.pathTimer), c.answer)
        << "before CNC mode: " << c.timer << ", " << c.pathTimer;
  }
  ASSERT_EQ(cpctl_Exit(), LINKORA_SUCCESS);
  ASSERT_TRUE(AwaitNoChannelPrograms(namespace_, 20s));
  StopDevhost();

  ASSERT_NO_FATAL_FAILURE(StartMachine());
  for (const TimerCase& c : kTimerCases) {
    EXPECT_EQ(mctl_SetCncTimeLimitation(c.timer, c.pathTimer), c.answer)
        << "in CNC mode: " << c.timer << ", " << c.pathTimer;
  }

  // The gear ratio reads back; a zero term is refused and changes nothing.
  LinkoraGearRatio original{};
  ASSERT_EQ(mctl_GetAxisGearRatio(kX, &original, sizeof original), LINKORA_SUCCESS);
  const LinkoraGearRatio geared{3, 2};
  ASSERT_EQ(mctl_SetAxisGearRatio(kX, &geared, sizeof geared), LINKORA_SUCCESS);
  LinkoraGearRatio read{};
  ASSERT_EQ(mctl_GetAxisGearRatio(kX, &read, sizeof read), LINKORA_SUCCESS);
  EXPECT_EQ(read.Numerator, 3u);
  EXPECT_EQ(read.Denominator, 2u);
  for (const LinkoraGearRatio zero : {LinkoraGearRatio{0, 2}, LinkoraGearRatio{3, 0}}) {
    EXPECT_EQ(mctl_SetAxisGearRatio(kX, &zero, sizeof zero), kGearRatioInvalid)
        << zero.Numerator << "/" << zero.Denominator;
  }
  ASSERT_EQ(mctl_GetAxisGearRatio(kX, &read, sizeof read), LINKORA_SUCCESS);
  EXPECT_EQ(read.Numerator, 3u);
  EXPECT_EQ(read.Denominator, 2u);
  ASSERT_EQ(mctl_SetAxisGearRatio(kX, &original, sizeof original), LINKORA_SUCCESS);

  // Ramp overrides with one percentage out of 5 to 100 change nothing.
  LinkoraAxisRamp before{};
  ASSERT_EQ(mctl_GetAxisRamp(kY, &before, sizeof before), LINKORA_SUCCESS);
  for (const std::uint32_t outOfRange : {4u, 101u}) {
    LinkoraAxisRampOverride overrides{};
    for (std::uint32_t& percent : overrides.Percent) percent = 50;
    overrides.Percent[4] = outOfRange;
    EXPECT_EQ(mctl_SetAxisRampOverride(kY, &overrides, sizeof overrides), kRampParameterInvalid)
        << outOfRange;
    LinkoraAxisRamp after{};
    ASSERT_EQ(mctl_GetAxisRamp(kY, &after, sizeof after), LINKORA_SUCCESS);
    for (std::size_t k = 0; k < 9; ++k) {
      EXPECT_EQ(after.OverridePercent[k], before.OverridePercent[k]) << outOfRange << ", " << k;
    }
  }

  // A move onto X's positive software limit: the limit reads back with
  // its warning.
  MoveTo({10000, 10000});
  LinkoraSwlsRecord limits{};
  limits.EnableMask = 0b01;
  limits.NegLimit[0] = -5000;
  limits.PosLimit[0] = 30000;
  // A coordinate with both limits kept is refused: Y's stay as configured.
  limits.NegLimit[1] = -2000000;
  limits.PosLimit[1] = 2000000;
  ASSERT_EQ(mctl_SetSWLS(&limits, sizeof limits), LINKORA_SUCCESS);
  LinkoraSwlsRecord status{};
  ASSERT_EQ(mctl_GetSWLSStatus(&status, sizeof status), LINKORA_SUCCESS);
  EXPECT_EQ(status.EnableMask, 0b01u);
  EXPECT_EQ(status.NegLimit[0], -5000);
  EXPECT_EQ(status.PosLimit[0], 30000);
  EXPECT_EQ(status.PosWarningMask, 0u);
  EXPECT_EQ(status.LimitReached, 0u);
  // Onto the limit: no warning yet.
  MoveTo({30000, 10000});
  ASSERT_EQ(mctl_GetSWLSStatus(&status, sizeof status), LINKORA_SUCCESS);
  EXPECT_EQ(status.PosWarningMask, 0u);
  // A move beyond it stops at the limit without an error and waits there
  // until it is ended.
  const Coordinates beyond{40000, 10000};
  ASSERT_EQ(mctl_MoveAbs(beyond.data(), sizeof beyond), LINKORA_SUCCESS);
  ASSERT_TRUE(Await([&] { return DriveValue(1, 0x606C, 0) == 0 && Position()[0] >= 29000; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(Position()[0], 30000);
  EXPECT_GE(Position()[0], 30000 - kStandingTolerance);
  EXPECT_EQ(Status().InMotion, 1u);
  ASSERT_EQ(mctl_SetMotionState(3), LINKORA_SUCCESS);
  ASSERT_TRUE(Await([&] { return Status().InMotion == 0; }));
  ASSERT_EQ(mctl_GetSWLSStatus(&status, sizeof status), LINKORA_SUCCESS);
  EXPECT_EQ(status.PosWarningMask, 0u) << "standing on the limit is no warning";
  // The limit drawn below where X stands: the warning.
  limits.PosLimit[0] = 25000;
  ASSERT_EQ(mctl_SetSWLS(&limits, sizeof limits), LINKORA_SUCCESS);
  ASSERT_TRUE(Await([&] {
    return mctl_GetSWLSStatus(&status, sizeof status) == LINKORA_SUCCESS &&
           status.PosWarningMask != 0;
  }));
  EXPECT_EQ(status.PosWarningMask, 0b01u);
  EXPECT_EQ(status.NegWarningMask, 0u);
  EXPECT_EQ(status.LimitReached, 1u);
  EXPECT_EQ(status.PosLimit[0], 25000);
  ASSERT_EQ(mctl_ClearSWLS(), LINKORA_SUCCESS);

  // Without its homed flag X no longer moves; Y still stands ready.
  ASSERT_EQ(mctl_ResetReferenceFlag(1u << kX), LINKORA_SUCCESS);
  EXPECT_EQ(Status().NeedReferenceRun, 1u);
  const Coordinates target{20000, 10000};
  EXPECT_EQ(mctl_MoveAbs(target.data(), sizeof target), kNodeNotReady);
  EXPECT_EQ(Status().InMotion, 0u);

  ExitAndExpectNothingLeft();
}

// Z moved on its own: to a target, again with the last values kept,
// turning in velocity mode, halted, stopped; and Y made a handling axis
// and back.
TEST_F(MachineFunctionsChainTest, TheHandlingAxisMovesTurnsHaltsAndStops) {
  ASSERT_NO_FATAL_FAILURE(StartMachine());
  EXPECT_EQ(InterpolatedAxes(), kInterpolatedAxes);
  EXPECT_EQ(CompleteStatus().AxisModes[kHandlingAxis].SingleAxis, 1u);

  const std::int32_t start = HandlingParameters()[kParActualPosition];
  const std::int32_t absolute[4] = {1, 20000, 4000, start + 6000};
  ASSERT_EQ(mctl_HandlingAxisMove(kHandlingAxis, absolute, sizeof absolute), LINKORA_SUCCESS);
  ASSERT_TRUE(Await([&] { return HandlingDrivePosition() == start + 6000; }))
      << HandlingDrivePosition();
  // The keep markers take the last acceleration and velocity.
  const std::int32_t relative[4] = {0, LINKORA_NO_MOVE, LINKORA_NO_MOVE, -1500};
  ASSERT_EQ(mctl_HandlingAxisMove(kHandlingAxis, relative, sizeof relative), LINKORA_SUCCESS);
  ASSERT_TRUE(Await([&] { return HandlingDrivePosition() == start + 4500; }))
      << HandlingDrivePosition();
  ASSERT_TRUE(Await([&] { return HandlingParameters()[kParActualPosition] == start + 4500; }));
  const std::array<std::int32_t, 6> kept = HandlingParameters();
  EXPECT_EQ(kept[kParPositionMode], 1);
  EXPECT_EQ(kept[kParAcceleration], 20000);
  EXPECT_EQ(kept[kParVelocity], 4000);

  // A turn runs in velocity mode; a halt and a stop each return once Z stands.
  // The mode changes once the drive reports its target reached (bit 10):
  // Z has settled on it.
  ASSERT_TRUE(Await([&] { return (DriveValue(kHandlingDrive, 0x6041, 0) & 0x400) != 0; }));
  ASSERT_EQ(mctl_SetHandlingMoveMode(kHandlingAxis, 0), LINKORA_SUCCESS);
  EXPECT_EQ(CompleteStatus().AxisModes[kHandlingAxis].PositionMode, 0u);
  EXPECT_EQ(Control("node can0 " + std::to_string(kHandlingDrive) + " read 0x6061 0"),
            kProfileVelocity);
  const std::int32_t turn[2] = {20000, 3000};
  ASSERT_EQ(mctl_HandlingAxisTurn(kHandlingAxis, turn, sizeof turn), LINKORA_SUCCESS);
  const std::int64_t turned = HandlingDrivePosition();
  ASSERT_TRUE(Await([&] { return HandlingDrivePosition() > turned + 300; }));
  ASSERT_EQ(mctl_SetHandlingAxisMotionState(1u << kHandlingAxis, 1), LINKORA_SUCCESS);
  const std::int64_t halted = HandlingDrivePosition();
  EXPECT_TRUE(AwaitHandlingStanding());
  EXPECT_NEAR(static_cast<double>(HandlingDrivePosition()), static_cast<double>(halted),
              kStandingTolerance);

  ASSERT_EQ(mctl_SetHandlingAxisMotionState(1u << kHandlingAxis, 0), LINKORA_SUCCESS);
  const std::int64_t resumed = HandlingDrivePosition();
  ASSERT_TRUE(Await([&] { return HandlingDrivePosition() > resumed + 300; }));
  ASSERT_EQ(mctl_SetHandlingAxisMotionState(1u << kHandlingAxis, 3), LINKORA_SUCCESS);
  const std::int64_t stopped = HandlingDrivePosition();
  EXPECT_TRUE(AwaitHandlingStanding());
  EXPECT_NEAR(static_cast<double>(HandlingDrivePosition()), static_cast<double>(stopped),
              kStandingTolerance);
  ASSERT_EQ(mctl_SetHandlingMoveMode(kHandlingAxis, 1), LINKORA_SUCCESS) << "Z stands stopped";

  // The handling mode makes Y a handling axis and gives it back.
  ASSERT_EQ(CoordinatesFilled(), 2u);
  ASSERT_EQ(mctl_SetHandlingMode(1), LINKORA_SUCCESS);
  EXPECT_EQ(InterpolatedAxes(), 1u);
  EXPECT_EQ(CoordinatesFilled(), 1u);
  EXPECT_EQ(CompleteStatus().AxisModes[kY].SingleAxis, 1u);
  ASSERT_EQ(mctl_SetHandlingMode(0), LINKORA_SUCCESS);
  EXPECT_EQ(InterpolatedAxes(), kInterpolatedAxes);
  EXPECT_EQ(CoordinatesFilled(), 2u);
  EXPECT_EQ(CompleteStatus().AxisModes[kY].SingleAxis, 0u);
  MoveTo({5000, 6000});

  ExitAndExpectNothingLeft();
}

// Mode 2 on X's own input: armed, a move under way, the input set at the
// drive: the drives stop by themselves, the machine shows it, the latched
// positions read back, and the disarm lets the next move start there.
TEST_F(MachineFunctionsChainTest, AnInputOnXsDriveStopsTheMoveWhereTheDrivesLatched) {
  ASSERT_NO_FATAL_FAILURE(StartMachine());
  ASSERT_EQ(Control("node can0 1 inputs 0"), "ok");
  const LinkoraStopOnInputRecord record = StopOnXsOwnInput();
  ASSERT_EQ(mctl_SetStopOnInputModePar(&record, sizeof record), LINKORA_SUCCESS);
  LinkoraStopOnInputRecord stored{};
  ASSERT_EQ(mctl_GetStopOnInputModePar(&stored, sizeof stored), LINKORA_SUCCESS);
  EXPECT_EQ(stored.Mode, 2u);
  EXPECT_EQ(stored.DriveInputMask, 0x30u);
  EXPECT_EQ(stored.DriveInputLevels, 0x10u);
  ASSERT_EQ(mctl_RunStopOnInputMode(1), LINKORA_SUCCESS);
  EXPECT_EQ(CompleteStatus().SoiActive, 1u);

  const Coordinates far{400000, 200000};
  ASSERT_EQ(mctl_MoveAbs(far.data(), sizeof far), LINKORA_SUCCESS);
  ASSERT_TRUE(Await([&] { return Position()[0] > 5000 && Position()[1] > 2500; }));
  ASSERT_EQ(Control("node can0 1 inputs 0x10"), "ok");
  ASSERT_TRUE(Await([&] { return CompleteStatus().SoiInputActive == 1; }));
  ASSERT_TRUE(Await([&] { return Status().InMotion == 0; }));
  constexpr std::uint32_t kDrives[] = {1, 2};
  for (const std::uint32_t drive : kDrives) {
    EXPECT_GE(DriveValue(drive, 0x205C, 12) & 0xFF, 128) << "drive " << drive << " latched";
  }
  // The axes settle on where their drives stopped them.
  for (const std::uint32_t drive : kDrives) {
    EXPECT_TRUE(Await([&] { return DriveValue(drive, 0x6064, 0) == DriveValue(drive, 0x6062, 0); }))
        << "drive " << drive;
  }
  const Coordinates stopped = Position();
  EXPECT_LT(stopped[0], far[0]);
  EXPECT_LT(stopped[1], far[1]);

  Coordinates latched{};
  ASSERT_EQ(mctl_GetStopOnInputModeLatchedPos(latched.data(), sizeof latched), LINKORA_SUCCESS);
  for (std::uint32_t axis = 0; axis < kInterpolatedAxes; ++axis) {
    EXPECT_EQ(latched[axis], static_cast<std::int32_t>(DriveValue(kDrives[axis], 0x205C, 5)))
        << "axis " << axis;
    EXPECT_LE(latched[axis], stopped[axis]) << "axis " << axis;
  }
  const Coordinates next{5000, 5000};
  EXPECT_NE(mctl_MoveAbs(next.data(), sizeof next), LINKORA_SUCCESS) << "moved while stopped";

  ASSERT_EQ(Control("node can0 1 inputs 0"), "ok");
  ASSERT_EQ(mctl_RunStopOnInputMode(0), LINKORA_SUCCESS);
  const LinkoraCompleteStatusRecord disarmed = CompleteStatus();
  EXPECT_EQ(disarmed.SoiActive, 0u);
  EXPECT_EQ(disarmed.SoiInputActive, 0u);
  Coordinates desired{};
  ASSERT_EQ(mctl_GetDesiredPos(desired.data(), sizeof desired), LINKORA_SUCCESS);
  for (std::uint32_t axis = 0; axis < kInterpolatedAxes; ++axis) {
    EXPECT_NEAR(desired[axis], DriveValue(kDrives[axis], 0x6064, 0), 1) << "axis " << axis;
  }
  ASSERT_EQ(mctl_MoveRel(Coordinates{3000, -2000}.data(), sizeof(Coordinates)), LINKORA_SUCCESS);
  ASSERT_TRUE(Await([&] { return Status().InMotion == 0; }));
  // The drives' demands end there; their axes may still be settling.
  EXPECT_EQ(DriveValue(1, 0x6062, 0), desired[0] + 3000);
  EXPECT_EQ(DriveValue(2, 0x6062, 0), desired[1] - 2000);

  ExitAndExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::examples_test
