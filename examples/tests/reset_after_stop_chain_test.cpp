// The reset after every stop the machine makes, over the whole chain on
// the default machine: the machine stands away from its home, is stopped
// (a break during a single move, during a path or at standstill, an abort,
// a drive fault, a limit switch met, a drive falling silent) and reset,
// and every axis's desired position is where its drive stands; so it is
// after the move-out from the switch or the homing of the silent drive and
// the reset after them. The next relative move then starts there: the
// set-points the drives receive go on from where they stand without a
// jump, no drive faults or loses its following, the move ends where it
// was asked, and homing runs after it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "examples/tests/cnc_chain.h"
#include "examples/tests/handwheel_link.h"
#include "examples/tests/set_point_frames.h"
#include "examples/tests/stop_on_input_record.h"

// A namespace of its own: the file shares its unit with the other fault
// tests.
namespace vantor::examples_test::reset_after_stop {
namespace {

constexpr std::uint32_t kMotionStateBreak = 2;
constexpr std::uint32_t kMotionStateAbort = 3;
// Drives of machine.ini: X on 1, Y on 2 with its gantry slave on 3, Z on 4.
constexpr std::uint32_t kAxisDrives[] = {1, 2, 4};
constexpr std::uint32_t kXDrive = 1;
constexpr std::uint32_t kZDrive = 4;
constexpr std::uint32_t kZAxis = 0b100;
// A drive at rest follows its demand to within this (units).
constexpr std::int32_t kStandingTolerance = 20;
// machine.ini's processing velocity (units per second), at which the
// relative moves run.
constexpr double kPathVelocity = 20000.0;
// Where the machine stands before it is stopped: well away from its home,
// so that a desired position lost to zero shows.
const Coordinates kAwayFromHome{100000, 100000, 50000};
// The move after the reset, on every axis.
const Coordinates kStep{10000, 10000, 10000};
// The statusword's fault bit and the following error of the position mode.
constexpr unsigned long kFaultBit = 0x0008;
constexpr unsigned long kFollowingErrorBit = 0x2000;
// A generic drive fault as its emergency code.
constexpr const char* kInjectedFault = "0x1000";
// X's switches are placed on the drive's own scale, where homing put X's
// zero about 2000 above its negative switch at -50000; its positive switch
// stands at 2000000.
constexpr std::int32_t kXZeroOnSwitchScale = -48000;
constexpr std::int32_t kXPositiveLimit = 2000000;

std::string Text(const Coordinates& c) {
  return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
}

class ResetAfterStopChainTest;

// One way the machine stops: run on the machine standing at kAwayFromHome,
// it leaves every drive standing and the machine waiting for its reset.
struct StopCase {
  const char* name;
  std::function<void(ResetAfterStopChainTest&)> stop;
  // What the user does after that reset before the machine may move again
  // (leave a limit switch by the move-out, home the axis whose reference
  // the stop lost), after which the machine is reset once more; nothing
  // for most stops.
  std::function<void(ResetAfterStopChainTest&)> recover = nullptr;
  // The stop lost an axis's reference: after the first reset the machine
  // asks for homing and tells no desired positions.
  bool referenceLost = false;
};

// The case's name when a test of the table fails.
void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

class ResetAfterStopChainTest : public CncChainTest,
                                public ::testing::WithParamInterface<StopCase> {
 public:
  ResetAfterStopChainTest() : CncChainTest("reset-stop") {}

  // For the stop cases of the table.
  using CncChainTest::Await;
  using CncChainTest::AwaitMotionEnd;
  using CncChainTest::Control;
  using CncChainTest::DriveConditionsNotInOrder;
  using CncChainTest::Status;

  // A long move on every axis, waited for until X runs.
  void StartLongMove() {
    const Coordinates far{300000, 300000, 150000};
    ASSERT_EQ(mctl_MoveRel(far.data(), sizeof far), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
    AwaitXBeyond(kAwayFromHome[0] + 5000);
  }

  // The same move as a path: path mode on, the move queued, the path started.
  void StartLongPath() {
    ASSERT_EQ(mctl_cp_EnablePath(0), LINKORA_SUCCESS);
    const Coordinates far{300000, 300000, 150000};
    ASSERT_EQ(mctl_MoveRel(far.data(), sizeof far), LINKORA_SUCCESS);
    ASSERT_EQ(mctl_cp_StartPath(0), LINKORA_SUCCESS);
    AwaitXBeyond(kAwayFromHome[0] + 5000);
  }

  void AwaitXBeyond(std::int32_t position) {
    ASSERT_TRUE(Await([&] { return DrivePosition(kXDrive) > position; }))
        << "X stands at " << DrivePosition(kXDrive);
  }

  void AwaitAllStanding() { ASSERT_TRUE(AwaitDrivesStanding({1, 2, 3, 4})); }

  // A drive's object as a signed 32-bit value, read through the driver host.
  std::int64_t DriveObject(std::uint32_t node, std::uint16_t index) {
    const std::string answer = ReadObject(node, index, 0);
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << "drive " << node << ": " << answer;
    return std::strtoll(answer.c_str() + 3, nullptr, 0);
  }
  std::int32_t DrivePosition(std::uint32_t node) {
    return static_cast<std::int32_t>(DriveObject(node, 0x6064));
  }
  std::int32_t DriveDemand(std::uint32_t node) {
    return static_cast<std::int32_t>(DriveObject(node, 0x6062));
  }

 protected:
  std::string MachineDescription() override { return {}; }
  std::string FrameLog() override { return (folder_ / "frames.log").string(); }

  // Every axis's desired position is where its drive's demand stands, and
  // the drive stands there; returns the demands.
  Coordinates ExpectDesiredWhereTheDrivesStand() {
    const Coordinates desired = DesiredPosition();
    Coordinates stood{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const std::uint32_t node = kAxisDrives[axis];
      stood[axis] = DriveDemand(node);
      EXPECT_EQ(desired[axis], stood[axis]) << "axis " << axis << ": desired " << Text(desired)
                                            << ", drive " << node << " demands " << stood[axis];
      EXPECT_NEAR(DrivePosition(node), stood[axis], kStandingTolerance) << "drive " << node;
    }
    return stood;
  }

  // The drives' statuswords: none in fault, none with a following error.
  void ExpectNoDriveFault() {
    for (const std::uint32_t node : {1u, 2u, 3u, 4u}) {
      const auto statusword = static_cast<unsigned long>(DriveObject(node, 0x6041));
      EXPECT_EQ(statusword & (kFaultBit | kFollowingErrorBit), 0u)
          << "drive " << node << " statusword 0x" << std::hex << statusword;
    }
  }

  // The set-points the drives received since `from`: the first one of each
  // axis lies within one period's travel of where its drive stood, and
  // each goes on from the one before by no more than that.
  void ExpectSetPointsWithoutAJump(std::size_t from, const Coordinates& stood) {
    const std::vector<LoggedFrame> log = ReadFrameLog(FrameLog());
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const std::uint32_t node = kAxisDrives[axis];
      SCOPED_TRACE("drive " + std::to_string(node));
      const DriveDictionary d = DictionaryOf(log, node);
      ASSERT_TRUE(d.written.contains(0x60C201) && d.written.contains(0x60C202))
          << "the kernel set no interpolation period";
      const double period =
          static_cast<double>(d.written.at(0x60C201)) *
          std::pow(10.0, static_cast<double>(static_cast<std::int8_t>(d.written.at(0x60C202))));
      const double travel = kPathVelocity * period + 1.0;
      const std::vector<std::int64_t> points = SetPoints(log, 0x300 + node, from);
      ASSERT_FALSE(points.empty()) << "the move sent no set-point";
      std::int64_t before = stood[axis];
      std::size_t jumps = 0;
      for (std::size_t k = 0; k < points.size(); ++k) {
        if (std::fabs(static_cast<double>(points[k] - before)) > travel && jumps++ < 3) {
          ADD_FAILURE() << "set-point " << k << " is " << points[k] << " after " << before
                        << " (at most " << travel << " per period)";
        }
        before = points[k];
      }
      EXPECT_EQ(jumps, 0u);
    }
  }
};

TEST_P(ResetAfterStopChainTest, TheNextMoveStartsWhereTheDrivesStand) {
  ASSERT_EQ(mctl_MoveRel(kAwayFromHome.data(), sizeof kAwayFromHome), LINKORA_SUCCESS);
  ASSERT_TRUE(AwaitMotionEnd());
  ASSERT_NO_FATAL_FAILURE(GetParam().stop(*this));
  ASSERT_NO_FATAL_FAILURE(AwaitAllStanding());

  std::size_t framesBeforeReset = ReadFrameLog(FrameLog()).size();
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
  if (GetParam().referenceLost) {
    EXPECT_EQ(Status().NeedReferenceRun, 1u);
  } else {
    ExpectDesiredWhereTheDrivesStand();
  }
  if (GetParam().recover) {
    ASSERT_NO_FATAL_FAILURE(GetParam().recover(*this));
    framesBeforeReset = ReadFrameLog(FrameLog()).size();
    ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
  }
  const Coordinates stood = ExpectDesiredWhereTheDrivesStand();

  ASSERT_EQ(mctl_MoveRel(kStep.data(), sizeof kStep), LINKORA_SUCCESS)
      << DriveConditionsNotInOrder();
  ASSERT_TRUE(AwaitMotionEnd());
  Coordinates target{};
  for (std::size_t axis = 0; axis < 3; ++axis) target[axis] = stood[axis] + kStep[axis];
  EXPECT_EQ(Text(DesiredPosition()), Text(target));
  ASSERT_TRUE(AwaitDrivesStanding({1, 2, 3, 4}));
  for (std::size_t axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(DriveDemand(kAxisDrives[axis]), target[axis]) << "axis " << axis;
  }
  EXPECT_EQ(Status().InMotion, 0u);
  EXPECT_EQ(DriveConditionsNotInOrder(), "drive conditions: none out of order");
  ExpectNoDriveFault();
  ExpectSetPointsWithoutAJump(framesBeforeReset, stood);

  ASSERT_EQ(mctl_Reference(kAllAxes), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

std::vector<StopCase> StopCases() {
  using T = ResetAfterStopChainTest;
  return {
      {"NoStopAtAll", [](T&) {}},
      {"BreakDuringASingleMove",
       [](T& t) {
         ASSERT_NO_FATAL_FAILURE(t.StartLongMove());
         ASSERT_EQ(mctl_SetMotionState(kMotionStateBreak), LINKORA_SUCCESS);
       }},
      {"BreakDuringAPath",
       [](T& t) {
         ASSERT_NO_FATAL_FAILURE(t.StartLongPath());
         ASSERT_EQ(mctl_SetMotionState(kMotionStateBreak), LINKORA_SUCCESS);
       }},
      {"BreakAtStandstill",
       [](T&) { ASSERT_EQ(mctl_SetMotionState(kMotionStateBreak), LINKORA_SUCCESS); }},
      {"AbortDuringAMove",
       [](T& t) {
         ASSERT_NO_FATAL_FAILURE(t.StartLongMove());
         ASSERT_EQ(mctl_SetMotionState(kMotionStateAbort), LINKORA_SUCCESS);
       }},
      {"DriveFaultDuringAMove",
       [](T& t) {
         ASSERT_NO_FATAL_FAILURE(t.StartLongMove());
         ASSERT_EQ(t.Control("node can0 1 fault " + std::string(kInjectedFault)), "ok");
         ASSERT_TRUE(t.AwaitMotionEnd());
       }},
      {"LimitSwitchMetAndLeftByTheMoveOut",
       [](T& t) {
         // X's positive switch put a little ahead of X as it runs.
         ASSERT_NO_FATAL_FAILURE(t.StartLongMove());
         const std::int32_t ahead = t.DrivePosition(kXDrive) + 10000 + kXZeroOnSwitchScale;
         ASSERT_EQ(t.Control("node can0 1 switch positive-limit " + std::to_string(ahead)), "ok");
         ASSERT_TRUE(t.Await([&] { return (t.Status().PosHWLSMask & 0b001) != 0; }))
             << t.DriveConditionsNotInOrder();
         ASSERT_TRUE(t.AwaitMotionEnd());
       },
       [](T& t) {
         ASSERT_EQ(mctl_LeaveHWLS(0b001, 0), LINKORA_SUCCESS) << t.DriveConditionsNotInOrder();
         // The switch back where the machine has it, out of the next move's way.
         ASSERT_EQ(t.Control("node can0 1 switch positive-limit " +
                             std::to_string(kXPositiveLimit)),
                   "ok");
       }},
      // The machine takes a drive that fell silent for one that may have
      // lost its reference.
      {"AnswerLostDuringAMove",
       [](T& t) {
         ASSERT_NO_FATAL_FAILURE(t.StartLongMove());
         ASSERT_EQ(t.Control("node can0 " + std::to_string(kZDrive) + " silent on"), "ok");
         ASSERT_TRUE(t.AwaitMotionEnd());
         ASSERT_EQ(t.Control("node can0 " + std::to_string(kZDrive) + " silent off"), "ok");
       },
       [](T& t) {
         ASSERT_EQ(mctl_Reference(kZAxis), LINKORA_SUCCESS) << t.DriveConditionsNotInOrder();
       },
       true},
      // X's drive stops the machine by itself on its input.
      {"StopOnInputDuringAMove",
       [](T& t) {
         ASSERT_EQ(t.Control("node can0 1 inputs 0"), "ok");
         const LinkoraStopOnInputRecord record = StopOnXsOwnInput();
         ASSERT_EQ(mctl_SetStopOnInputModePar(&record, sizeof record), LINKORA_SUCCESS);
         ASSERT_EQ(mctl_RunStopOnInputMode(1), LINKORA_SUCCESS);
         ASSERT_NO_FATAL_FAILURE(t.StartLongMove());
         ASSERT_EQ(t.Control("node can0 1 inputs 0x10"), "ok");
         ASSERT_TRUE(t.AwaitMotionEnd());
         ASSERT_EQ(t.Control("node can0 1 inputs 0"), "ok");
       }},
      // The wheel moves X by hand, then the machine is broken off.
      {"BreakDuringHandOperation",
       [](T& t) {
         const LinkoraHandwheelRecord record = ThreeAxesOnTheirOwnButtons();
         ASSERT_EQ(mctl_LinkHandwheel(&record, sizeof record), LINKORA_SUCCESS);
         ASSERT_EQ(mctl_ActivateHandwheel(1), LINKORA_SUCCESS);
         const std::int32_t before = t.DrivePosition(kXDrive);
         ASSERT_EQ(t.Control("node can0 65 buttons 1 0"), "ok");
         ASSERT_EQ(t.Control("node can0 65 wheel 300"), "ok");
         ASSERT_TRUE(t.Await([&] {
           return t.DrivePosition(kXDrive) >= before + 300 * std::int32_t{kIncrementsPerPulse};
         }))
             << "X stands at " << t.DrivePosition(kXDrive);
         ASSERT_NO_FATAL_FAILURE(t.AwaitAllStanding());
         ASSERT_EQ(mctl_SetMotionState(kMotionStateBreak), LINKORA_SUCCESS);
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(EveryStop, ResetAfterStopChainTest, ::testing::ValuesIn(StopCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantor::examples_test::reset_after_stop
