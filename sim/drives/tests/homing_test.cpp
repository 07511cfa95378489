/*
 * Runs a simulated drive through homing mode 6 on a fixed layout of switches and index pulses, and
 * checks where each method ends on the machine scale and which statusword and input bits it leaves
 * behind. Each test enables a harness built from Machine(), writes the method to 0x6098 and the
 * offset to 0x607C, enters mode 6 and starts with controlword 0x001F. It then polls every 10 ms
 * for up to 20 s. The error cases move, drop or remove the switches. The gantry fixture puts two
 * drives on one receive PDO and steps them together through the phase bytes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/drives/tests/drive_harness.h"

namespace vantor::sim::drives {
namespace {

using drivetest::DriveHarness;
using drivetest::Frame;
using drivetest::kMs;

using drivetest::kTargetReached;
// Homing bits of the statusword: the two gantry phases, attained and error.
constexpr std::uint16_t kPhaseA = 0x0800;
constexpr std::uint16_t kAttained = 0x1000;
constexpr std::uint16_t kHomingError = 0x2000;
constexpr std::uint16_t kPhaseB = 0x8000;
constexpr SimTime kPoll = 10 * kMs;
constexpr SimTime kHomingTimeout = 20000 * kMs;
constexpr std::int32_t kHomeOffset = 300;

// Switches at +-50000 (active at and beyond), home switch edge at 10000,
// index pulses at 100 + k * 4096.
DriveConfig Machine() {
  DriveConfig config;
  config.negativeLimit = -50000;
  config.positiveLimit = 50000;
  config.homeSwitch = 10000;
  config.indexSpacing = 4096;
  config.indexOffset = 100;
  return config;
}

// The references trace from Machine(): method 1 ends at 100 - 12 * 4096 = -49052, the first index
// pulse above -49999 where the negative switch lets go, and method 33 ends at 100 - 4096 = -3996.
struct MethodCase {
  std::int8_t method;
  double reference;  // on the machine's scale, worked out from the layout above
  std::int32_t homeOffset = kHomeOffset;
};

void PrintTo(const MethodCase& value, std::ostream* out) { *out << "method " << int{value.method}; }

class HomingMethodTest : public ::testing::TestWithParam<MethodCase> {};

// The kernel's plain homing: enable, homing mode and method, start, wait
// for bit 12, then back to enable operation.
TEST_P(HomingMethodTest, EndsAtTheHomePositionWithBit12) {
  const MethodCase& method = GetParam();
  DriveHarness harness(Machine());
  harness.Enable();
  harness.Write(0x6098, 0, static_cast<std::uint8_t>(method.method), 1);
  harness.Write(0x607C, 0, static_cast<std::uint32_t>(method.homeOffset), 4);
  harness.Mode(6);
  harness.Controlword(0x001F);
  ASSERT_TRUE(harness.WaitForStatusBits(kAttained | kTargetReached, kHomingTimeout, kPoll));
  // Under mask 0x6F, 0x27 is operation enabled; adding bit 13 to the mask also checks that no
  // homing error came with it.
  EXPECT_EQ(harness.Statusword() & (0x6F | kHomingError), 0x27);
  EXPECT_EQ(harness.Position(), 0);
  // Method 34 is expected at its reference with no offset added; every other case lands at
  // reference plus homeOffset.
  const double offset = method.method == 34 ? 0.0 : method.homeOffset;
  EXPECT_DOUBLE_EQ(harness.Drive().MachinePosition(), method.reference + offset);
  harness.Controlword(0x000F);
  // Switching from homing to mode 7 must leave the new zero in place.
  harness.Mode(7);
  EXPECT_EQ(harness.Position(), 0);
}

// Cases are named after the method, e.g. Method17; methods 3 and 6 end at 8292 = 100 + 2 * 4096,
// the last index pulse below the switch edge at 10000, and methods 4 and 5 at 12388, the next one
// above it.
INSTANTIATE_TEST_SUITE_P(
    KernelMethods, HomingMethodTest,
    ::testing::Values(MethodCase{1, -49052}, MethodCase{2, 49252}, MethodCase{3, 8292},
                      MethodCase{6, 8292}, MethodCase{17, -49999},
                      MethodCase{18, 49999, -kHomeOffset}, MethodCase{19, 10000},
                      MethodCase{20, 10000}, MethodCase{21, 10000}, MethodCase{22, 10000},
                      MethodCase{4, 12388}, MethodCase{5, 12388}, MethodCase{33, -3996},
                      MethodCase{34, 0}),
    [](const auto& info) { return "Method" + std::to_string(info.param.method); });

// Homing onto a limit switch without a home offset ends where the switch
// has let go: a drive left on its switch could not move.
TEST(HomingTest, LimitSwitchMethodsEndOffTheSwitch) {
  for (const std::int8_t method : {1, 2, 17, 18}) {
    SCOPED_TRACE("method " + std::to_string(method));
    DriveHarness harness(Machine());
    harness.Enable();
    harness.Write(0x6098, 0, static_cast<std::uint8_t>(method), 1);
    harness.Mode(6);
    harness.Controlword(0x001F);
    ASSERT_TRUE(harness.WaitForStatusBits(kAttained | kTargetReached, kHomingTimeout, kPoll));
    // Bits 0 and 1 of 0x60FD are the negative and positive limit inputs; both must be clear when
    // homing ends.
    EXPECT_EQ(harness.Upload(0x60FD, 0).value_or(0xFF) & 0x03u, 0u);
  }
}

TEST(HomingTest, ReachingTheWrongSwitchSetsBit13) {
  DriveConfig outOfReach = Machine();
  outOfReach.homeSwitch = 60000;  // beyond the positive limit switch
  DriveConfig missing = Machine();
  missing.homeSwitch.reset();
  for (const DriveConfig& config : {outOfReach, missing}) {
    DriveHarness harness(config);
    harness.Enable();
    harness.Write(0x6098, 0, 3, 1);
    harness.Mode(6);
    harness.Controlword(0x001F);
    // Method 3 looks for the home switch; out of reach or absent, the run ends on the positive
    // limit, which sets input bit 0x02 below.
    ASSERT_TRUE(harness.WaitForStatusBits(kHomingError, kHomingTimeout, kPoll));
    // Target reached comes with the error, while attained stays clear.
    EXPECT_EQ(harness.Statusword() & (kAttained | kTargetReached), kTargetReached);
    EXPECT_EQ(harness.Upload(0x60FD, 0).value_or(0) & 0x02u, 0x02u);
  }
}

TEST(HomingTest, SearchWithoutItsSwitchEndsInAnErrorAtTheRangeEnd) {
  DriveConfig config;  // no switches at all
  // The start lies close to the lowest 32-bit position, so a search for the absent negative switch
  // runs out of range quickly.
  config.startPosition = -2147480000;
  DriveHarness harness(config);
  harness.Enable();
  harness.Write(0x6098, 0, 17, 1);
  harness.Mode(6);
  harness.Controlword(0x001F);
  ASSERT_TRUE(harness.WaitForStatusBits(kHomingError, kHomingTimeout, kPoll));
  // After the error the drive has no further work scheduled.
  EXPECT_EQ(harness.Drive().NextDeadline(), kNever);
}

TEST(HomingTest, HaltStopsTheRunWithoutAttaining) {
  DriveHarness harness(Machine());
  ASSERT_TRUE(harness.HaltHomingSearch());
  EXPECT_EQ(harness.Statusword() & kAttained, 0);
}

// The kernel reads the homing state from the feedback PDO on remote request.
TEST(HomingTest, FeedbackPdoOnRemoteRequestCarriesTheHomingState) {
  DriveHarness harness(Machine());
  // Transmit PDO 1 on 0x180 plus the node id.
  const auto tpdo = static_cast<std::uint16_t>(0x180 + harness.Node().Id());
  harness.Write(0x1800, 1, tpdo, 4);
  // The count at 0x1A00:0 is zeroed before the entries change and set to 3 afterwards. The three
  // entries are a 32-bit position, the 16-bit statusword and the 8-bit inputs, 7 bytes in all,
  // which puts the statusword in bytes 4 and 5.
  harness.Write(0x1A00, 0, 0, 1);
  harness.Write(0x1A00, 1, 0x60640020, 4);
  harness.Write(0x1A00, 2, 0x60410010, 4);
  harness.Write(0x1A00, 3, 0x60FD0008, 4);
  harness.Write(0x1A00, 0, 3, 1);
  // Transmission type 253 sends this PDO only on a remote request.
  harness.Write(0x1800, 2, 253, 1);
  harness.Enable();
  harness.Write(0x6098, 0, 34, 1);
  harness.Mode(6);
  harness.Controlword(0x001F);
  // Frames from set-up are dropped, so the answer is the only frame taken.
  harness.Node().sent.clear();
  // No time passes before this request, so method 34 must already report attained.
  harness.Send(canopen::nodetest::Remote(tpdo));
  const auto frames = harness.Node().Take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].length, 7);
  const std::uint16_t statusword =
      static_cast<std::uint16_t>(frames[0].data[4] | (frames[0].data[5] << 8));
  EXPECT_EQ(statusword & (0x6F | kAttained), 0x27 | kAttained);
}

// A gantry pair homed with the gantry control PDO: both drives receive the
// master's control frames and report the phases the kernel waits for.
class GantryHomingTest : public ::testing::Test {
 protected:
  // Each drive gets its own index offset, so the two end on different pulses: 100 - 12 * 4096 =
  // -49052 for the master and 900 - 12 * 4096 = -48252 for the slave.
  static DriveConfig Drive(std::int32_t indexOffset) {
    DriveConfig config = Machine();
    config.indexOffset = indexOffset;
    config.gantryPdoHoming = true;
    return config;
  }

  GantryHomingTest() : master(Drive(100), 5), slave(Drive(900), 6) {}

  void SetUp() override {
    const auto cobId = master.RpdoCobId(1);
    for (DriveHarness* drive : {&master, &slave}) {
      // Both drives map the master's receive PDO 1: the controlword, then the phase bytes
      // 0x2043:0F and 0x2043:10. Transmission type 0 makes the data take effect at a SYNC.
      drive->MapRpdo(1, {0x60400010, 0x20430F08, 0x20431008}, 0, cobId);
      drive->Enable();
      drive->Write(0x6098, 0, 1, 1);
      drive->Write(0x607C, 0, static_cast<std::uint32_t>(kHomeOffset), 4);
      drive->Mode(6);
    }
    master.Write(0x2043, 1, 2, 1);
    slave.Write(0x2043, 1, 1, 1);
  }

  // Builds a frame from the controlword, low byte first, and the two phase bytes, then sends it
  // and a SYNC to each drive.
  void ControlFrame(std::uint16_t controlword, std::uint8_t a, std::uint8_t b) {
    const CanFrame frame =
        Frame(master.RpdoCobId(1), {static_cast<std::uint8_t>(controlword),
                                    static_cast<std::uint8_t>(controlword >> 8), a, b});
    for (DriveHarness* drive : {&master, &slave}) {
      drive->Send(frame);
      drive->Sync();
    }
  }

  bool BothReport(std::uint16_t bits) {
    // Advances both harnesses in 10 ms lock step against the master's clock, and returns true once
    // both show every requested bit.
    const SimTime deadline = master.Now() + kHomingTimeout;
    while (master.Now() < deadline) {
      if ((master.Statusword() & bits) == bits && (slave.Statusword() & bits) == bits) return true;
      master.Advance(kPoll);
      slave.Advance(kPoll);
    }
    return false;
  }

  DriveHarness master;
  DriveHarness slave;
};

TEST_F(GantryHomingTest, PairGoesThroughItsPhases) {
  ControlFrame(0x000F, 0, 0);
  ControlFrame(0x001F, 0, 0);
  ASSERT_TRUE(BothReport(kPhaseA));
  // The switch is found and let go; the drives wait for the first phase byte.
  master.Advance(500 * kMs);
  // Half a second later neither drive has reached phase B or attained, and both stand at -49999.
  EXPECT_EQ(master.Statusword() & (kPhaseB | kAttained), 0);
  EXPECT_DOUBLE_EQ(master.Drive().MachinePosition(), -49999);
  EXPECT_DOUBLE_EQ(slave.Drive().MachinePosition(), -49999);

  // Setting the first phase byte to 1 lets each drive run on to its own index pulse.
  ControlFrame(0x001F, 1, 0);
  ASSERT_TRUE(BothReport(kPhaseB));
  EXPECT_DOUBLE_EQ(master.Drive().MachinePosition(), -49052);
  EXPECT_DOUBLE_EQ(slave.Drive().MachinePosition(), -48252);
  EXPECT_EQ(master.Statusword() & kAttained, 0);

  // The second phase byte completes homing: zero is set, the phase bits clear, and the slave ends
  // at -48252 + 300.
  ControlFrame(0x001F, 1, 1);
  ASSERT_TRUE(BothReport(kAttained));
  EXPECT_EQ(master.Position(), 0);
  EXPECT_EQ(slave.Position(), 0);
  EXPECT_EQ(master.Statusword() & (kPhaseA | kPhaseB), 0);
  EXPECT_DOUBLE_EQ(slave.Drive().MachinePosition(), -48252 + kHomeOffset);
}

TEST_F(GantryHomingTest, UncoupledDriveHomesWithoutPhases) {
  // With 0 in 0x2043:1 the master homes through method 1 straight to attained, without any phase
  // bytes.
  master.Write(0x2043, 1, 0, 1);
  ControlFrame(0x000F, 0, 0);
  ControlFrame(0x001F, 0, 0);
  ASSERT_TRUE(master.WaitForStatusBits(kAttained, kHomingTimeout, kPoll));
  EXPECT_DOUBLE_EQ(master.Drive().MachinePosition(), -49052 + kHomeOffset);
}

}  // namespace
}  // namespace vantor::sim::drives
