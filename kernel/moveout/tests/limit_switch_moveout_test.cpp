// Freeing drives from their limit switches over the real channel-1 driver
// and simulated drives with switches: plain drives with their own leave
// move, a gantry pair (drive 1 leading drive 2) with the kernel's phases.
// What reaches the drives is read from their own logs and models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/tests/real_bus_fixture.h"
#include "kernel/drives/axis_chain.h"
#include "kernel/drives/drive_services.h"
#include "kernel/drives/nmt_services.h"
#include "kernel/moveout/leave_mode.h"
#include "kernel/moveout/limit_switch_moveout.h"
#include "kernel/moveout/moveout_limits.h"
#include "kernel/moveout/multi_axis_moveout.h"

namespace vantor::canopen {
namespace {

using sim::drives::DriveSwitch;
using testing::RealBusFixture;
using Words = std::vector<std::uint16_t>;
using Values = std::vector<std::uint64_t>;

using testing::kFailed;
using testing::kOk;
constexpr std::uint16_t kChainIndex = 0x2043;
// How far beyond each switch edge PutOnSwitch sets the edge: the drive stands at 0 with the edge
// at -100 or +100, so a freed drive must end at least 100 increments from 0.
constexpr std::int32_t kSwitchDepth = 100;
// The larger home offset of the gantry pair: where it is set off its switch.
constexpr std::int32_t kSafeDistance = 3000;
// The mapping of the motion PDO (2) that carries the move's values.
constexpr std::uint16_t kMotionPdoMapping = 0x1601;

// The helpers read the simulated drives' models and SDO logs, so the tests check what actually
// reached each drive rather than the kernel's own records.
class MoveOutBus : public RealBusFixture {
 protected:
  // The drive stands at 0, a little beyond the switch.
  void PutOnSwitch(std::uint8_t id, DriveSwitch which) {
    // A positive switch gets its edge at -100 and a negative one at +100, so position 0 is on the
    // switch either way and leaving means passing the edge away from the switch.
    const std::int32_t edge = which == DriveSwitch::kPositiveLimit ? -kSwitchDepth : kSwitchDepth;
    // A failed ASSERT here only returns from this helper, which is why every caller wraps
    // PutOnSwitch in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(Models([&](sim::Machine&) { return Drive(id).SetSwitchPosition(which, edge); }));
  }
  // A stalled drive does not fault for its growing following error.
  void Stall(std::uint8_t id) {
    Models([&](sim::Machine&) {
      // The widest following-error window keeps the stalled drive from faulting, so the tests
      // reach the kernel's time limits instead of a drive fault.
      DriveNode(id).Objects().SetUnsigned(0x6065, 0, 0xFFFFFFFFu);
      Drive(id).SetStalled(true);
      return 0;
    });
  }
  std::int32_t Position(std::uint8_t id) {
    return Models([&](sim::Machine&) { return Drive(id).ReportedPosition(); });
  }
  // The values the drive took for one object, in order.
  Values Written(std::uint8_t id, std::uint16_t index, std::uint8_t subindex) {
    Values values;
    for (const sim::canopen::SdoAccess& access : SdoAccessesOf(id)) {
      // Aborted downloads never took effect on the drive, so they are left out of the values.
      if (access.direction == sim::canopen::SdoDirection::kDownload && access.index == index &&
          access.subindex == subindex && access.abort == sim::canopen::SdoAbortCode::kNone) {
        values.push_back(access.value);
      }
    }
    return values;
  }
  // Downloads to the drive's chain object or its PDO parameters.
  int ChainOrPdoWrites(std::uint8_t id) {
    const auto accesses = SdoAccessesOf(id);
    // Counts downloads to the chain object or anywhere in 0x1400..0x1BFF. A count of 0 means
    // neither the chain nor the process data layout was touched.
    return static_cast<int>(std::count_if(accesses.begin(), accesses.end(), [](const auto& a) {
      return a.direction == sim::canopen::SdoDirection::kDownload &&
             (a.index == kChainIndex || (a.index >= 0x1400 && a.index < 0x1C00));
    }));
  }
  // Every access but the rebuilt layout of the receive PDOs.
  int AccessesOutsideLayout(std::uint8_t id) {
    const auto accesses = SdoAccessesOf(id);
    return static_cast<int>(std::count_if(accesses.begin(), accesses.end(), [](const auto& a) {
      // Uploads and downloads both count here, so any read of statusword or inputs also shows up.
      return a.index < 0x1400 || a.index >= 0x1C00;
    }));
  }
  int Downloads(std::uint8_t id) {
    const auto accesses = SdoAccessesOf(id);
    // Aborted downloads count here too, unlike in Written.
    return static_cast<int>(std::count_if(accesses.begin(), accesses.end(), [](const auto& a) {
      return a.direction == sim::canopen::SdoDirection::kDownload;
    }));
  }
};

// ---- Plain drives: the drive's own leave move ---------------------------------

class PlainMoveOut : public MoveOutBus {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    ASSERT_EQ(EnableAllDrives(context_, false), kOk);
    // Empty logs make every check see only the transfers of the test's own service calls.
    for (std::uint8_t id : testing::kDriveIds) ClearDriveLog(id);
  }
};

// One run of the plain leave: the switch, whether drive 1 faults after entering the leave mode,
// the service result, node 0's last result, and the controlwords expected over SDO.
struct LeaveCase {
  std::string name;
  DriveSwitch which;
  bool faultBeforeLeaving;
  common::StatusCode result;
  common::StatusCode lastResult;
  Words controlwords;  // over SDO, from entering the leave mode on
  int direction;       // where the drive ends: -1 below 0, +1 above, 0 on the switch
};

class PlainLeave : public PlainMoveOut, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(PlainLeave, LeavesOrEndsWithItsCause) {
  const LeaveCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(PutOnSwitch(1, c.which));
  ASSERT_EQ(EnterLeaveMode(context_), kOk);
  for (std::uint8_t id : testing::kDriveIds) {
    // EnterLeaveMode writes exactly one mode value to each drive here, because this fixture has no
    // multi-axis node to skip.
    EXPECT_EQ(Written(id, 0x6060, 0), Values{0xFD}) << "every plain node leaves its mode";
  }
  if (c.faultBeforeLeaving) {
    // The fault comes after the leave mode is entered, so the service meets a drive that is
    // already faulted.
    Models([&](sim::Machine&) {
      Drive(1).InjectFault(0x5000);
      return 0;
    });
  }
  // Only node 0 (drive 1) is requested; drives 2 and 3 must see nothing beyond EnterLeaveMode.
  EXPECT_EQ(MoveOutOfLimitSwitches(context_, 0b001), c.result);
  EXPECT_EQ(nodes_[0].request.lastResult, c.lastResult);
  EXPECT_EQ(LoggedControlwords(1), c.controlwords);
  const std::int32_t position = Position(1);
  if (c.direction == 0) {
    EXPECT_EQ(position, 0);
  } else {
    // Multiplying by the expected sign folds both directions into one check. For example, the
    // positive switch with direction -1 and position -150 gives 150 ≥ 100.
    EXPECT_GE(c.direction * position, kSwitchDepth) << position;
  }
  if (c.result == kOk) {
    // After success the service reads the position again, so the node record matches where the
    // drive actually stands.
    EXPECT_EQ(nodes_[0].position, position) << "read again";
  }
  for (std::uint8_t id : {2, 3}) EXPECT_EQ(Downloads(id), 2) << "only entering the leave mode";
  for (std::uint8_t id : testing::kDriveIds) EXPECT_EQ(ChainOrPdoWrites(id), 0) << int{id};
  EXPECT_EQ(clearedEnableWords_, std::vector<std::uint32_t>{1}) << "no multi-axis nodes";
}

INSTANTIATE_TEST_SUITE_P(MoveOut, PlainLeave,
                         ::testing::Values(LeaveCase{"OffThePositiveSwitch",
                                                     DriveSwitch::kPositiveLimit,
                                                     false,
                                                     kOk,
                                                     kOk,
                                                     {0x000F, 0x001F},
                                                     -1},
                                           LeaveCase{"OffTheNegativeSwitch",
                                                     DriveSwitch::kNegativeLimit,
                                                     false,
                                                     kOk,
                                                     kOk,
                                                     {0x000F, 0x001F},
                                                     +1},
                                           LeaveCase{"AFaultedDriveIsHaltedAndTellsItsState",
                                                     DriveSwitch::kPositiveLimit,
                                                     true,
                                                     kFailed,
                                                     common::kKernelNodeInErrorState,
                                                     {0x000F, 0x001F, kLeaveHalt},
                                                     0}),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) {
                           // The case name becomes the test name, so it must stay unique and made
                           // of letters, digits or underscores.
                           return info.param.name;
                         });

TEST_F(PlainMoveOut, ADriveThatNeverLeavesIsHaltedAfterItsTime) {
  // 60 s on the bus, beyond the fixture's usual deadlines.
  maxWaitCycles_ = 40000;
  maxTestCycles_ = 60000;
  ASSERT_NO_FATAL_FAILURE(PutOnSwitch(2, DriveSwitch::kNegativeLimit));
  Stall(2);
  ASSERT_EQ(EnterLeaveMode(context_), kOk);
  const std::uint64_t started = MonotonicMilliseconds();
  // Mask 0b010 requests node 1, which is drive 2.
  EXPECT_EQ(MoveOutOfLimitSwitches(context_, 0b010), kFailed);
  const std::uint64_t took = MonotonicMilliseconds() - started;
  EXPECT_GE(took, kOffSwitchLimitMs);
  // The service must wait out its whole limit and then finish within one more second.
  EXPECT_LT(took, kOffSwitchLimitMs + 1000);
  // A drive that never leaves its switch ends with a message timeout rather than a fault state.
  EXPECT_EQ(nodes_[1].request.lastResult, common::kKernelCanMessageTimeout);
  // The drive's log keeps only its latest transfers.
  const Words words = LoggedControlwords(2);
  ASSERT_FALSE(words.empty());
  // Only the last word is checked because older transfers may already have dropped out of the log.
  EXPECT_EQ(words.back(), kLeaveHalt);
}

TEST_F(PlainMoveOut, AStoppedCycleEndsAtOnceAndLeavesTheDrivesAlone) {
  ASSERT_NO_FATAL_FAILURE(PutOnSwitch(1, DriveSwitch::kPositiveLimit));
  ASSERT_EQ(EnterLeaveMode(context_), kOk);
  // Clearing the log first lets the empty check below prove that neither call sent anything.
  ClearDriveLog(1);
  // With the cycle stopped, both services return kCycleNotRunning before any transfer, and the
  // drive keeps its position 0.
  cycleRunning_ = false;
  EXPECT_EQ(MoveOutOfLimitSwitches(context_, 0b111), kernel::kCycleNotRunning);
  EXPECT_EQ(EnterLeaveMode(context_), kernel::kCycleNotRunning);
  EXPECT_TRUE(SdoAccessesOf(1).empty());
  EXPECT_EQ(Position(1), 0);
}

TEST_F(PlainMoveOut, ACycleEndingDuringTheLeaveMoveEndsTheService) {
  ASSERT_NO_FATAL_FAILURE(PutOnSwitch(1, DriveSwitch::kPositiveLimit));
  Stall(1);
  ASSERT_EQ(EnterLeaveMode(context_), kOk);
  // One past the current count stops the cycle during the service's next wait, while the stalled
  // drive is still on its switch.
  endCycleInWait_ = waits_ + 1;
  EXPECT_EQ(MoveOutOfLimitSwitches(context_, 0b001), kernel::kCycleNotRunning);
  // The fixture flag must stay unset, meaning the service never waited while it held the fixture's
  // lock.
  EXPECT_FALSE(waitedWhileLocked_);
}

// ---- The safe distance: the home offset of larger magnitude ------------------

TEST(LargerMagnitude, TakesTheFartherValueAndTiesToTheSecond) {
  struct Case {
    double first, second, larger;
  };
  // {3, -3} gives -3 and {-3, 3} gives 3: on equal magnitude the second value wins.
  const Case cases[] = {{5, -2, 5}, {-7, 2, -7}, {2, -7, -7}, {3, -3, -3}, {-3, 3, 3}, {0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(LargerMagnitude(c.first, c.second), c.larger) << c.first << " " << c.second;
  }
}

// ---- The gantry pair: the kernel's phases ---------------------------------------

class GantryMoveOut : public MoveOutBus {
 protected:
  // Set in the constructor so StartBus in SetUp already runs over the pair's node table.
  GantryMoveOut() { UseNodes(pair_.table); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    ASSERT_EQ(ProbeAxisChain(pairContext_, false), kOk);
    ASSERT_EQ(ConfigureAxisChain(pairContext_), kOk);
    ASSERT_EQ(EnableAllDrives(pairContext_, false), kOk);
    // Probing and configuring the chain come before enabling and starting process data, because
    // the moves below need the chain configured.
    ASSERT_EQ(SendNmtCommand(pairContext_, false, 0x01), kOk);  // process data
    NodeObject& leader = pair_[0];
    leader.profileVelocity = 20000;
    leader.profileAcceleration = 100000;
    leader.axes[0].profileVelocity = 20000;
    leader.axes[0].profileAcceleration = 100000;
    // Drive 1's home offset is 300 and its axis's is -3000. LargerMagnitude(300, -3000) gives
    // -3000, whose magnitude 3000 is the distance the tests check.
    leader.drive.homing = HomingParameters{17, 300, 8000, 5000, 200000};
    leader.axes[0].drive.homing = HomingParameters{18, -kSafeDistance, 8000, 4000, 100000};
    for (std::uint8_t id : testing::kDriveIds) ClearDriveLog(id);
  }
  void ExpectOwnAddressing() {
    // The leader's SDO COB-IDs must still be the default 0x600 and 0x580 plus node id 1 once the
    // service is done.
    EXPECT_EQ(pair_[0].sdoRequestCobId, 0x601);
    EXPECT_EQ(pair_[0].sdoResponseCobId, 0x581);
  }
  // Takes the chosen drive's profile velocity away once the last move's
  // velocity has gone out and its target is being mapped, before the
  // service's next transfer: the drive never gets there.
  void WaitForAll(std::span<CompletionSignal* const> signals) noexcept override {
    if (stopBeforeSafeDistance_) {
      const std::uint8_t id = *stopBeforeSafeDistance_;
      const Values mapped = Written(id, kMotionPdoMapping, 1);
      // Fires once: the first wait after the target entry appears in drive id's motion PDO mapping
      // zeroes that drive's profile velocity. It then clears itself, so later waits pass
      // unchanged.
      if (std::find(mapped.begin(), mapped.end(), 0x607A0020u) != mapped.end()) {
        Models([&](sim::Machine&) {
          DriveNode(id).Objects().SetUnsigned(0x6081, 0, 0);
          return 0;
        });
        stopBeforeSafeDistance_.reset();
      }
    }
    // Always ends in the fixture's own wait, so the signals are still served.
    RealBusFixture::WaitForAll(signals);
  }
  void Home(NodeObject& node) { node.SetFlagInBothRows(kernel::StatusFlag::Homed, true); }

  // Node 0: drive 1 leading drive 2; node 1: drive 3 alone.
  testing::TestNodes pair_{{1, 3}, {{2}, {}}};
  // The drive id whose profile velocity WaitForAll zeroes; empty means no interference.
  std::optional<std::uint8_t> stopBeforeSafeDistance_;
  // Declared after pair_, so its table is bound only once pair_ has been built; moving it above
  // pair_ would bind a table that does not exist yet.
  ServiceContext pairContext_{*this, pair_.table};
};

TEST_F(GantryMoveOut, APairOnItsPositiveSwitchIsHomedMovedOffAndSetAtItsDistance) {
  ASSERT_NO_FATAL_FAILURE(PutOnSwitch(1, DriveSwitch::kPositiveLimit));
  ASSERT_NO_FATAL_FAILURE(PutOnSwitch(2, DriveSwitch::kPositiveLimit));
  // Mask 0b01 requests node 0, the pair. Node 1 (drive 3) only has its layout rebuilt.
  ASSERT_EQ(MoveOutOfLimitSwitches(pairContext_, 0b01), kOk);

  // Off the switch, stopped, then the larger home offset further (the stop
  // takes a few hundred increments of reading and mapping).
  const std::int32_t leader = Position(1);
  EXPECT_EQ(Position(2), leader) << "the pair stands together";
  EXPECT_LT(leader, -kSwitchDepth - kSafeDistance);
  // Leaving passes -100, and the 3000 distance then puts the pair below -3100. The stop may
  // overshoot by less than 1500, so the leader ends between -4600 and -3100.
  EXPECT_GT(leader, -kSwitchDepth - kSafeDistance - 1500);
  EXPECT_EQ(pair_[0].position, leader);
  // Homed where they stood, their own methods back afterwards.
  EXPECT_EQ(Written(1, 0x6098, 0), (Values{34, 17}));
  EXPECT_EQ(Written(2, 0x6098, 0), (Values{34, 18}));
  // Homing, the axis's profile preparation twice, velocity, position.
  EXPECT_EQ(Written(1, 0x6060, 0), (Values{6, 3, 1}));
  EXPECT_EQ(Written(2, 0x6060, 0), (Values{6, 1, 7, 3, 1, 7, 1}));
  // Uncoupled, coupled, twice, and uncoupled at the end.
  EXPECT_EQ(Written(1, kChainIndex, 1), (Values{0, 2, 0, 2, 0}));
  EXPECT_EQ(Written(2, kChainIndex, 1), (Values{0, 1, 0, 1, 0}));
  const Words words = LoggedControlwords(2);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back(), ds402::kEndProfileMove);
  EXPECT_NE(std::find(words.begin(), words.end(), ds402::kHalt), words.end());
  EXPECT_EQ(AccessesOutsideLayout(3), 0) << "the plain node only takes the layout again";
  EXPECT_GT(ChainOrPdoWrites(3), 0) << "the layout is rebuilt on every node";
  // Unlike the plain fixture, the list here holds 1 and 3.
  EXPECT_EQ(clearedEnableWords_, (std::vector<std::uint32_t>{1, 3}));
  ExpectOwnAddressing();
}

TEST_F(GantryMoveOut, AReferencedPairOnItsNegativeSwitchSkipsTheHoming) {
  // With both nodes homed, no homing happens and the mode list of drive 2 shrinks to velocity then
  // position.
  Home(pair_[0]);
  Home(pair_[1]);
  ASSERT_NO_FATAL_FAILURE(PutOnSwitch(2, DriveSwitch::kNegativeLimit));
  ASSERT_EQ(MoveOutOfLimitSwitches(pairContext_, 0b01), kOk);
  EXPECT_TRUE(Written(1, 0x6098, 0).empty());
  EXPECT_TRUE(Written(2, 0x6098, 0).empty());
  EXPECT_EQ(Written(2, 0x6060, 0), (Values{3, 1})) << "no homing, no profile preparation";
  // The negative edge lies at +100, so leaving and the 3000 distance put drive 2 beyond 3100.
  EXPECT_GT(Position(2), kSwitchDepth + kSafeDistance);
  EXPECT_EQ(positionsTaken_, 1) << "every node homed: the axis records follow";
  ExpectOwnAddressing();
}

TEST_F(GantryMoveOut, APairOnNoSwitchIsLeftAlone) {
  Home(pair_[0]);
  ASSERT_EQ(EnterLeaveMode(pairContext_), kOk);
  for (std::uint8_t id : testing::kDriveIds) ClearDriveLog(id);
  ASSERT_EQ(MoveOutOfLimitSwitches(pairContext_, 0b11), kOk);
  for (std::uint8_t id : {1, 2}) {
    // Neither switch is active, so the chain is never coupled and only the layout is written
    // again.
    EXPECT_EQ(Written(id, kChainIndex, 1), Values{}) << int{id};
    EXPECT_EQ(Downloads(id), ChainOrPdoWrites(id)) << "only the layout again: " << int{id};
  }
  EXPECT_EQ(Position(1), 0);
  EXPECT_EQ(Position(2), 0);
}

TEST_F(GantryMoveOut, AnAxisStalledOnItsWayToTheSafeDistanceIsHalted) {
  Home(pair_[0]);
  ASSERT_NO_FATAL_FAILURE(PutOnSwitch(1, DriveSwitch::kPositiveLimit));
  // Drive 2, the leader's axis, loses its velocity just before the move to the safe distance, so
  // it never arrives.
  stopBeforeSafeDistance_ = 2;
  const std::uint64_t started = MonotonicMilliseconds();
  EXPECT_EQ(MoveOutOfLimitSwitches(pairContext_, 0b01), kFailed);
  const std::uint64_t took = MonotonicMilliseconds() - started;
  // The wait must last at least the time limit for a 3000 move at velocity 4000 and acceleration
  // 100000, but less than two slack periods.
  EXPECT_GE(took, MoveTimeLimitMs(PlannedMoveSeconds(kSafeDistance, 4000, 100000)));
  EXPECT_LT(took, 2 * kProfileMoveSlackMs);
  EXPECT_EQ(pair_[0].axes[0].axisResult, common::kKernelGantryCompensationFailed);
  // The failure is recorded on the axis alone; the node's own request still ends with success.
  EXPECT_EQ(pair_[0].request.lastResult, kOk);
  const Words words = LoggedControlwords(2);
  ASSERT_GE(words.size(), 2u);
  // The halt comes when time is up, and the end of the profile move follows it.
  EXPECT_EQ(words[words.size() - 2], ds402::kHalt) << "halted when the time was up";
  EXPECT_EQ(words.back(), ds402::kEndProfileMove);
  EXPECT_EQ(Written(1, kChainIndex, 1).back(), 0u) << "the chain is left uncoupled";
  ExpectOwnAddressing();
}

TEST_F(GantryMoveOut, AnAxisStalledOnItsSwitchIsHaltedAfterItsTime) {
  // 60 s on the bus, beyond the fixture's usual deadlines.
  maxWaitCycles_ = 40000;
  maxTestCycles_ = 60000;
  Home(pair_[0]);
  ASSERT_NO_FATAL_FAILURE(PutOnSwitch(2, DriveSwitch::kPositiveLimit));
  // Drive 2 cannot leave its switch, so the compensation phase runs out of time.
  Stall(2);
  const std::uint64_t started = MonotonicMilliseconds();
  EXPECT_EQ(MoveOutOfLimitSwitches(pairContext_, 0b01), kFailed);
  const std::uint64_t took = MonotonicMilliseconds() - started;
  EXPECT_GE(took, kOffSwitchLimitMs);
  EXPECT_LT(took, kOffSwitchLimitMs + 2000);
  // Here the failure lands on the node's request, and no later phase runs.
  EXPECT_EQ(pair_[0].request.lastResult, common::kKernelGantryCompensationFailed);
  for (std::uint8_t id : {1, 2}) {
    const Words words = LoggedControlwords(id);
    ASSERT_FALSE(words.empty()) << int{id};
    EXPECT_EQ(words.back(), ds402::kHalt) << int{id};
  }
  // Drive 1 only gets the velocity mode; its position move never starts.
  EXPECT_EQ(Written(1, 0x6060, 0), Values{3}) << "no move to a safe distance";
  EXPECT_EQ(Written(2, kChainIndex, 1).back(), 0u) << "the chain is left uncoupled";
  ExpectOwnAddressing();
}

TEST_F(GantryMoveOut, WithoutAGantryInTheRequestOnlyTheLayoutIsRebuilt) {
  // Only drive 3, the plain node, is on a switch.
  ASSERT_NO_FATAL_FAILURE(PutOnSwitch(3, DriveSwitch::kPositiveLimit));
  ASSERT_EQ(EnterLeaveMode(pairContext_), kOk);
  EXPECT_TRUE(Written(1, 0x6060, 0).empty()) << "leave mode only for plain nodes";
  for (std::uint8_t id : testing::kDriveIds) ClearDriveLog(id);
  // Mask 0b10 requests only node 1; the positive switch sends drive 3 below 0.
  ASSERT_EQ(MoveOutOfLimitSwitches(pairContext_, 0b10), kOk);
  EXPECT_LT(Position(3), 0);
  EXPECT_EQ(Written(1, kChainIndex, 1), Values{});
  EXPECT_EQ(Downloads(1), ChainOrPdoWrites(1)) << "only the layout again";
  // Downloads equal to layout writes, and more than none, show that drive 1 saw the layout rebuild
  // and nothing else.
  EXPECT_GT(Downloads(1), 0);
  EXPECT_EQ(clearedEnableWords_, (std::vector<std::uint32_t>{1, 3}));
}

}  // namespace
}  // namespace vantor::canopen
