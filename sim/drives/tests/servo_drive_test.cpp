// What a servo drive enforces around its position loop: the following
// error it reports and the window that faults it, the velocity limits it
// clips to, its software position limits in every mode, the values it
// refuses, its fault reactions, coasting without power, and life guarding
// switched off by the master.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sim/drives/tests/drive_harness.h"

namespace vantor::sim::drives {
namespace {

using drivetest::DriveHarness;
using drivetest::Frame;
using drivetest::kMs;

using drivetest::kInternalLimit;
constexpr std::uint16_t kFollowingErrorBit = 0x2000;
using drivetest::kFault;
using drivetest::kSwitchOnDisabled;

using drivetest::kControlwordEntry;
constexpr std::uint32_t kSetPointEntry = 0x60C10120;

using drivetest::EmergencyCodes;

CanFrame Word32Frame(std::uint16_t cobId, std::int32_t value) {
  const auto raw = static_cast<std::uint32_t>(value);
  return Frame(cobId, {static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8),
                       static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 24)});
}

// Interpolated position with one absolute set-point per frame, each taken
// at the next SYNC and crossed in one 1 ms period.
void StartInterpolation(DriveHarness& harness) {
  harness.MapRpdo(1, {kControlwordEntry}, 0);
  harness.MapRpdo(2, {kSetPointEntry}, 0xFF);
  harness.EnableInMode(7);
  harness.Send(Frame(harness.RpdoCobId(1), {0x1F, 0x00}));
  harness.Sync();
}

void StreamSetPoint(DriveHarness& harness, std::int32_t position) {
  harness.Send(Word32Frame(harness.RpdoCobId(2), position));
  harness.Sync();
  harness.Advance(kMs);
}

// Runs in profile velocity at `velocity` until the axis runs at it.
void RunAt(DriveHarness& harness, std::int32_t velocity) {
  harness.EnableInMode(3);
  harness.Write(0x60FF, 0, static_cast<std::uint32_t>(velocity), 4);
  ASSERT_TRUE(harness.RunUntil([&] { return harness.Velocity() == velocity; }, 1500 * kMs));
}

TEST(FollowingErrorTest, RampRunsBehindByVelocityOverKvAsReported) {
  DriveHarness harness;
  RunAt(harness, 50000);
  harness.Advance(200 * kMs);
  // 50000 inc/s over kv 25/s.
  EXPECT_NEAR(static_cast<std::int32_t>(harness.Upload(0x60F4, 0).value_or(0)), 2000, 1);
  EXPECT_NEAR(harness.Demand() - harness.Position(), 2000, 1);
}

// A set-point step above the drive's maximum velocity times the period is
// followed at that velocity; the following error grows, and past the
// window longer than its time-out the drive faults.
TEST(FollowingErrorTest, SetPointJumpIsFollowedAtTheLimitAndTripsTheWindow) {
  struct Case {
    std::string name;
    std::int32_t jump;
    bool trips;
  };
  const Case cases[] = {{"within the window", 30000, false}, {"beyond it", 100000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveHarness harness;
    const std::uint8_t id = harness.Node().Id();
    harness.Write(0x2040, 0, 500000, 4);
    harness.Write(0x6065, 0, 40000, 4);
    harness.Write(0x6066, 0, 10, 2);
    StartInterpolation(harness);
    harness.Node().sent.clear();
    StreamSetPoint(harness, c.jump);
    // 500 increments per millisecond at most.
    EXPECT_LE(harness.Position(), 500);
    for (int period = 0; period < 800; ++period) StreamSetPoint(harness, c.jump);
    const std::vector<std::uint16_t> codes = EmergencyCodes(harness.Node().Take(), id);
    if (c.trips) {
      EXPECT_THAT(codes, ::testing::ElementsAre(0x8611));
      EXPECT_EQ(harness.Statusword() & (0x6F | kFollowingErrorBit), kFault | kFollowingErrorBit);
    } else {
      EXPECT_THAT(codes, ::testing::IsEmpty());
      EXPECT_EQ(harness.Position(), c.jump);
      EXPECT_EQ(harness.Statusword() & kFollowingErrorBit, 0);
    }
  }
}

struct ClipCase {
  std::string name;
  std::uint32_t maxProfileVelocity;  // 0x607F
  std::uint32_t makerMaxVelocity;    // 0x2040
  std::int32_t runs;
};

class VelocityClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(VelocityClipTest, ProfileVelocityIsClippedToTheLowerMaximum) {
  const ClipCase& scenario = GetParam();
  DriveHarness harness;
  harness.Write(0x607F, 0, scenario.maxProfileVelocity, 4);
  harness.Write(0x2040, 0, scenario.makerMaxVelocity, 4);
  harness.EnableInMode(1);
  harness.Write(0x6081, 0, 50000000, 4);
  harness.Write(0x607A, 0, 2000000, 4);
  harness.Controlword(0x001F);
  harness.Advance(1000 * kMs);
  EXPECT_EQ(harness.Velocity(), scenario.runs);

  DriveHarness velocityMode;
  velocityMode.Write(0x607F, 0, scenario.maxProfileVelocity, 4);
  velocityMode.Write(0x2040, 0, scenario.makerMaxVelocity, 4);
  velocityMode.EnableInMode(3);
  velocityMode.Write(0x60FF, 0, static_cast<std::uint32_t>(-50000000), 4);
  velocityMode.Advance(1000 * kMs);
  EXPECT_EQ(velocityMode.Velocity(), -scenario.runs);
}

INSTANTIATE_TEST_SUITE_P(Drives, VelocityClipTest,
                         ::testing::Values(ClipCase{"ProfileMaximum", 100000, 500000, 100000},
                                           ClipCase{"MakerMaximum", 400000, 150000, 150000}),
                         [](const auto& info) { return info.param.name; });

// ---- software position limits ------------------------------------------

constexpr std::int32_t kLowerLimit = -1000;
constexpr std::int32_t kUpperLimit = 5000;

struct LimitCase {
  std::string name;
  std::int8_t mode;
};

class SoftwareLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SoftwareLimitTest, AxisStopsAtTheLimitWithBit11) {
  const LimitCase& scenario = GetParam();
  DriveHarness harness;
  harness.Write(0x607D, 1, static_cast<std::uint32_t>(kLowerLimit), 4);
  harness.Write(0x607D, 2, kUpperLimit, 4);
  switch (scenario.mode) {
    case 1:
      harness.EnableInMode(1);
      harness.Write(0x607A, 0, 20000, 4);
      harness.Controlword(0x001F);
      harness.Advance(1500 * kMs);
      break;
    case 3:
      harness.EnableInMode(3);
      harness.Write(0x60FF, 0, 20000, 4);
      harness.Advance(1500 * kMs);
      break;
    case 7:
      StartInterpolation(harness);
      for (int period = 1; period <= 1500; ++period) StreamSetPoint(harness, 20 * period);
      break;
  }
  EXPECT_EQ(harness.Demand(), kUpperLimit);
  EXPECT_EQ(harness.Position(), kUpperLimit);
  EXPECT_EQ(harness.Statusword() & kInternalLimit, kInternalLimit);
  EXPECT_EQ(harness.State(), 0x27);
}

INSTANTIATE_TEST_SUITE_P(Drives, SoftwareLimitTest,
                         ::testing::Values(LimitCase{"ProfilePosition", 1},
                                           LimitCase{"ProfileVelocity", 3},
                                           LimitCase{"InterpolatedPosition", 7}),
                         [](const auto& info) { return info.param.name; });

TEST(SoftwareLimitTest, AxisLeavesTheLimitInwardAndClearsBit11) {
  DriveHarness harness;
  harness.Write(0x607D, 2, kUpperLimit, 4);
  harness.EnableInMode(3);
  harness.Write(0x60FF, 0, 20000, 4);
  harness.Advance(1000 * kMs);
  ASSERT_EQ(harness.Statusword() & kInternalLimit, kInternalLimit);
  harness.Write(0x60FF, 0, static_cast<std::uint32_t>(-20000), 4);
  harness.Advance(100 * kMs);
  EXPECT_LT(harness.Demand(), kUpperLimit - 1000);
  EXPECT_EQ(harness.Statusword() & kInternalLimit, 0);
}

// ---- values out of range ----------------------------------------------

TEST(ValueRangeTest, TheDriveRefusesWhatItCannotRunWith) {
  struct Case {
    std::uint16_t index;
    std::uint8_t sub;
    std::uint32_t value;
    int size;
    bool taken;
  };
  const Case cases[] = {
      {0x6083, 0, 0, 4, false},      {0x6084, 0, 0, 4, false},      {0x6085, 0, 0, 4, false},
      {0x609A, 0, 0, 4, false},      {0x60C5, 0, 0, 4, false},      {0x6083, 0, 1, 4, true},
      {0x6093, 2, 0, 4, false},      {0x6093, 2, 3, 4, true},       {0x6093, 1, 7, 4, true},
      {0x607D, 1, 2000000000, 4, false},                           // above the maximum
      {0x607D, 2, static_cast<std::uint32_t>(-2000000000), 4, false},  // below the minimum
      {0x607D, 2, 0, 4, true},       {0x607D, 1, 0, 4, true},       {0x605E, 0, 5, 2, false},
      {0x605E, 0, 0xFFFF, 2, false}, {0x605E, 0, 0, 2, true},
  };
  DriveHarness harness;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.index << ":" << int{c.sub} << " := "
                                      << std::dec << c.value);
    const auto before = harness.Upload(c.index, c.sub);
    EXPECT_EQ(harness.Download(c.index, c.sub, c.value, c.size),
              c.taken ? canopen::SdoAbortCode::kNone : canopen::SdoAbortCode::kValueRange);
    if (!c.taken) {
      EXPECT_EQ(harness.Upload(c.index, c.sub), before);
    }
  }
}

// ---- fault reaction and the power stage switched off -------------------

constexpr std::int32_t kRunVelocity = 50000;
constexpr double kRunSpeed = kRunVelocity;
constexpr double kFriction = 500000.0;

struct ReactionCase {
  std::string name;
  std::int16_t code;            // 0x605E
  double deceleration;          // the ramp's, or the friction when coasting
};

class FaultReactionTest : public ::testing::TestWithParam<ReactionCase> {
 protected:
  // Runs at kRunVelocity with the case's reaction and ramps, then faults.
  void FaultWhileRunning() {
    harness.Write(0x605E, 0, static_cast<std::uint16_t>(GetParam().code), 2);
    harness.Write(0x6084, 0, 250000, 4);
    harness.Write(0x6085, 0, 1000000, 4);
    harness.Write(0x60C5, 0, 4000000, 4);
    RunAt(harness, kRunVelocity);
    atFault = harness.Drive().MachinePosition();
    harness.Drive().InjectFault(0x5000);
  }

  // Waits until nothing moves any more: the axis stopped as the case says.
  void ExpectStoppedOnTheReaction() {
    ASSERT_TRUE(
        harness.RunUntil([&] { return harness.Drive().NextDeadline() == kNever; }, 2000 * kMs));
    const double distance = kRunSpeed * kRunSpeed / (2.0 * GetParam().deceleration);
    EXPECT_NEAR(harness.Drive().MachinePosition() - atFault, distance, 0.02 * distance + 20);
  }

  DriveHarness harness;
  double atFault = 0.0;
};

TEST_P(FaultReactionTest, FaultStopsTheAxisAsTheCodeSays) {
  FaultWhileRunning();
  EXPECT_EQ(harness.State(), kFault);
  harness.Advance(kMs);
  EXPECT_GT(harness.Velocity(), 0);  // not stopped dead
  ExpectStoppedOnTheReaction();
  EXPECT_EQ(harness.State(), kFault);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, FaultReactionTest,
    ::testing::Values(ReactionCase{"SwitchOff", 0, kFriction},
                      ReactionCase{"ProfileDeceleration", 1, 250000.0},
                      ReactionCase{"QuickStopDeceleration", 2, 1000000.0},
                      ReactionCase{"CurrentLimit", 3, 4000000.0},
                      ReactionCase{"VoltageLimit", 4, 4000000.0}),
    [](const auto& info) { return info.param.name; });

// A fault reset is taken only once the reaction has stopped the axis and
// the drive reads fault; one given during the ramp is no command, and the
// ramp goes on (not a coast on friction). Switched off at once, the drive
// has no reaction to wait for.
TEST_P(FaultReactionTest, FaultResetWaitsForTheReactionToEnd) {
  FaultWhileRunning();
  harness.Advance(kMs);
  harness.Controlword(0x0000);
  harness.Controlword(0x0080);
  const bool switchedOff = GetParam().code == 0;
  EXPECT_EQ(harness.State(), switchedOff ? kSwitchOnDisabled : kFault);
  ExpectStoppedOnTheReaction();
  if (switchedOff) return;
  EXPECT_EQ(harness.State(), kFault);
  harness.Controlword(0x0080);
  EXPECT_EQ(harness.State(), kFault) << "a level held high is no new edge";
  harness.Controlword(0x0000);
  harness.Controlword(0x0080);
  EXPECT_EQ(harness.State(), kSwitchOnDisabled);
}

TEST(PowerStageTest, DisableVoltageLetsTheAxisCoast) {
  DriveHarness harness;
  RunAt(harness, kRunVelocity);
  const double atSwitchOff = harness.Drive().MachinePosition();
  harness.Controlword(0x0000);
  EXPECT_EQ(harness.State(), kSwitchOnDisabled);
  harness.Advance(50 * kMs);
  // Half-way through the coast: v / F is 100 ms.
  EXPECT_NEAR(harness.Velocity(), kRunVelocity / 2, 200);
  ASSERT_TRUE(harness.RunUntil([&] { return harness.Drive().NextDeadline() == kNever; },
                               1000 * kMs));
  EXPECT_NEAR(harness.Drive().MachinePosition() - atSwitchOff,
              kRunSpeed * kRunSpeed / (2.0 * kFriction), 50);
  EXPECT_EQ(harness.Demand(), harness.Position());
}

// ---- a stop reached only once the axis stands ---------------------------

// A halt, or a target velocity of 0, stops the demand on its ramp; the
// drive reports the target reached (bit 10) only once the axis, which runs
// its following error behind, stands on that demand.
struct VelocityStopCase {
  const char* name;
  std::uint16_t index;
  std::uint32_t value;
  int size;
};

class VelocityStopTest : public ::testing::TestWithParam<VelocityStopCase> {};

TEST_P(VelocityStopTest, TargetReachedWaitsForTheAxisToStand) {
  constexpr std::uint16_t kTargetReached = 0x0400;
  DriveHarness harness;
  RunAt(harness, 50000);
  harness.Write(GetParam().index, 0, GetParam().value, GetParam().size);
  ASSERT_TRUE(harness.RunUntil([&] { return (harness.Statusword() & kTargetReached) != 0; },
                               2000 * kMs));
  EXPECT_EQ(harness.Position(), harness.Demand());
  EXPECT_EQ(harness.Velocity(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, VelocityStopTest,
                         ::testing::Values(VelocityStopCase{"Halt", 0x6040, 0x010F, 2},
                                           VelocityStopCase{"ZeroVelocity", 0x60FF, 0, 4}),
                         [](const auto& info) { return info.param.name; });

// ---- target reached in the position window --------------------------------

// A move reports its target reached once its demand stands on the target
// and the axis has stood within the position window (0x6067) for the
// window time (0x6068), not once it crept onto the target.
TEST(PositionWindowTest, TargetReachedComesInTheWindowAfterItsTime) {
  struct Case {
    std::string name;
    std::optional<std::uint32_t> window;      // 0x6067; none: the default
    std::optional<std::uint16_t> windowTime;  // 0x6068 in ms; none: the default
    std::uint32_t expectedWindow;
    SimTime expectedTime;
  };
  const Case cases[] = {{"Defaults", std::nullopt, std::nullopt, 10, 10 * kMs},
                        {"WideWindow", 200, 0, 200, 0},
                        {"LongTime", 10, 150, 10, 150 * kMs}};
  constexpr std::int32_t kTarget = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveHarness harness;
    if (c.window) harness.Write(0x6067, 0, *c.window, 4);
    if (c.windowTime) harness.Write(0x6068, 0, *c.windowTime, 2);
    harness.EnableInMode(1);
    harness.Write(0x607A, 0, kTarget, 4);
    harness.Controlword(0x001F);
    SimTime demandDone = kNever;
    SimTime inWindow = kNever;
    constexpr SimTime kStep = kMs / 4;
    ASSERT_TRUE(harness.RunUntil(
        [&] {
          if (demandDone == kNever && harness.Demand() == kTarget) demandDone = harness.Now();
          const bool inside =
              harness.Demand() == kTarget &&
              std::abs(harness.Position() - kTarget) <= static_cast<std::int32_t>(c.expectedWindow);
          if (!inside) inWindow = kNever;
          if (inside && inWindow == kNever) inWindow = harness.Now();
          return (harness.Statusword() & drivetest::kTargetReached) != 0;
        },
        2000 * kMs, kStep));
    EXPECT_LE(std::abs(harness.Position() - kTarget), static_cast<std::int32_t>(c.expectedWindow));
    // Not before the window time, and not much after it: the loop (kv
    // 25/s) takes about 0.4 s more to creep onto the target itself.
    EXPECT_GE(harness.Now() - inWindow + kStep, c.expectedTime);
    EXPECT_LE(harness.Now() - inWindow, c.expectedTime + 2 * kMs);
    EXPECT_GT(harness.Now(), demandDone);
  }
}

TEST(PositionWindowTest, ObjectsHaveTheirSizes) {
  struct Case {
    std::uint16_t index;
    int size;
    std::uint32_t value;
  };
  DriveHarness harness;
  for (const Case& c : {Case{0x6067, 4, 10}, Case{0x6068, 2, 10}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.index);
    const auto answer = harness.SdoAnswer({0x40, static_cast<std::uint8_t>(c.index),
                                           static_cast<std::uint8_t>(c.index >> 8), 0, 0, 0, 0, 0});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(4 - ((answer[0].data[0] >> 2) & 3), c.size);
    EXPECT_EQ(DriveHarness::Word(answer[0], 4), c.value);
    EXPECT_EQ(harness.Download(c.index, 0, 5, c.size), canopen::SdoAbortCode::kNone);
    EXPECT_NE(harness.Download(c.index, 0, 5, c.size == 4 ? 2 : 4), canopen::SdoAbortCode::kNone);
  }
}

// ---- life guarding switched off ------------------------------------------

TEST(LifeGuardingOffTest, ZeroGuardTimeOrLifeTimeFactorDisarmsIt) {
  for (const std::uint16_t index : {0x100C, 0x100D}) {
    SCOPED_TRACE(index);
    DriveHarness harness;
    const std::uint8_t id = harness.Node().Id();
    const auto guardRequest = canopen::nodetest::Remote(static_cast<std::uint16_t>(0x700 + id));
    harness.Write(0x100C, 0, 100, 2);
    harness.Write(0x100D, 0, 3, 1);
    harness.Send(guardRequest);
    harness.Write(index, 0, 0, index == 0x100C ? 2 : 1);
    harness.Node().sent.clear();
    harness.Advance(2000 * kMs);
    EXPECT_THAT(EmergencyCodes(harness.Node().Take(), id), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace vantor::sim::drives
