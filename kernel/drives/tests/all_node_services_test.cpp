// The all-node services on a gantry pair over the real channel-1 driver
// and simulated drives: node 0 (drive 1) leads axes on drives 2 and 3,
// node 1 (drive 4) leads one axis on drive 5. What reaches the drives is
// read from their own logs and models.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kernel/canopen/node_services.h"
#include "kernel/canopen/pdo_config_step.h"
#include "kernel/canopen/tests/real_bus_fixture.h"
#include "kernel/drives/axis_chain.h"
#include "kernel/drives/axis_drive_settings.h"
#include "kernel/drives/axis_profile_move.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/drive_services.h"
#include "kernel/drives/masked_axis_sdo.h"
#include "kernel/drives/nmt_services.h"
#include "kernel/drives/pdo_motion.h"
#include "sim/drives/ds402_state_machine.h"

namespace vantor::canopen {
namespace {

using testing::RealBusFixture;
using Words = std::vector<std::uint16_t>;

using testing::kFailed;
using testing::kOk;
// Index of the axis chain object; the chain services below write its subindices 1 to 4 on the node
// drives and the axis drives.
constexpr std::uint16_t kChain = 0x2043;
// A move ends on target reached, which the simulated drives report once the
// axis stands within their position window (0x6067) of the target.
constexpr std::int32_t kPositionWindow = 10;
// Every simulated drive identifier: the two node drives 1 and 4, and the axis drives 2, 3 and 5.
constexpr std::uint8_t kAllDrives[] = {1, 2, 3, 4, 5};

// Fixture for the gantry tests: the bus with the two-node table, the context the services run in,
// and helpers that read back what each drive took.
class Gantry : public RealBusFixture {
 protected:
  // Hands the gantry's node table to the bus fixture. gantry_ is already built here, because
  // members are initialised before the constructor body runs.
  Gantry() : RealBusFixture(5) { UseNodes(gantry_.table); }
  void SetUp() override {
    // ASSERT_NO_FATAL_FAILURE stops SetUp when StartBus fails fatally, since an ASSERT inside a
    // helper only returns from that helper.
    ASSERT_NO_FATAL_FAILURE(StartBus());
    // Clears the logs so that later reads see only what the test itself sent, not what starting
    // the bus left behind.
    for (std::uint8_t id : kAllDrives) ClearDriveLog(id);
  }

  // These are the CANopen default SDO identifiers of node ids 1 and 4 (0x600 or 0x580 plus the
  // id). Services that address an axis through its node must put them back, and every test checks
  // that at its end.
  void ExpectOwnAddressing() {
    EXPECT_EQ(gantry_[0].sdoRequestCobId, 0x601);
    EXPECT_EQ(gantry_[0].sdoResponseCobId, 0x581);
    EXPECT_EQ(gantry_[1].sdoRequestCobId, 0x604);
    EXPECT_EQ(gantry_[1].sdoResponseCobId, 0x584);
  }

  // The values the drive took for one object, in order.
  std::vector<std::uint64_t> Written(std::uint8_t id, std::uint16_t index, std::uint8_t subindex) {
    // Keeps only successful downloads of exactly this index and subindex. Uploads and aborted
    // writes are left out, so an empty result means the drive took no value.
    std::vector<std::uint64_t> values;
    for (const sim::canopen::SdoAccess& access : SdoAccessesOf(id)) {
      if (access.direction == sim::canopen::SdoDirection::kDownload && access.index == index &&
          access.subindex == subindex && access.abort == sim::canopen::SdoAbortCode::kNone) {
        values.push_back(access.value);
      }
    }
    return values;
  }

  // Makes drive `id` stop answering, so any SDO to it fails. The lambda returns 0 because Models
  // hands back its callback's value, which Position relies on.
  void Silence(std::uint8_t id) {
    Models([&](sim::Machine&) {
      Drive(id).SetSilent(true);
      return 0;
    });
  }

  testing::TestNodes gantry_{{1, 4}, {{2, 3}, {5}}};
  // Must follow gantry_ in declaration order, because it is built from gantry_.table.
  ServiceContext gantryContext_{*this, gantry_.table};
};

// ---- Masked SDO pair -------------------------------------------------------------

TEST_F(Gantry, MaskedDownloadReachesOnlyTheNodesThatHaveTheAxis) {
  // Record 0 belongs to node 0 and record 1 to node 1; their different values show which record
  // reached which drive.
  SdoRecords records{};
  records[0] = MakeSdoRecord(0x6081, 0, 4, 1111);
  records[1] = MakeSdoRecord(0x6081, 0, 4, 4444);
  NodeMask mask = 0b11;
  // Axis 1 with the third argument false: only node 0 has a second axis, so node 1's bit is
  // cleared and only drive 3 takes 1111.
  EXPECT_EQ(SdoDownloadToMaskedAxis(gantryContext_, false, false, 1, mask, records), kOk);
  EXPECT_EQ(mask, 0b01u) << "node 1 has no axis 1";
  EXPECT_EQ(Written(3, 0x6081, 0), std::vector<std::uint64_t>{1111});
  for (std::uint8_t id : {1, 2, 4, 5}) EXPECT_TRUE(Written(id, 0x6081, 0).empty()) << int{id};

  mask = 0b11;
  // With the third argument true, drive 5 (node 1's axis 0) takes record 0's 1111, not record 1's
  // 4444.
  EXPECT_EQ(SdoDownloadToMaskedAxis(gantryContext_, false, true, 0, mask, records), kOk);
  EXPECT_EQ(mask, 0b11u);
  EXPECT_EQ(Written(2, 0x6081, 0), std::vector<std::uint64_t>{1111});
  EXPECT_EQ(Written(5, 0x6081, 0), std::vector<std::uint64_t>{1111}) << "the same record";
  ExpectOwnAddressing();
}

TEST_F(Gantry, AFailingAxisLeavesTheMaskAndMarksItsNode) {
  // Drive 2 is axis 0 of node 0, so node 0's download fails while node 1's still goes ahead.
  Silence(2);
  // Set beforehand so the failure can be seen clearing RunEnabled on the failing node.
  gantry_[0].SetFlagInBothRows(kernel::StatusFlag::RunEnabled, true);
  SdoRecords records{};
  records[0] = MakeSdoRecord(0x6081, 0, 4, 77);
  NodeMask mask = 0b11;
  EXPECT_EQ(SdoDownloadToMaskedAxis(gantryContext_, true, true, 0, mask, records), kFailed);
  // Only the failing node's bit is removed: 0b11 becomes 0b10.
  EXPECT_EQ(mask, 0b10u);
  EXPECT_NE(gantry_[0].axes[0].axisResult, kOk);
  EXPECT_EQ(gantry_[1].axes[0].axisResult, kOk);
  EXPECT_FALSE(gantry_[0].current.Has(kernel::StatusFlag::RunEnabled)) << "the mark flag clears N";
  EXPECT_EQ(Written(5, 0x6081, 0), std::vector<std::uint64_t>{77});
  ExpectOwnAddressing();
}

TEST_F(Gantry, MaskedUploadBringsEachAnswerIntoItsNodesRecord) {
  SdoRecords records{};
  records[0] = MakeSdoRecord(0x1018, 1, 4);  // vendor id, present everywhere
  NodeMask mask = 0b11;
  // Uploads 0x1018 subindex 1 from axis 0 of both nodes.
  ASSERT_EQ(SdoUploadFromMaskedAxis(gantryContext_, true, 0, mask, records), kOk);
  EXPECT_EQ(mask, 0b11u);
  EXPECT_EQ(records[0].Get(sdo_request::kIndex), 0x1018);
  // Record 1 was empty before the call, so an index of 0x1018 shows that node 1's answer was
  // stored in it.
  EXPECT_EQ(records[1].Get(sdo_request::kIndex), 0x1018);

  // Next, an object the drive lacks, on node 0 only with axis -1. The call fails, clears the mask
  // bit and leaves 1 in the value field.
  records[0] = MakeSdoRecord(0x2FFF, 3, 4);
  mask = 0b01;
  EXPECT_EQ(SdoUploadFromMaskedAxis(gantryContext_, true, -1, mask, records), kFailed);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(records[0].Get(sdo_request::kValue), 1u) << "the object-missing mark";
  // An empty mask addresses nothing and still returns kOk.
  NodeMask none = 0;
  EXPECT_EQ(SdoUploadFromMaskedAxis(gantryContext_, true, 0, none, records), kOk);
  ExpectOwnAddressing();
}

// ---- Axis chain -------------------------------------------------------------------

TEST_F(Gantry, ConfiguredChainsLeadTheirOwnAxes) {
  // The probe records which node and axis drives carry kChain; the configuration then writes only
  // to those drives.
  ASSERT_EQ(ProbeAxisChain(gantryContext_, false), kOk);
  ASSERT_EQ(ConfigureAxisChain(gantryContext_), kOk);
  using V = std::vector<std::uint64_t>;
  // Drive 1 sees subindex 1 twice, first 0 and then 2. Subindices 2 and 3 match the identifiers of
  // node 0's axis drives, 2 and 3. Node 1's single axis drive gives 5 for both.
  EXPECT_EQ(Written(1, kChain, 1), (V{0, 2}));
  EXPECT_EQ(Written(1, kChain, 2), V{2});
  EXPECT_EQ(Written(1, kChain, 3), V{3});
  EXPECT_EQ(Written(4, kChain, 2), V{5});
  EXPECT_EQ(Written(4, kChain, 3), V{5});
  // Each axis drive gets 0 in subindex 4 and 1 in subindex 1.
  for (std::uint8_t id : {2, 3, 5}) {
    EXPECT_EQ(Written(id, kChain, 4), V{0}) << int{id};
    EXPECT_EQ(Written(id, kChain, 1), V{1}) << int{id};
  }
  ExpectOwnAddressing();
}

TEST_F(Gantry, ChainStateIsWrittenOnlyWhereTheProbeFoundTheObject) {
  // Never probed: nothing is known to carry the object.
  EXPECT_EQ(SetAxisChainState(gantryContext_, true, true, 0), kOk);
  // The configuration also writes nothing, because the probe never found the object anywhere.
  EXPECT_EQ(ConfigureAxisChain(gantryContext_), kOk);
  for (std::uint8_t id : kAllDrives) EXPECT_TRUE(Written(id, kChain, 1).empty()) << int{id};
}

TEST_F(Gantry, AFailingAxisZeroDoesNotKeepAxisOneFromItsState) {
  ASSERT_EQ(ProbeAxisChain(gantryContext_, false), kOk);
  // Axis 0 of node 0 stops answering. The state write to it fails, but drive 3 (axis 1) and drive
  // 5 (node 1's axis) still take 0.
  Silence(2);
  EXPECT_EQ(SetAxisChainState(gantryContext_, false, true, 0), kFailed);
  EXPECT_EQ(Written(3, kChain, 1), std::vector<std::uint64_t>{0});
  EXPECT_EQ(Written(5, kChain, 1), std::vector<std::uint64_t>{0});
  EXPECT_NE(gantry_[0].axes[0].axisResult, kOk);
  EXPECT_EQ(gantry_[0].axes[1].axisResult, kOk);
  ExpectOwnAddressing();
}

TEST_F(Gantry, ProbeTellsADriveWithoutTheChainFromAFailedRead) {
  // Drive 5 does not answer: a failed read, not a missing object.
  Silence(5);
  // Both nodes and node 0's axis 1 are marked found. The silent axis is not, and its result is not
  // the firmware-wrong code that a drive lacking the object would get.
  EXPECT_EQ(ProbeAxisChain(gantryContext_, true), kFailed);
  EXPECT_EQ(gantry_[0].axisChainFound, 1u);
  EXPECT_EQ(gantry_[1].axisChainFound, 1u);
  EXPECT_EQ(gantry_[0].axes[1].axisChainFound, 1u);
  EXPECT_EQ(gantry_[1].axes[0].axisChainFound, 0u);
  EXPECT_NE(gantry_[1].axes[0].axisResult, common::kKernelDriveFirmwareWrong);
  ExpectOwnAddressing();
}

TEST_F(Gantry, AnAxisThatDoesNotAnswerIsReportedAsAFailure) {
  ASSERT_EQ(ProbeAxisChain(gantryContext_, false), kOk);
  Silence(2);
  // The node's subindex 4 takes 1 before the axis reads. Drive 2's failure ends the reads, so
  // drive 3 is never accessed.
  EXPECT_EQ(ReportAxisErrors(gantryContext_, 0), kFailed);
  EXPECT_NE(gantry_[0].axes[0].axisResult, kOk);
  EXPECT_EQ(Written(1, kChain, 4), std::vector<std::uint64_t>{1});
  EXPECT_TRUE(SdoAccessesOf(3).empty()) << "the reads end at the first failure";
  ExpectOwnAddressing();
}

TEST_F(Gantry, CouplingReportsTheFirstAxisWithAnError) {
  ASSERT_EQ(ProbeAxisChain(gantryContext_, false), kOk);
  // Faults drive 3, which is axis 1 of node 0.
  Models([&](sim::Machine&) {
    Drive(3).InjectFault(0x5000);
    return 0;
  });
  // A stale failure in the node's last result does not make the call fail.
  gantry_[0].request.lastResult = common::kKernelNodeParameterInvalid;
  // Mask 0b01 covers node 0 only. The node drive gets 2 in subindex 1, and the faulted axis drive
  // gets 1. The node's subindex 4 then takes 1 as the error flag.
  EXPECT_EQ(SetAxisChainState(gantryContext_, true, false, 0b01), kOk);
  EXPECT_EQ(Written(1, kChain, 1), std::vector<std::uint64_t>{2});
  EXPECT_EQ(Written(3, kChain, 1), std::vector<std::uint64_t>{1});
  EXPECT_EQ(Written(1, kChain, 4), std::vector<std::uint64_t>{1}) << "the error flag";
  EXPECT_TRUE(Written(4, kChain, 1).empty()) << "node 1 is not in the mask";
  EXPECT_TRUE(Written(4, kChain, 4).empty());
  ExpectOwnAddressing();
}

// ---- Profile move of nodes and axes ------------------------------------------

class GantryMove : public Gantry {
 protected:
  // Drives are enabled before the logs are cleared, so the logged controlwords come only from the
  // moves.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Gantry::SetUp());
    ASSERT_EQ(EnableAllDrives(gantryContext_, false), kOk);
    for (std::uint8_t id : kAllDrives) ClearDriveLog(id);
    // Every node and axis gets velocity 20000 and acceleration 100000, so the ramp to full speed
    // takes 20000 / 100000 = 0.2 s.
    for (std::size_t k = 0; k < 2; ++k) {
      gantry_[k].profileVelocity = 20000;
      gantry_[k].profileAcceleration = 100000;
      for (std::uint32_t a = 0; a < gantry_[k].axisCount; ++a) {
        gantry_[k].axes[a].profileVelocity = 20000;
        gantry_[k].axes[a].profileAcceleration = 100000;
      }
    }
  }
  // The position as the simulated drive reports it, read inside Models.
  std::int32_t Position(std::uint8_t id) {
    return Models([&](sim::Machine&) { return Drive(id).ReportedPosition(); });
  }
};

TEST_F(GantryMove, LeaderAndFollowersArriveAndReturnToTheirModes) {
  // Element 0 is node 0's target and element 1 is node 1's; each node's axes follow their node's
  // target.
  const std::array<std::int32_t, 2> targets{3000, -1500};
  gantry_[1].handlingAxis = 1;
  gantry_[1].handlingMode = 0;
  ASSERT_EQ(canopen::SetupAxesProfileMode(gantryContext_, true, 0b11, targets), kOk);
  for (std::uint8_t id : {1, 2, 3}) EXPECT_NEAR(Position(id), 3000, kPositionWindow) << int{id};
  for (std::uint8_t id : {4, 5}) EXPECT_NEAR(Position(id), -1500, kPositionWindow) << int{id};
  using V = std::vector<std::uint64_t>;
  // The mode object 0x6060 takes 1 for the move and then the mode the group returns to: 7 on node
  // 0's drives, 3 on node 1's.
  for (std::uint8_t id : {1, 2, 3}) EXPECT_EQ(Written(id, 0x6060, 0), (V{1, 7})) << int{id};
  for (std::uint8_t id : {4, 5}) EXPECT_EQ(Written(id, 0x6060, 0), (V{1, 3})) << int{id};
  // Drive 2 logs the move's controlwords in this order, ending with 0x010F, the halted word the
  // later tests also look for.
  EXPECT_EQ(LoggedControlwords(2), (Words{0x000F, 0x001F, 0x080F, 0x010F}));
  ExpectOwnAddressing();
}

TEST_F(GantryMove, AStalledAxisIsHaltedAtTheLimit) {
  gantry_[0].axes[1].profileVelocity = 0;  // drive 3 never leaves its place
  const std::array<std::int32_t, 2> targets{2000, 2000};
  // The others' plan: 2000 increments at 20000/s after a 0.2 s ramp.
  const std::uint64_t limitMs = 2 * 300 + kProfileMoveSlackMs;
  const std::uint64_t started = MonotonicMilliseconds();
  // With the second argument false only the axes move, which is why drive 1 logs no controlword.
  EXPECT_EQ(canopen::SetupAxesProfileMode(gantryContext_, false, 0b11, targets),
            common::kKernelGantryCompensationFailed);
  const std::uint64_t took = MonotonicMilliseconds() - started;
  // The call must wait out the whole limit, and end within 500 ms after it.
  EXPECT_GE(took, limitMs);
  EXPECT_LT(took, limitMs + 500);
  EXPECT_EQ(gantry_[0].axes[1].axisResult, common::kKernelGantryCompensationFailed);
  EXPECT_EQ(gantry_[0].axes[0].axisResult, kOk);
  // The healthy axis reaches its exact target while the stalled one stays at 0.
  EXPECT_EQ(Position(2), 2000);
  EXPECT_EQ(Position(3), 0);
  EXPECT_EQ(LoggedControlwords(3).back(), 0x080F);
  const Words words = LoggedControlwords(3);
  EXPECT_NE(std::find(words.begin(), words.end(), 0x010F), words.end()) << "halted";
  // The stalled axis is halted and left in mode 1, while drive 2 goes back to 7.
  EXPECT_EQ(Written(3, 0x6060, 0), std::vector<std::uint64_t>{1}) << "no working mode";
  EXPECT_EQ(Written(2, 0x6060, 0), (std::vector<std::uint64_t>{1, 7}));
  EXPECT_TRUE(LoggedControlwords(1).empty()) << "the nodes were not included";
  ExpectOwnAddressing();
}

TEST_F(GantryMove, AFaultedAxisEndsItsMoveAtOnce) {
  Models([&](sim::Machine&) {
    // With drive 3 faulted before the move, the move ends well inside kProfileMoveSlackMs instead
    // of running to the time limit.
    Drive(3).InjectFault(0x5000);
    return 0;
  });
  const std::array<std::int32_t, 2> targets{4000, 4000};
  const std::uint64_t started = MonotonicMilliseconds();
  EXPECT_EQ(canopen::SetupAxesProfileMode(gantryContext_, true, 0b11, targets),
            common::kKernelGantryCompensationFailed);
  EXPECT_LT(MonotonicMilliseconds() - started, kProfileMoveSlackMs) << "not the time limit";
  EXPECT_EQ(gantry_[0].axes[1].axisResult, common::kKernelGantryCompensationFailed);
  for (std::uint8_t id : {1, 2, 4, 5}) {
    EXPECT_NEAR(Position(id), 4000, kPositionWindow) << int{id};
  }
  // The axis failure is kept on the axis; the node's own result stays kOk.
  EXPECT_EQ(gantry_[0].request.lastResult, kOk);
  ExpectOwnAddressing();
}

TEST_F(GantryMove, HeldAxesKeepTheirPositionAsTarget) {
  const std::array<std::int32_t, 2> targets{3000, -1500};
  // A finished move first, so drives 2 and 3 stand at 3000; the logs are then cleared so only the
  // hold is seen.
  ASSERT_EQ(canopen::SetupAxesProfileMode(gantryContext_, true, 0b11, targets), kOk);
  for (std::uint8_t id : kAllDrives) ClearDriveLog(id);
  gantry_[0].request.lastResult = common::kKernelNodeParameterInvalid;
  ASSERT_EQ(HoldHandlingAxisPositionOnAxes(gantryContext_, 0), kOk);
  // Each axis of node 0 gets a halt controlword, mode 1 and its current position 3000 as target.
  // The node drive and node 1's drives see no SDO.
  for (std::uint8_t id : {2, 3}) {
    EXPECT_EQ(LoggedControlwords(id), Words{0x010F}) << int{id};
    EXPECT_EQ(Written(id, 0x6060, 0), std::vector<std::uint64_t>{1}) << int{id};
    EXPECT_EQ(Written(id, 0x607A, 0), std::vector<std::uint64_t>{3000}) << int{id};
  }
  for (std::uint8_t id : {1, 4, 5}) EXPECT_TRUE(SdoAccessesOf(id).empty()) << int{id};
  EXPECT_EQ(gantry_[0].request.lastResult, common::kKernelNodeParameterInvalid)
      << "the node's own result stays";
  ExpectOwnAddressing();
}

TEST_F(Gantry, HaltedVelocityModeReachesTheNodesAxesOnly) {
  // Node 0's two axes get the halt word, velocity 0 and mode 3; nothing goes to the node drives or
  // to node 1.
  ASSERT_EQ(SetVelocityModeHaltedOnAxes(gantryContext_, 0), kOk);
  for (std::uint8_t id : {2, 3}) {
    EXPECT_EQ(LoggedControlwords(id), Words{0x010F}) << int{id};
    EXPECT_EQ(Written(id, 0x60FF, 0), std::vector<std::uint64_t>{0}) << int{id};
    EXPECT_EQ(Written(id, 0x6060, 0), std::vector<std::uint64_t>{3}) << int{id};
  }
  for (std::uint8_t id : {1, 4, 5}) EXPECT_TRUE(SdoAccessesOf(id).empty()) << int{id};
  // The logs are not cleared, so drive 3's single 0 below is the first call's write. With drive 2
  // silent, the second call stops before axis 1.
  Silence(2);
  EXPECT_EQ(SetVelocityModeHaltedOnAxes(gantryContext_, 0), kFailed);
  EXPECT_EQ(Written(3, 0x60FF, 0), std::vector<std::uint64_t>{0}) << "the failed halt ends it";
  ExpectOwnAddressing();
}

// ---- Position factor and gear ratios -----------------------------------------------

class GantryGear : public Gantry {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Gantry::SetUp());
    // The probe marks where kChain exists, which lets the factor write uncouple and recouple the
    // chain.
    ASSERT_EQ(ProbeAxisChain(gantryContext_, false), kOk);
    for (std::uint8_t id : kAllDrives) ClearDriveLog(id);
    NodeObject& node = gantry_[0];
    // These values are in node units; the factor tests check that they are rescaled or left alone.
    node.scalingDivisor = 2.0;
    node.position = 100.0;
    node.profileVelocity = 1000.0;
    node.axes[1].profileAcceleration = 50.0;
    // Set in both rows so the failing case can show RunEnabled cleared in each.
    node.SetFlagInBothRows(kernel::StatusFlag::RunEnabled, true);
  }
  // Node 0's factor, then the factors of its axis 0 and axis 1, each as numerator and denominator.
  const PositionFactor factors_[3] = {{8, 2}, {6, 1}, {5, 1}};
};

TEST_F(GantryGear, PositionFactorGoesToNodeAndAxesWithTheChainUncoupled) {
  // Node 0 and both of its axes take their numerator and denominator in 0x6093.
  ASSERT_EQ(WritePositionFactorOnAxes(gantryContext_, 0, factors_), kOk);
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(Written(1, 0x6093, 1), V{8});
  EXPECT_EQ(Written(1, 0x6093, 2), V{2});
  EXPECT_EQ(Written(2, 0x6093, 1), V{6});
  EXPECT_EQ(Written(3, 0x6093, 1), V{5});
  // The chain is written 0 first, then back to 2 on the node drive and 1 on axis 1.
  EXPECT_EQ(Written(1, kChain, 1), (V{0, 2}));
  EXPECT_EQ(Written(3, kChain, 1), (V{0, 1}));
  EXPECT_TRUE(SdoAccessesOf(4).empty());
  const NodeObject& node = gantry_[0];
  // The node's factor 8 / 2 = 4 becomes the divisor, and the kept values scale by old over new, 2
  // / 4: position 100 to 50, velocity 1000 to 500, axis 1 acceleration 50 to 25.
  EXPECT_DOUBLE_EQ(node.scalingDivisor, 4.0);
  EXPECT_DOUBLE_EQ(node.position, 50.0);
  EXPECT_DOUBLE_EQ(node.profileVelocity, 500.0);
  EXPECT_DOUBLE_EQ(node.axes[1].profileAcceleration, 25.0);
  // Each written ratio is marked changed.
  EXPECT_EQ(node.gear.changed, 1u);
  EXPECT_EQ(node.axes[0].gear.changed, 1u);
  EXPECT_EQ(node.axes[1].gear.changed, 1u);
  // The ratios the drives hold now are what is read back.
  EXPECT_EQ(node.gear.numerator, 8u);
  EXPECT_EQ(node.gear.denominator, 2u);
  EXPECT_EQ(node.axes[0].gear.numerator, 6u);
  EXPECT_EQ(node.axes[1].gear.numerator, 5u);
  EXPECT_EQ(node.axes[1].gear.denominator, 1u);
  ExpectOwnAddressing();
}

TEST_F(GantryGear, FailedOrRefusedFactorLeavesTheScalingAlone) {
  // A zero denominator is refused with kKernelGearRatioInvalid. Two factors for a node with two
  // axes fail with kFailed, and so does a node without axes. None of the three sends any SDO.
  const PositionFactor zero[3] = {{8, 2}, {6, 0}, {5, 1}};
  EXPECT_EQ(WritePositionFactorOnAxes(gantryContext_, 0, zero), common::kKernelGearRatioInvalid);
  EXPECT_EQ(WritePositionFactorOnAxes(gantryContext_, 0, std::span(factors_).first(2)), kFailed);
  testing::TestNodes single{{4}};
  single[0].scalingDivisor = 2.0;
  ServiceContext axisFree{*this, single.table};
  EXPECT_EQ(WritePositionFactorOnAxes(axisFree, 0, factors_), kFailed) << "a node without axes";
  EXPECT_DOUBLE_EQ(single[0].scalingDivisor, 2.0);
  for (std::uint8_t id : kAllDrives) EXPECT_TRUE(SdoAccessesOf(id).empty()) << int{id};

  // With drive 3 silent, axis 0 is still written, but the node's scaling and position stay as they
  // were and RunEnabled is cleared in both rows.
  Silence(3);
  EXPECT_EQ(WritePositionFactorOnAxes(gantryContext_, 0, factors_), kFailed);
  EXPECT_EQ(Written(2, 0x6093, 2), std::vector<std::uint64_t>{1}) << "axis 0 is still written";
  EXPECT_DOUBLE_EQ(gantry_[0].scalingDivisor, 2.0);
  EXPECT_DOUBLE_EQ(gantry_[0].position, 100.0);
  EXPECT_FALSE(gantry_[0].latched.Has(kernel::StatusFlag::RunEnabled));
  EXPECT_FALSE(gantry_[0].current.Has(kernel::StatusFlag::RunEnabled));
  ExpectOwnAddressing();
}

TEST_F(GantryGear, RestoreGivesChangedAxesTheirKeptRatio) {
  // GearRatio's third value is the changed mark: node 0's axis 1 and node 1's axis 0 are marked,
  // node 0's axis 0 is not.
  gantry_[0].axes[1].gear = GearRatio{7, 3, 1};
  gantry_[1].axes[0].gear = GearRatio{9, 4, 1};
  gantry_[0].axes[0].gear = GearRatio{11, 5, 0};
  // Drive 5 is node 1's axis, so its restore fails and the call returns kFailed, yet drive 3 still
  // gets 7 / 3.
  Silence(5);
  EXPECT_EQ(RestoreGearRatiosOnAxes(gantryContext_), kFailed);
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(Written(3, 0x6093, 1), V{7});
  EXPECT_EQ(Written(3, 0x6093, 2), V{3});
  EXPECT_TRUE(SdoAccessesOf(2).empty()) << "unchanged";
  // A successful restore clears the mark; the failed one keeps it.
  EXPECT_EQ(gantry_[0].axes[1].gear.changed, 0u);
  EXPECT_EQ(gantry_[1].axes[0].gear.changed, 1u) << "still differs";
  ExpectOwnAddressing();
}

// ---- Motion by process data ---------------------------------------------------------

class GantryPdo : public GantryMove {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GantryMove::SetUp());
    // Sends NMT command 0x01 (start remote node), so the drives act on PDOs.
    ASSERT_EQ(SendNmtCommand(gantryContext_, false, 0x01), kOk);
    for (std::uint32_t k = 0; k < 2; ++k) {
      // Sets mode 1 on every node drive and axis drive; the logs are cleared afterwards.
      ASSERT_EQ(SdoDownloadToNode(gantryContext_, k, 0x6060, 0, 1, 1), kOk);
      ASSERT_EQ(SdoDownloadToNodeAxes(gantryContext_, false, k, 0x6060, 0, 1, 1), kOk);
    }
    for (std::uint8_t id : kAllDrives) ClearDriveLog(id);
  }
};

TEST_F(GantryPdo, OneFrameMovesTheNodeAndItsAxes) {
  // An absolute move to 2500 on node 0, at once. Only drives 1 to 3 share node 0's PDO identifier,
  // so node 1's drives stay at 0.
  ASSERT_EQ(ProfilePositionMoveByPdo(gantryContext_, true, true, 0, 100000, 20000, 2500), kOk);
  Sleep(500);
  for (std::uint8_t id : {1, 2, 3}) EXPECT_EQ(Position(id), 2500) << int{id};
  for (std::uint8_t id : {4, 5}) EXPECT_EQ(Position(id), 0) << int{id};
  // The last value mapped into the motion PDO was the target, on the
  // node's identifier for the axes too.
  using V = std::vector<std::uint64_t>;
  for (std::uint8_t id : {1, 2, 3}) {
    // Receive PDO 2 (0x1401) takes COB-ID 0x301, node 0's default for it, even on the axes.
    // Control PDO 1 maps controlword 0x6040 with 16 bits (0x60400010).
    EXPECT_EQ(Written(id, 0x1601, 1).back(), 0x607A0020u) << int{id};
    EXPECT_EQ(Written(id, 0x1401, 1).back(), 0x301u) << int{id};
    EXPECT_EQ(Written(id, 0x1600, 1), V{0x60400010}) << int{id};
  }
  EXPECT_TRUE(SdoAccessesOf(4).empty());

  // A relative 1000 after the running move: 2500 + 1000 = 3500.
  ASSERT_EQ(ProfilePositionMoveByPdo(gantryContext_, false, false, 0, 100000, 20000, 1000), kOk);
  Sleep(500);
  for (std::uint8_t id : {1, 2, 3}) EXPECT_EQ(Position(id), 3500) << int{id} << " relative";
  ExpectOwnAddressing();
}

TEST_F(GantryPdo, AFailedMappingEndsTheMoveBeforeAnyFrame) {
  // Drive 3 is axis 1 of node 0. The first mapping, acceleration 0x6083, reaches drive 2 before
  // drive 3 fails, and the sequence stops there, so no frame moves any drive.
  Silence(3);
  EXPECT_EQ(ProfilePositionMoveByPdo(gantryContext_, true, true, 0, 100000, 20000, 2500), kFailed);
  Sleep(200);
  EXPECT_NE(gantry_[0].axes[1].axisResult, kOk);
  EXPECT_EQ(gantry_[0].axes[0].axisResult, kOk);
  EXPECT_EQ(Written(2, 0x1601, 1), std::vector<std::uint64_t>{0x60830020});
  for (std::uint8_t id : {1, 2}) EXPECT_EQ(Position(id), 0) << int{id};
  ExpectOwnAddressing();
}

// A node without axes is mapped too, or the values would land in whatever
// its PDO carried before.
TEST_F(Gantry, MappingReachesANodeWithoutAxes) {
  // A single node on drive 1 with no axes, in place of the gantry.
  testing::TestNodes single{{1}};
  UseNodes(single.table);
  ServiceContext context{*this, single.table};
  // PDO 3 lands in 0x1402 and 0x1602. The entry word is index << 16 | subindex << 8 | bits, so
  // 0x607A << 16 | 0 << 8 | 32 = 0x607A0020.
  ASSERT_EQ(MapObjectToRpdo(context, 0, 3, 0xFF, 32, 0x607A, 0), kOk);
  using V = std::vector<std::uint64_t>;
  // COB-ID 0x401 is the node's default for receive PDO 3. The mapping count goes to 0 before the
  // entry and to 1 after it.
  EXPECT_EQ(Written(1, 0x1402, 1), V{0x401});
  EXPECT_EQ(Written(1, 0x1602, 0), (V{0, 1}));
  EXPECT_EQ(Written(1, 0x1602, 1), V{0x607A0020});
  EXPECT_EQ(Written(1, 0x1402, 2), V{0xFF});
  EXPECT_EQ(single[0].request.lastResult, kOk);
}

// One PDO configuration case. The direction goes into kDirection (0 receive, 1 transmit), `entry`
// is passed through to RunOnNodes, and `writes` lists the downloads expected on drive 1.
struct PdoSetUpCase {
  std::string name;
  std::uint32_t transmit;
  std::int32_t entry;
  // Index, subindex and value of each write, in order.
  std::vector<std::array<std::uint32_t, 3>> writes;
};

// Lets gtest print a case by its name.
void PrintTo(const PdoSetUpCase& value, std::ostream* out) { *out << value.name; }

class PdoSetUp : public Gantry, public ::testing::WithParamInterface<PdoSetUpCase> {};

TEST_P(PdoSetUp, WritesThePdoInOrder) {
  testing::TestNodes single{{1}};
  UseNodes(single.table);
  ServiceContext context{*this, single.table};
  const PdoSetUpCase& c = GetParam();
  // Runs PdoConfigStep on the single node after the lambda fills its request record: PDO 2 with
  // two entries, target position and controlword, and a COB-ID that depends on the direction.
  ASSERT_EQ(RunOnNodes(
                context, 1, PdoConfigStep,
                [&](NodeObject& node, auto) {
                  RequestRecord& r = *node.request.requestRecord;
                  r = RequestRecord{};
                  r.Set(pdo_mapping_request::kDirection, c.transmit);
                  r.Set(pdo_mapping_request::kPdoNumber, 2);
                  r.Set(pdo_mapping_request::kObjectCount, 2);
                  r.Set(pdo_mapping_request::kCobId, c.transmit ? 0x281 : 0x301);
                  r.Set(pdo_mapping_request::kTransmissionType, 1);
                  r.Set(pdo_mapping_request::kInhibitTime, 10);
                  r.Set(pdo_mapping_request::kEventTimer, 0);
                  r.Store<std::uint32_t>(pdo_mapping_request::kEntriesOffset, 0x607A0020);
                  r.Store<std::uint32_t>(pdo_mapping_request::kEntriesOffset + 4, 0x60400010);
                },
                c.entry),
            kOk);
  EXPECT_EQ(single[0].request.requestResult, kOk);
  std::vector<std::array<std::uint32_t, 3>> writes;
  // Gathers every download to drive 1 in order, to compare with the expected sequence.
  for (const sim::canopen::SdoAccess& access : SdoAccessesOf(1)) {
    if (access.direction == sim::canopen::SdoDirection::kDownload) {
      writes.push_back({access.index, access.subindex, static_cast<std::uint32_t>(access.value)});
    }
  }
  EXPECT_EQ(writes, c.writes);
}

// Receive case: COB-ID, mapping count cleared, entries, count 2, then transmission type last; no
// inhibit time or event timer is written. Transmit case: COB-ID, inhibit time 10 and event timer 0
// in 0x1801, then the 0x1A01 mapping, then transmission type last.
INSTANTIATE_TEST_SUITE_P(Pdos, PdoSetUp,
                         ::testing::Values(PdoSetUpCase{"receive",
                                                        0,
                                                        3,
                                                        {{0x1401, 1, 0x301},
                                                         {0x1601, 0, 0},
                                                         {0x1601, 1, 0x607A0020},
                                                         {0x1601, 2, 0x60400010},
                                                         {0x1601, 0, 2},
                                                         {0x1401, 2, 1}}},
                                           PdoSetUpCase{"transmit",
                                                        1,
                                                        3,
                                                        {{0x1801, 1, 0x281},
                                                         {0x1801, 3, 10},
                                                         {0x1801, 5, 0},
                                                         {0x1A01, 0, 0},
                                                         {0x1A01, 1, 0x607A0020},
                                                         {0x1A01, 2, 0x60400010},
                                                         {0x1A01, 0, 2},
                                                         {0x1801, 2, 1}}}),
                         [](const ::testing::TestParamInfo<PdoSetUpCase>& info) {
                           // gtest parameter names may hold only letters, digits and underscores,
                           // so spaces become underscores.
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// ---- Every member leaves the nodes' own identifiers behind ----------------------

struct MemberCase {
  std::string name;
  std::function<common::StatusCode(ServiceContext&)> run;
  int lastWait = 2;  // a wait in which an axis is addressed
};

void PrintTo(const MemberCase& value, std::ostream* out) { *out << value.name; }

// Each service run against the gantry. lastWait picks the wait in which the second test ends the
// cycle, one where an axis is addressed.
const MemberCase kMembers[] = {
    {"masked download",
     [](ServiceContext& c) {
       SdoRecords r{};
       r[0] = MakeSdoRecord(0x6081, 0, 4, 5);
       NodeMask m = 0b11;
       return SdoDownloadToMaskedAxis(c, false, true, 0, m, r);
     },
     1},
    {"masked upload",
     [](ServiceContext& c) {
       SdoRecords r{};
       r[0] = MakeSdoRecord(0x6041, 0, 2);
       NodeMask m = 0b11;
       return SdoUploadFromMaskedAxis(c, true, 1, m, r);
     },
     1},
    {"probe chain", [](ServiceContext& c) { return ProbeAxisChain(c, true); }},
    {"chain state",
     [](ServiceContext& c) {
       // The probe comes first, since without it the chain state and configuration write nothing.
       const auto probe = ProbeAxisChain(c, false);
       return probe != kOk ? probe : SetAxisChainState(c, true, true, 0);
     },
     3},
    {"configure chain",
     [](ServiceContext& c) {
       const auto probe = ProbeAxisChain(c, false);
       return probe != kOk ? probe : ConfigureAxisChain(c);
     },
     7},
    {"report axis errors", [](ServiceContext& c) { return ReportAxisErrors(c, 0); }},
    {"hold position", [](ServiceContext& c) { return HoldHandlingAxisPositionOnAxes(c, 0); }},
    {"velocity mode halted", [](ServiceContext& c) { return SetVelocityModeHaltedOnAxes(c, 0); }},
    {"position factor",
     [](ServiceContext& c) {
       const PositionFactor f[] = {{2, 1}, {2, 1}, {2, 1}};
       return WritePositionFactorOnAxes(c, 0, f);
     }},
    {"restore gear ratios",
     [](ServiceContext& c) {
       // Marked changed so the restore has ratios to write.
       c.nodes.nodes[0]->axes[1].gear.changed = 1;
       c.nodes.nodes[1]->axes[0].gear.changed = 1;
       return RestoreGearRatiosOnAxes(c);
     },
     3},
    {"profile move",
     [](ServiceContext& c) {
       const std::array<std::int32_t, 2> at{0, 0};
       return SetupAxesProfileMode(c, true, 0b11, at);
     },
     9},
    {"map object to receive PDO",
     [](ServiceContext& c) { return MapObjectToRpdo(c, 0, 2, 0xFF, 32, 0x607A, 0); }},
    {"profile move by PDO",
     [](ServiceContext& c) { return ProfilePositionMoveByPdo(c, true, true, 0, 1, 1, 0); }},
};

class MemberAddressing : public Gantry, public ::testing::WithParamInterface<MemberCase> {};

// With the cycle running, no service may report kCycleNotRunning, and the identifiers must be back
// afterwards.
TEST_P(MemberAddressing, NodesKeepTheirIdentifiers) {
  EXPECT_NE(GetParam().run(gantryContext_), kernel::kCycleNotRunning);
  ExpectOwnAddressing();
}

TEST_P(MemberAddressing, NodesKeepTheirIdentifiersWhenTheCycleEnds) {
  std::uint16_t addressedAtEnd = 0;
  // Records node 0's SDO request identifier at the moment the cycle ends.
  onCycleEnd_ = [&] { addressedAtEnd = gantry_[0].sdoRequestCobId; };
  endCycleInWait_ = GetParam().lastWait;
  EXPECT_EQ(GetParam().run(gantryContext_), kernel::kCycleNotRunning);
  // An identifier other than 0x601 at that moment shows the cycle stopped while an axis was
  // addressed, so the identifiers checked below were put back on that way out.
  EXPECT_NE(addressedAtEnd, 0x601) << "the cycle ended while an axis was addressed";
  ExpectOwnAddressing();
  // No step is left pending on either node.
  for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(gantry_[k].request.stepFunction, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Members, MemberAddressing, ::testing::ValuesIn(kMembers));

}  // namespace
}  // namespace vantor::canopen
