/*
 * Drives one simulated drive through its motion modes: profile position and velocity, quick stop,
 * interpolated position fed by receive PDOs and SYNC, switch inputs and limit switches, the
 * leave-switch mode, following error, the 0x205D hand operation link, and parameters a move cannot
 * run with. Each test builds a DriveHarness, configures and commands it by SDO writes and PDO
 * frames, steps virtual time, and reads the statusword, position and demand back by SDO upload or
 * straight from the model. The local frame builders lay their bytes out little-endian to match the
 * mappings MapRpdo sets up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/drives/tests/drive_harness.h"

namespace vantor::sim::drives {
namespace {

using drivetest::DriveHarness;
using drivetest::Frame;
using drivetest::kMs;
using ::testing::ElementsAreArray;

using drivetest::kInternalLimit;
using drivetest::kTargetReached;
constexpr std::uint16_t kBit12 = 0x1000;
constexpr std::uint16_t kBit13 = 0x2000;
// Bit 14 shows the leave-switch move still under way in mode -3; the buffer test below reads the
// same bit as its buffer-full flag.
constexpr std::uint16_t kLeaving = 0x4000;
constexpr std::uint16_t kBufferEmpty = 0x8000;
// One interpolation period: the fixture writes 1000 time units at time index 0xFA to 0x60C2, and
// every SYNC step here advances by this much.
constexpr SimTime kPeriod = kMs;

using drivetest::kControlwordEntry;
using drivetest::kSetPointEntries;

// Matches kSetPointEntries: a 32-bit absolute first position, then two 16-bit steps. The steps are
// cut to 16 bits, so neighbouring positions must differ by an int16. Example: 0, -85, -160 gives
// the steps -85 (0xFFAB) and -75.
CanFrame SetPointFrame(std::uint16_t cobId, std::int32_t e0, std::int32_t e1, std::int32_t e2) {
  const auto d1 = static_cast<std::uint16_t>(e1 - e0);
  const auto d2 = static_cast<std::uint16_t>(e2 - e1);
  const auto e = static_cast<std::uint32_t>(e0);
  return Frame(cobId, {static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(e >> 8),
                       static_cast<std::uint8_t>(e >> 16), static_cast<std::uint8_t>(e >> 24),
                       static_cast<std::uint8_t>(d1), static_cast<std::uint8_t>(d1 >> 8),
                       static_cast<std::uint8_t>(d2), static_cast<std::uint8_t>(d2 >> 8)});
}

// A two-byte frame for an RPDO that maps only the 16-bit controlword.
CanFrame ControlwordFrame(std::uint16_t cobId, std::uint16_t controlword) {
  return Frame(
      cobId, {static_cast<std::uint8_t>(controlword), static_cast<std::uint8_t>(controlword >> 8)});
}

TEST(ProfilePositionTest, MoveReachesItsTargetWithTargetReached) {
  DriveHarness harness;
  harness.EnableInMode(1);
  harness.Write(0x607A, 0, 10000, 4);
  harness.Controlword(0x001F);
  const std::uint16_t started = harness.Statusword();
  EXPECT_EQ(started & kTargetReached, 0);
  // Bit 12 stays set while bit 4 of the controlword stays high.
  EXPECT_EQ(started & kBit12, kBit12);  // set-point acknowledged
  ASSERT_TRUE(harness.WaitUntilOnTarget(2000 * kMs));
  EXPECT_EQ(harness.Position(), 10000);
  EXPECT_EQ(harness.Upload(0x6062, 0), 10000u);
  // 10000 increments at 100000/s with 1e6/s^2 take about 0.11 s.
  EXPECT_GT(harness.Now(), 90 * kMs);
  // Dropping bit 4 clears the acknowledge. This also makes the next 0x005F a rising edge, which a
  // new set-point needs.
  harness.Controlword(0x000F);
  EXPECT_EQ(harness.Statusword() & kBit12, 0);

  // The cast keeps the two's complement bytes of -500. Bit 6 of 0x005F makes the target relative
  // to the previous one, so the move ends at 10000 - 500 = 9500.
  harness.Write(0x607A, 0, static_cast<std::uint32_t>(-500), 4);
  harness.Controlword(0x005F);  // relative
  ASSERT_TRUE(harness.WaitUntilOnTarget(2000 * kMs));
  EXPECT_EQ(harness.Position(), 9500);
}

// A type 0 RPDO holds the received controlword (new set-point plus change immediately) until a
// SYNC. The axis must not move during the 20 ms before that SYNC.
TEST(ProfilePositionTest, ControlwordByTypeZeroPdoActsAtTheNextSync) {
  DriveHarness harness;
  harness.MapRpdo(1, {kControlwordEntry}, 0);
  harness.EnableInMode(1);
  harness.Write(0x607A, 0, 2000, 4);
  harness.Send(ControlwordFrame(harness.RpdoCobId(1), 0x003F));
  harness.Advance(20 * kMs);
  EXPECT_EQ(harness.Position(), 0);
  harness.Sync();
  ASSERT_TRUE(harness.WaitUntilOnTarget(1000 * kMs));
  EXPECT_EQ(harness.Position(), 2000);
}

TEST(ProfileVelocityTest, RunsAtTheTargetVelocityAndHaltStopsIt) {
  DriveHarness harness;
  harness.EnableInMode(3);
  harness.Write(0x60FF, 0, 20000, 4);
  ASSERT_TRUE(harness.WaitForStatusBits(kTargetReached, 500 * kMs));
  // The axis takes up the velocity its demand reached after its loop's lag.
  ASSERT_TRUE(harness.RunUntil([&] { return harness.Velocity() == 20000; }, 500 * kMs));
  const std::int32_t before = harness.Position();
  harness.Advance(100 * kMs);
  // 20000 inc/s for 100 ms is 2000 increments, with one increment of slack for rounding.
  EXPECT_NEAR(harness.Position() - before, 2000, 1);
  // Bit 8 of 0x010F is halt. An upload that fails yields nullopt, which never equals 0u, so the
  // wait then runs to its deadline.
  harness.Controlword(0x010F);
  ASSERT_TRUE(harness.RunUntil([&] { return harness.Upload(0x606C, 0) == 0u; }, 500 * kMs));
  EXPECT_EQ(harness.Statusword() & kTargetReached, kTargetReached);
}

TEST(QuickStopTest, QuickStopBringsTheAxisToRestAndHolds) {
  DriveHarness harness;
  harness.EnableInMode(3);
  harness.Write(0x60FF, 0, 50000, 4);
  harness.Advance(200 * kMs);
  // With the default option code 6 the drive ramps down and stays in quick stop active (0x07)
  // instead of leaving for switch on disabled.
  harness.Controlword(0x0002);
  EXPECT_EQ(harness.State(), 0x07);
  ASSERT_TRUE(harness.RunUntil([&] { return harness.Upload(0x606C, 0) == 0u; }, 500 * kMs));
  EXPECT_EQ(harness.State(), 0x07);
}

// Interpolated position with two RPDOs. RPDO1 carries the controlword as type 0, so it acts only
// at a SYNC. RPDO2 carries set-points as type 0xFF, so they are queued the moment they arrive.
class InterpolatedPositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.MapRpdo(1, {kControlwordEntry}, 0);
    harness.MapRpdo(2, {kSetPointEntries[0], kSetPointEntries[1], kSetPointEntries[2]}, 0xFF);
    harness.Write(0x60C2, 1, 1000, 2);
    harness.Write(0x60C2, 2, 0xFA, 1);
    harness.EnableInMode(7);
    // Bit 4 enables interpolation, but only the SYNC on the next line applies this type 0
    // controlword.
    harness.Send(ControlwordFrame(harness.RpdoCobId(1), 0x001F));
    harness.Sync();
  }

  // A SYNC at the start of each of `count` interpolation periods.
  void SyncPeriods(int count) {
    for (int period = 0; period < count; ++period) {
      harness.Sync();
      harness.Advance(kPeriod);
    }
  }

  DriveHarness harness;
};

TEST_F(InterpolatedPositionTest, DemandMovesAlongExactlyTheStreamedPositions) {
  // Straight after set-up, interpolation is active (bit 12) and nothing is queued yet (bit 15).
  ASSERT_EQ(harness.Statusword() & (kBit12 | kBufferEmpty), kBit12 | kBufferEmpty);
  // A path with acceleration, a reversal and negative positions.
  std::vector<std::int32_t> path;
  // The positions run 0, -85, -160, ... and reverse near i = 9. Consecutive steps stay within
  // int16, as SetPointFrame requires.
  for (int i = 0; i < 30; ++i) path.push_back(5 * i * i - 90 * i);
  std::vector<std::int32_t> seen;
  for (std::size_t frame = 0; frame < path.size(); frame += 3) {
    harness.Send(
        SetPointFrame(harness.RpdoCobId(2), path[frame], path[frame + 1], path[frame + 2]));
    // One set-point per SYNC, reached one interpolation period later.
    for (int entry = 0; entry < 3; ++entry) {
      harness.Sync();
      harness.Advance(kPeriod);
      seen.push_back(harness.Demand());
    }
  }
  EXPECT_THAT(seen, ElementsAreArray(path));
  // The axis comes to rest on the last set-point while SYNC keeps coming.
  SyncPeriods(600);
  EXPECT_EQ(harness.Position(), path.back());
  EXPECT_EQ(harness.Statusword() & kBufferEmpty, kBufferEmpty);
  EXPECT_EQ(harness.Drive().DroppedSetPoints(), 0u);
}

TEST_F(InterpolatedPositionTest, HeaderMarkerIsNoPositionAndAbsoluteFrameRestarts) {
  // The three entries give the absolute 0x3FFFFFFF with two zero steps. The drive treats this as a
  // marker, not as positions, so nothing moves and the buffer stays empty.
  harness.Send(SetPointFrame(harness.RpdoCobId(2), 0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF));
  SyncPeriods(5);
  EXPECT_EQ(harness.Position(), 0);
  EXPECT_EQ(harness.Drive().BufferedSetPoints(), 0u);

  // RPDO4 maps only the absolute entry. A frame on it replaces the three queued entries 5, 6, 7
  // with the single position 10000 (bytes 0x10, 0x27 read little-endian).
  harness.MapRpdo(4, {kSetPointEntries[0]}, 0xFF);
  harness.Send(SetPointFrame(harness.RpdoCobId(2), 5, 6, 7));
  harness.Send(Frame(harness.RpdoCobId(4), {0x10, 0x27, 0, 0}));  // 10000
  EXPECT_EQ(harness.Drive().BufferedSetPoints(), 1u);
  SyncPeriods(1);
  EXPECT_EQ(harness.Demand(), 10000);
  // Steps of 10 continue from the restarted position, so three SYNCs end at 10030.
  harness.Send(SetPointFrame(harness.RpdoCobId(2), 10010, 10020, 10030));
  SyncPeriods(3);
  EXPECT_EQ(harness.Demand(), 10030);
}

TEST_F(InterpolatedPositionTest, SetPointsWaitUntilInterpolationIsEnabled) {
  // Interpolation is disabled by a controlword PDO and the SYNC that applies it. Set-points sent
  // afterwards must wait.
  harness.Send(ControlwordFrame(harness.RpdoCobId(1), 0x000F));
  harness.Sync();
  harness.Send(SetPointFrame(harness.RpdoCobId(2), 30, 60, 90));
  SyncPeriods(10);
  EXPECT_EQ(harness.Position(), 0);
  // While disabled, both bit 12 and bit 15 read clear, even though three set-points are queued.
  EXPECT_EQ(harness.Statusword() & (kBit12 | kBufferEmpty), 0);
  // The SYNC that takes the controlword takes the first set-point too.
  harness.Send(ControlwordFrame(harness.RpdoCobId(1), 0x001F));
  SyncPeriods(1);
  EXPECT_EQ(harness.Demand(), 30);
  SyncPeriods(2);
  EXPECT_EQ(harness.Demand(), 90);
}

// 22 frames carry 66 entries. Entries are queued one at a time until 64 are held, so the last
// frame puts one entry in and 2 are counted as dropped.
TEST_F(InterpolatedPositionTest, FullBufferRefusesFurtherSetPointsAndCountsThem) {
  harness.Send(ControlwordFrame(harness.RpdoCobId(1), 0x000F));
  harness.Sync();
  for (int frame = 0; frame < 22; ++frame) {
    harness.Send(SetPointFrame(harness.RpdoCobId(2), 3 * frame, 3 * frame + 1, 3 * frame + 2));
  }
  EXPECT_EQ(harness.Drive().BufferedSetPoints(), 64u);
  EXPECT_EQ(harness.Drive().DroppedSetPoints(), 2u);
}

TEST_F(InterpolatedPositionTest, BufferReportsItselfFullFromItsBufferedDepthOn) {
  constexpr std::uint16_t kBufferFull = 0x4000;
  // 0x60C4 sub 2 sets the buffer depth to 4. Bit 14 is set while the count is at least this depth:
  // 3 clear, 6 set, 4 set, 3 clear.
  harness.Write(0x60C4, 2, 4, 1);
  harness.Send(ControlwordFrame(harness.RpdoCobId(1), 0x000F));
  harness.Sync();
  harness.Send(SetPointFrame(harness.RpdoCobId(2), 10, 20, 30));
  EXPECT_EQ(harness.Statusword() & kBufferFull, 0) << "3 of 4";
  harness.Send(SetPointFrame(harness.RpdoCobId(2), 40, 50, 60));
  EXPECT_EQ(harness.Statusword() & kBufferFull, kBufferFull) << "6 of 4";
  harness.Send(ControlwordFrame(harness.RpdoCobId(1), 0x001F));
  // Two SYNCs take two of the six queued entries, leaving 4.
  SyncPeriods(2);
  EXPECT_EQ(harness.Statusword() & kBufferFull, kBufferFull) << "4 of 4";
  SyncPeriods(1);
  EXPECT_EQ(harness.Statusword() & kBufferFull, 0) << "3 of 4";
}

TEST(DigitalInputTest, UserInputsJoinTheSwitchBits) {
  DriveConfig config;
  config.negativeLimit = 0;
  DriveHarness harness(config);
  // The expected 0x19 keeps 0x10 and 0x01 of the user inputs and adds the interlock bit 0x08. Bit
  // 0x02 of 0x13 is not reported, with the axis at 0 on a negative limit of 0.
  harness.Drive().SetUserInputs(0x13);
  // Bit 3: the interlock input, wired closed.
  EXPECT_EQ(harness.Upload(0x60FD, 0), 0x19u);
}

TEST(LimitSwitchTest, SwitchStopsTheAxisAndBridgingLetsItPass) {
  DriveConfig config;
  config.negativeLimit = -5000;
  config.positiveLimit = 5000;
  // Each target lies twice as far out as its limit. The axis stops at the switch (±5000), sets bit
  // 11 and reports bit 1 for the positive switch or bit 0 for the negative one.
  for (const std::int32_t target : {10000, -10000}) {
    SCOPED_TRACE(target);
    DriveHarness harness(config);
    harness.EnableInMode(1);
    harness.Write(0x607A, 0, static_cast<std::uint32_t>(target), 4);
    harness.Controlword(0x001F);
    ASSERT_TRUE(harness.WaitUntilOnTarget(2000 * kMs));
    EXPECT_EQ(harness.Position(), target / 2);
    EXPECT_EQ(harness.Statusword() & kInternalLimit, kInternalLimit);
    EXPECT_EQ(harness.SwitchInputs(), target > 0 ? 0x02u : 0x01u);

    // Writing 1 to 0x2054 bridges the switches. The following 0x000F, 0x001F pair gives a fresh
    // rising edge of bit 4 for the same target, which now runs to the end.
    harness.Write(0x2054, 0, 1, 1);
    harness.Controlword(0x000F);
    harness.Controlword(0x001F);
    ASSERT_TRUE(harness.WaitUntilOnTarget(2000 * kMs));
    EXPECT_EQ(harness.Position(), target);
    EXPECT_EQ(harness.Statusword() & kInternalLimit, 0);
  }
}

TEST(LeaveLimitSwitchTest, LeaveModeMovesOffTheSwitch) {
  DriveConfig config;
  config.negativeLimit = -5000;
  config.positiveLimit = 5000;
  // Both starts lie beyond a limit, so the drive begins on a switch. Mode -3 sets bit 14 before
  // any command and clears it once the move has left the switch.
  for (const std::int32_t start : {-5200, 5300}) {
    SCOPED_TRACE(start);
    config.startPosition = start;
    DriveHarness harness(config);
    harness.EnableInMode(-3);
    EXPECT_EQ(harness.Statusword() & (kLeaving | kTargetReached), kLeaving);
    harness.Controlword(0x001F);
    ASSERT_TRUE(harness.WaitForStatusBits(kTargetReached, 2000 * kMs));
    EXPECT_EQ(harness.Statusword() & kLeaving, 0);
    EXPECT_EQ(harness.SwitchInputs(), 0u);
    EXPECT_GT(harness.Position(), -5000);
    EXPECT_LT(harness.Position(), 5000);
  }
}

TEST(LeaveLimitSwitchTest, OffTheSwitchTheLeaveMoveEndsAtOnce) {
  DriveHarness harness;
  harness.EnableInMode(-3);
  harness.Controlword(0x001F);
  // With the default config the axis is on no switch, so the leave move ends at once with target
  // reached and bit 14 clear.
  EXPECT_EQ(harness.Statusword() & (kLeaving | kTargetReached), kTargetReached);
}

TEST(FollowingErrorTest, StalledAxisFaultsWithFollowingError) {
  DriveHarness harness;
  harness.EnableInMode(1);
  harness.Drive().SetStalled(true);
  harness.Write(0x607A, 0, 100000, 4);
  harness.Controlword(0x001F);
  // The stalled axis cannot follow its demand. The drive faults (0x2F), sets bit 13 and records
  // 0x8611 in the error history at 0x1003 sub 1.
  ASSERT_TRUE(harness.RunUntil([&] { return harness.State() == 0x2F; }, 2000 * kMs));
  EXPECT_EQ(harness.Statusword() & kBit13, kBit13);
  EXPECT_EQ(harness.Upload(0x1003, 1), 0x8611u);
  // The stall is lifted before the fault reset (0x0080). The reset then reaches switch on disabled
  // (0x60) and clears bit 13.
  harness.Drive().SetStalled(false);
  harness.Controlword(0x0080);
  EXPECT_EQ(harness.State(), 0x60);
  EXPECT_EQ(harness.Statusword() & kBit13, 0);
}

TEST(FollowingErrorTest, InjectedFollowingErrorReadsFaultWithBit13) {
  DriveHarness harness;
  harness.Enable();
  // No move is needed here: the injected error alone gives the fault state with bit 13.
  harness.Drive().InjectFollowingError();
  EXPECT_EQ(harness.Statusword() & (0x6F | kBit13), 0x2F | kBit13);
}

// The gateway's frame as it reaches a linked drive: buttons, then counter.
CanFrame HandwheelFrame(std::uint16_t cobId, std::uint16_t buttons, std::uint16_t counter) {
  // Four bytes for the two 16-bit entries 0x205D sub 12 (buttons) and sub 13 (counter) that the
  // fixture maps.
  return Frame(cobId,
               {static_cast<std::uint8_t>(buttons), static_cast<std::uint8_t>(buttons >> 8),
                static_cast<std::uint8_t>(counter), static_cast<std::uint8_t>(counter >> 8)});
}

class HandwheelDriveTest : public ::testing::Test {
 protected:
  // RPDO4 is mapped to this identifier instead of the drive's own, so the drive takes the
  // gateway's frames.
  static constexpr std::uint16_t kGatewayTpdo = 0x194;

  void SetUp() override {
    // Selector button bit 0, 10 increments per pulse, travel limits of ±1000, sub 1 linked, then
    // sub 18 set to 1 once profile position is enabled.
    harness.MapRpdo(4, {0x205D0C10, 0x205D0D10}, 0xFF, kGatewayTpdo);
    harness.Write(0x205D, 3, 0x01, 2);  // selector: button bit 0
    harness.Write(0x205D, 6, 10, 2);    // increments per pulse
    harness.Write(0x607D, 1, static_cast<std::uint32_t>(-1000), 4);
    harness.Write(0x607D, 2, 1000, 4);
    harness.Write(0x205D, 1, 1, 1);
    harness.EnableInMode(1);
    harness.Write(0x205D, 18, 1, 1);
    harness.Controlword(0x001F);
    // Counter 100 with no button pressed is the starting point that later pulses count from.
    harness.Send(HandwheelFrame(kGatewayTpdo, 0, 100));
  }

  void Settle() { ASSERT_TRUE(harness.WaitUntilOnTarget(2000 * kMs)); }

  DriveHarness harness;
};

TEST_F(HandwheelDriveTest, SelectedDriveMovesByThePulsesCounted) {
  harness.Send(HandwheelFrame(kGatewayTpdo, 0x01, 105));
  EXPECT_EQ(harness.Upload(0x205D, 19), 0x08u) << "selected and driving";
  Settle();
  // Counter 100 to 105 is 5 pulses of 10 increments each.
  EXPECT_EQ(harness.Position(), 50);
  // Backwards through the counter's wrap: 106 pulses, held at the lower
  // travel limit.
  harness.Send(HandwheelFrame(kGatewayTpdo, 0x01, 65535));
  Settle();
  EXPECT_EQ(harness.Position(), -1000);
}

TEST_F(HandwheelDriveTest, UnselectedOrInactiveDriveStands) {
  // Button 0x02 is not the selector bit, so the drive stays linked but unselected. After sub 18 is
  // cleared, the selector button and 20 pulses move nothing either.
  harness.Send(HandwheelFrame(kGatewayTpdo, 0x02, 110));
  EXPECT_EQ(harness.Upload(0x205D, 19), 0x00u) << "linked only";
  harness.Write(0x205D, 18, 0, 1);
  harness.Send(HandwheelFrame(kGatewayTpdo, 0x01, 130));
  harness.Advance(100 * kMs);
  EXPECT_EQ(harness.Position(), 0);
}

// The flag byte: bit 3 selected and driving, bit 4 latched, bits 5 and 6
// the keys F1 and F2 (0x0100 and 0x0200 of the button word) while pressed;
// nothing at all while the drive is not linked.
TEST_F(HandwheelDriveTest, FlagByteShowsTheKeysWhilePressed) {
  struct Case {
    std::uint16_t buttons;
    std::uint32_t flags;
  };
  // For example 0x0301 combines F1, F2 and the selector, giving 0x20 | 0x40 | 0x08 = 0x68.
  for (const Case& c : {Case{0x0100, 0x20}, Case{0x0200, 0x40}, Case{0x0301, 0x68},
                        Case{0x0001, 0x08}, Case{0x0000, 0x00}}) {
    harness.Send(HandwheelFrame(kGatewayTpdo, c.buttons, 100));
    EXPECT_EQ(harness.Upload(0x205D, 19), c.flags) << std::hex << c.buttons;
  }
  harness.Write(0x205D, 1, 0, 1);
  // 0x0701 includes the latch key 0x0400, yet an unlinked drive shows no flags and latches
  // nothing.
  harness.Send(HandwheelFrame(kGatewayTpdo, 0x0701, 120));
  EXPECT_EQ(harness.Upload(0x205D, 19), 0x00u) << "not linked";
  EXPECT_EQ(harness.Upload(0x205D, 17), 0u) << "no latch while not linked";
}

TEST_F(HandwheelDriveTest, LatchKeyStoresThePositionUntilTheLinkIsWrittenAgain) {
  // 95 is 5 pulses back from 100, which is -50. The latch key 0x0400 then stores -50 in sub 17 and
  // sets flag bit 4.
  harness.Send(HandwheelFrame(kGatewayTpdo, 0x01, 95));
  Settle();
  ASSERT_EQ(harness.Position(), -50);
  harness.Send(HandwheelFrame(kGatewayTpdo, 0x0400, 95));
  EXPECT_EQ(static_cast<std::int32_t>(harness.Upload(0x205D, 17).value_or(0)), -50);
  EXPECT_EQ(harness.Upload(0x205D, 19), 0x10u);
  // Held down while the wheel turns: the press latched, holding does not.
  harness.Send(HandwheelFrame(kGatewayTpdo, 0x0401, 97));
  Settle();
  EXPECT_EQ(static_cast<std::int32_t>(harness.Upload(0x205D, 17).value_or(0)), -50);
  EXPECT_EQ(harness.Upload(0x205D, 19), 0x18u);
  // Pressed again: the position now.
  harness.Send(HandwheelFrame(kGatewayTpdo, 0x0001, 97));
  harness.Send(HandwheelFrame(kGatewayTpdo, 0x0400, 97));
  EXPECT_EQ(static_cast<std::int32_t>(harness.Upload(0x205D, 17).value_or(0)), -30);
  // Writing sub 18 or sub 1 again, even with the value it holds, ends the
  // latch.
  for (const std::uint8_t sub : {18, 1}) {
    // Releasing and pressing again re-latches. Flags read 0x10 because the selector button is up.
    harness.Send(HandwheelFrame(kGatewayTpdo, 0x0000, 97));
    harness.Send(HandwheelFrame(kGatewayTpdo, 0x0400, 97));
    ASSERT_EQ(harness.Upload(0x205D, 19), 0x10u) << int{sub};
    harness.Write(0x205D, sub, 1, 1);
    EXPECT_EQ(harness.Upload(0x205D, 19), 0x00u) << int{sub};
  }
}

// Selection mode 0: any of the axis's selector bits pressed; any other
// mode: the six selector buttons show exactly its code. Code 0 never.
TEST_F(HandwheelDriveTest, SelectionFollowsTheSelectionMode) {
  struct Case {
    std::uint32_t mode;
    std::uint16_t code;
    std::uint16_t buttons;
    bool selected;
  };
  // Mode 0 matches any shared bit: 0x03 shares bit 0 with 0x05. Mode 1 compares only the low six
  // buttons, so 0xC5 counts as 0x05. Mode 2 ignores the latch key in 0x0405. Code 0 is never
  // selected, not even with 0x40 pressed.
  const Case cases[] = {
      {0, 0x05, 0x04, true},  {0, 0x05, 0x03, true},  {0, 0x05, 0x02, false},
      {0, 0x00, 0x00, false}, {1, 0x05, 0x05, true},  {1, 0x05, 0x04, false},
      {1, 0x05, 0x07, false}, {1, 0x05, 0xC5, true},  {2, 0x05, 0x0405, true},
      {1, 0x00, 0x00, false}, {1, 0x00, 0x40, false},
  };
  for (const Case& c : cases) {
    harness.Write(0x205D, 2, c.mode, 1);
    harness.Write(0x205D, 3, c.code, 2);
    harness.Send(HandwheelFrame(kGatewayTpdo, c.buttons, 100));
    EXPECT_EQ((harness.Upload(0x205D, 19).value_or(0) & 0x08) != 0, c.selected)
        << "mode " << c.mode << " code " << c.code << " buttons " << std::hex << c.buttons;
  }
}

// 0x205D sub 1 tells the master at start-up that the firmware has hand
// operation: a reset node brings its power-on value back after an unlink
// wrote 0, and forgets a latch.
TEST_F(HandwheelDriveTest, ResetNodeBringsBackThePowerOnValueOfTheLink) {
  harness.Send(HandwheelFrame(kGatewayTpdo, 0x0400, 100));
  ASSERT_EQ(harness.Upload(0x205D, 19), 0x10u);
  harness.Write(0x205D, 18, 0, 1);
  harness.Write(0x205D, 1, 0, 1);
  // After the reset node command, Boot is needed before the node answers SDOs again.
  harness.Node().Nmt(0x81, harness.Node().Id());
  harness.Node().Boot();
  EXPECT_EQ(harness.Upload(0x205D, 1), 1u);
  EXPECT_EQ(harness.Upload(0x205D, 17), 0u);
  EXPECT_EQ(harness.Upload(0x205D, 19), 0x00u);
}

// Parameters a move cannot run with end it at once or leave the axis
// standing; nothing keeps the simulation stepping for ever.
TEST(MotionParameterTest, ZeroProfileVelocityLeavesTheAxisStanding) {
  DriveHarness harness;
  harness.EnableInMode(1);
  // 0x6081 = 0 leaves no speed to move with. The axis stands without target reached, and
  // NextDeadline staying kNever means the model asks for no further time steps.
  harness.Write(0x6081, 0, 0, 4);
  harness.Write(0x607A, 0, 1000, 4);
  harness.Controlword(0x001F);
  harness.Advance(100 * kMs);
  EXPECT_EQ(harness.Position(), 0);
  EXPECT_EQ(harness.Statusword() & 0x0400, 0);
  EXPECT_EQ(harness.Drive().NextDeadline(), kNever);
}

TEST(MotionParameterTest, HomingWithoutSearchSpeedFailsAtOnce) {
  DriveHarness harness;
  harness.Enable();
  // Sub 2 of 0x6099 is zeroed before homing method 33 starts.
  harness.Write(0x6099, 2, 0, 4);
  harness.Write(0x6098, 0, 33, 1);
  harness.Mode(6);
  harness.Controlword(0x001F);
  // Mask 0x3400 covers bits 10, 12 and 13. The expected 0x2400 means target reached plus bit 13,
  // with bit 12 clear.
  EXPECT_EQ(harness.Statusword() & 0x3400, 0x2400);
}

}  // namespace
}  // namespace vantor::sim::drives
