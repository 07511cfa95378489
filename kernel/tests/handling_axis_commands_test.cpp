// The handling-axis commands: their refusals in order, one condition at a
// time and each before the one tested after it, and the answers that need
// no drive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/tests/command_guard_conditions.h"

namespace vantor::kernel {
namespace {

using namespace testing;  // NOLINT: the shared conditions

// The handling axis in these tests is always the first record, node 0. HandlingDrive dereferences
// its can pointer, so that record must have a CAN node.
NodeObject& Record(PathKernel& k) { return k.data().nodeConfiguration.records[0]; }
canopen::NodeObject& HandlingDrive(PathKernel& k) { return *Record(k).can; }

// Node 0 is the only handling axis, in position mode (1) or velocity mode.
void AsHandlingAxis(PathKernel& k, std::int32_t mode = 1) {
  // With no interpolated nodes, node 0 counts as the handling axis. Its drive is flagged as a
  // handling axis in the given mode.
  k.data().nodeConfiguration.interpolatedNodeCount = 0;
  HandlingDrive(k).handlingAxis = 1;
  HandlingDrive(k).handlingMode = mode;
}

// Each Condition has a name, a change that breaks one precondition, and the code the command must
// answer. kNotHandling makes node 0 interpolated again.
const Condition kNotHandling{
    "notHandling", [](PathKernel& k) { k.data().nodeConfiguration.interpolatedNodeCount = 1; },
    common::kKernelAxisNumberInvalid};
// Setting standing to 0 makes the axis count as moving.
const Condition kHandlingMoving{"handlingMoving",
                                [](PathKernel& k) { Record(k).motion.standing = 0; },
                                common::kKernelSegmentMotionAlreadyActive};
const Condition kHandlingStopOnInputSet{"stopOnInputSet",
                                        [](PathKernel& k) { k.state().stopOnInputInitialised = 1; },
                                        common::kKernelStopOnInputAlreadyInitialized};
const Condition kNoInterpolated{
    "noInterpolated", [](PathKernel& k) { k.data().nodeConfiguration.interpolatedNodeCount = 0; },
    common::kKernelAxisNumberInvalid};
// A rotation of plane 1 over axes 0 and 1 is refused with the same axis-number code as
// kNoInterpolated.
const Condition kRotatedPlane{
    "rotatedPlane",
    [](PathKernel& k) { k.data().planeRotation = {.plane = 1, .axisA = 0, .axisB = 1}; },
    common::kKernelAxisNumberInvalid};
const Condition kHandlingRegulating{"regulating",
                                    [](PathKernel& k) { HandlingDrive(k).regulatorActive = 1; },
                                    common::kKernelDistanceControlActive};
// Clearing the latched Started flag is read as a node that left its started state.
const Condition kNmtLost{
    "nmtLost", [](PathKernel& k) { HandlingDrive(k).latched.Set(StatusFlag::Started, false); },
    common::kKernelNodeWasInErrorState};
// Velocity mode (0) refuses a move, and position mode (1) refuses a turn. Each is checked before
// that command's parameters.
const Condition kVelocityMode{"velocityMode",
                              [](PathKernel& k) { HandlingDrive(k).handlingMode = 0; },
                              common::kKernelHandlingSubModeInvalid};
const Condition kPositionMode{"positionMode",
                              [](PathKernel& k) { HandlingDrive(k).handlingMode = 1; },
                              common::kKernelHandlingSubModeInvalid};
// The payload offsets match MoveValues: acceleration at 8, velocity at 16 and target at 24. Each
// condition overwrites just one of them.
const Condition kNoVelocity{"noVelocity", [](PathKernel& k) { k.Value(16, 0); },
                            common::kKernelVelocityInvalid};
const Condition kNoAcceleration{"noAcceleration", [](PathKernel& k) { k.Value(8, -1); },
                                common::kKernelRampParameterInvalid};
// The target is set to the largest 32-bit signed value.
const Condition kTargetBeyondDrive{"targetBeyondDrive",
                                   [](PathKernel& k) { k.Value(24, 2147483647); },
                                   common::kKernelMovementDataInvalid};

// Before the lock and the cycle: what every drive command tests first.
std::vector<Condition> DriveChain(std::vector<Condition> after) {
  // The conditions every drive command checks first, in the order the command tests them. The
  // command-specific conditions come after them.
  std::vector<Condition> chain = {kUninitialised, kResetBusy, kCycle, kBus,
                                  kSync,          kPdo,       kBreak, kQuickStop};
  chain.insert(chain.end(), after.begin(), after.end());
  return chain;
}

// A move of 67 or a turn of 68 that would be sent.
void MoveValues(PathKernel& k) {
  // The payload is word 0 axis 0, word 4 one, then acceleration 100, velocity 10 and target 5. All
  // are valid, so a move or turn passes every check until one condition breaks it.
  k.Word(0, 0);
  k.Word(4, 1);
  k.Value(8, 100);
  k.Value(16, 10);
  k.Value(24, 5);
}

// Built once on first use, so INSTANTIATE_TEST_SUITE_P and later calls see the same chains.
const std::vector<Chain>& HandlingChains() {
  static const std::vector<Chain> chains = {
      {"HandlingModeOn", CommandCode::SetHandlingMode,
       [](PathKernel& k) {
         // Node 0 is interpolated and word 0 is 1, which asks to switch handling mode on for it.
         k.data().nodeConfiguration.interpolatedNodeCount = 1;
         k.Word(0, 1);
       },
       DriveChain({kNodes, kMotion, kPathMode, kStarted, kHandlingStopOnInputSet, kHandwheel,
                   kNoInterpolated, kHandlingRegulating})},
      {"HandlingModeOnRotatedPlane",
       CommandCode::SetHandlingMode,
       [](PathKernel& k) {
         k.data().nodeConfiguration.interpolatedNodeCount = 1;
         k.Word(0, 1);
       },
       {kRotatedPlane, kHandlingRegulating}},
      {"HandlingModeOff", CommandCode::SetHandlingMode,
       [](PathKernel& k) {
         AsHandlingAxis(k);
         k.Word(0, 0);
       },
       DriveChain({kNodes, kMotion, kPathMode, kStarted, kHandlingStopOnInputSet, kHandwheel,
                   kNotHandling})},
      {"HandlingModeOffMoving",
       CommandCode::SetHandlingMode,
       [](PathKernel& k) {
         AsHandlingAxis(k);
         k.Word(0, 0);
       },
       {kHandlingMoving}},
      {"SetHandlingMoveMode", CommandCode::SetHandlingMoveMode,
       [](PathKernel& k) {
         AsHandlingAxis(k);
         k.Word(0, 0);
         k.Word(4, 0);
       },
       DriveChain({kNodes, kNotHandling, kHandlingMoving})},
      {"GetHandlingAxisMovePar",
       CommandCode::GetHandlingAxisMovePar,
       [](PathKernel& k) {
         AsHandlingAxis(k);
         k.Word(0, 0);
       },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kNotHandling, kNmtLost}},
      {"HandlingAxisMove", CommandCode::HandlingAxisMove,
       [](PathKernel& k) {
         AsHandlingAxis(k);
         MoveValues(k);
       },
       DriveChain({kPowerOff, kBridge, kMoveOut, kNodes, kNotHandling, kVelocityMode, kNoVelocity,
                   kNoAcceleration, kTargetBeyondDrive})},
      {"HandlingAxisTurn", CommandCode::HandlingAxisTurn,
       [](PathKernel& k) {
         // The turn starts in velocity mode. Its velocity is never refused here, so only a
         // negative acceleration is.
         AsHandlingAxis(k, 0);
         MoveValues(k);
       },
       DriveChain(
           {kPowerOff, kBridge, kMoveOut, kNodes, kNotHandling, kPositionMode, kNoAcceleration})},
      {"SetHandlingAxisMotionState", CommandCode::SetHandlingAxisMotionState,
       [](PathKernel& k) {
         AsHandlingAxis(k);
         k.Word(0, 1);
         k.Word(4, 1);
       },
       DriveChain({kNodes, kNotHandling})},
      {"GetExtHandlingAxisPar",
       CommandCode::GetExtHandlingAxisPar,
       [](PathKernel&) {},
       {kUninitialised}},
  };
  return chains;
}

class HandlingAxisCommandGuards : public ::testing::TestWithParam<Chain> {};

TEST_P(HandlingAxisCommandGuards, EachConditionAnswersInItsOrder) { ExpectGuardChain(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EachCode, HandlingAxisCommandGuards, ::testing::ValuesIn(HandlingChains()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HandlingAxisCommands, AMotionStateMaskMustNameOnlyHandlingAxes) {
  // Node 0 is the only handling axis, bit 0, and mask 1 passes in the chain above. Each of these
  // masks is refused: an empty mask, bit 1 alone, bit 1 alongside bit 0, and bit 31. Each mask
  // gets a fresh kernel.
  for (const std::uint32_t mask : {0u, 0b10u, 0b11u, 0x80000000u}) {
    PathKernel k(true);
    AsHandlingAxis(k);
    k.Word(0, mask);
    k.Word(4, 1);
    EXPECT_EQ(k.Run(CommandCode::SetHandlingAxisMotionState), common::kKernelAxisNumberInvalid)
        << mask;
  }
}

TEST(HandlingAxisCommands, TheMoveModeInForceIsKeptWithoutTalkingToTheDrive) {
  PathKernel k(true);
  AsHandlingAxis(k, 0);
  // Asking for the velocity mode already in force succeeds even while turning. No step function is
  // set, so no request goes to the drive.
  Record(k).motion.commandedVelocity = 5.0;  // turning: a change would be refused
  k.Word(0, 0);
  k.Word(4, 0);
  EXPECT_EQ(k.Run(CommandCode::SetHandlingMoveMode), common::kKernelSuccess);
  EXPECT_EQ(HandlingDrive(k).request.stepFunction, nullptr);
  EXPECT_EQ(HandlingDrive(k).handlingMode, 0);

  k.Word(4, 1);
  EXPECT_EQ(k.Run(CommandCode::SetHandlingMoveMode), common::kKernelSegmentMotionAlreadyActive)
      << "a turning axis changes no mode";
}

struct MoveParameterCase {
  const char* name;
  std::int32_t mode;
  std::uint32_t inMotion;
  std::uint32_t flag;
  std::int64_t velocity;
  std::int64_t current;
  std::int64_t target;
};

// With zero point 25 and actual 125, offset 40 answers 125 - 25 = 100. In position mode the target
// is 300 - 25 = 275 and the velocity is the profile's 40. The current velocity is the measured 12
// while in motion and 0 when not. In velocity mode, offset 16 carries the commanded -7 and the
// target is 0. Word 4 echoes the mode in every case.
TEST(HandlingAxisCommands, MoveParametersAreGivenRelativeToTheAxisOffset) {
  const MoveParameterCase cases[] = {
      {"position, moving", 1, 1, 1, 40, 12, 300 - 25},
      {"position, standing", 1, 0, 1, 40, 0, 300 - 25},
      {"velocity", 0, 1, 0, -7, 12, 0},
  };
  for (const auto& c : cases) {
    PathKernel k(true);
    AsHandlingAxis(k, c.mode);
    Record(k).zeroPoint = 25.0;
    Record(k).motion = {.inMotion = c.inMotion,
                        .standing = 1,
                        .measuredVelocity = 12.0,
                        .commandedVelocity = -7.0,
                        .targetPosition = 300.0};
    HandlingDrive(k).profileAcceleration = 500.0;
    HandlingDrive(k).profileVelocity = 40.0;
    k.data().motionRuntime.nodes[0].actual = 125.0;
    k.Word(0, 0);
    ASSERT_EQ(k.Run(CommandCode::GetHandlingAxisMovePar), common::kKernelSuccess) << c.name;
    const auto value = [&](std::size_t at) {
      return k.block().Load<std::int64_t>(cb::PayloadAt(at)).value_or(-1);
    };
    EXPECT_EQ(k.AnswerWord(4), c.flag) << c.name;
    EXPECT_EQ(value(8), 500) << c.name;
    EXPECT_EQ(value(16), c.velocity) << c.name;
    EXPECT_EQ(value(24), c.current) << c.name;
    EXPECT_EQ(value(32), c.target) << c.name;
    EXPECT_EQ(value(40), 100) << c.name;
  }
}

// With no axes configured, the answer is just a count of 0.
TEST(HandlingAxisCommands, TheExternalAxesAreListedWithTheirNames) {
  PathKernel k(true);
  EXPECT_EQ(k.Run(CommandCode::GetExtHandlingAxisPar), common::kKernelSuccess);
  EXPECT_EQ(k.AnswerWord(0), 0u) << "none configured";

  KernelData& data = k.data();
  data.handlingAxisCount = 2;
  data.handlingAxes[0] = {.nodeId = 40, .deviceTypeFlag = 1, .answerTimeoutMicroseconds = 5000};
  data.handlingAxes[1] = {.nodeId = 41, .deviceTypeFlag = 0, .answerTimeoutMicroseconds = 7000};
  // The 11 bytes copied include the terminator of the 10-character name.
  std::memcpy(data.externalAxes[0].description.data(), "Amp 7 V1.2", 11);
  // A name that fills its record, terminator included, stays whole.
  data.externalAxes[1].description.fill('N');
  data.externalAxes[1].description.back() = '\0';
  // Stale bytes of an earlier answer must not show through.
  for (std::size_t at = 4; at < 84; at += 4) k.Word(at, 0xA5A5A5A5);
  ASSERT_EQ(k.Run(CommandCode::GetExtHandlingAxisPar), common::kKernelSuccess);
  EXPECT_EQ(k.AnswerWord(0), 2u);
  const auto name = [&](std::size_t entry) {
    std::array<std::uint8_t, 28> bytes{};
    // Entries are 40 bytes each, starting at offset 4. Each holds the node id, the device-type
    // flag and the timeout, then a 28-byte name at +12.
    EXPECT_TRUE(k.block().CopyOut(cb::PayloadAt(4 + 40 * entry + 12), bytes));
    return bytes;
  };
  EXPECT_EQ(k.AnswerWord(4), 40u);
  EXPECT_EQ(k.AnswerWord(8), 1u);
  EXPECT_EQ(k.AnswerWord(12), 5000u);
  std::array<std::uint8_t, 28> first{};
  std::memcpy(first.data(), "Amp 7 V1.2", 10);
  EXPECT_EQ(name(0), first);
  EXPECT_EQ(k.AnswerWord(44), 41u);
  EXPECT_EQ(k.AnswerWord(48), 0u);
  EXPECT_EQ(k.AnswerWord(52), 7000u);
  std::array<std::uint8_t, 28> second{};
  // The filled description answers with 25 'N' bytes, and the rest of the 28-byte name field is
  // zero.
  std::fill_n(second.begin(), 25, 'N');
  EXPECT_EQ(name(1), second);
}

}  // namespace
}  // namespace vantor::kernel
