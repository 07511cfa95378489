/*
 * Tests the drive services that act on the whole node table. EnableAllDrives takes each DS402
 * drive through the enable and reads its demand, the synchronising profile move runs for homed
 * nodes, DisableAllDrives reports axis failures, and ClearDriveOption and SetDriveOption put the
 * option back only where it was cleared. The fixture builds node 5 with axis drive 6 plus node 7,
 * and attaches their fake drives to one bus. A derived fixture picks the start states of drives 5
 * and 7. Results are read from each drive's logged controlwords and state, from the node records
 * and from the fake host's counters.
 */
#include "kernel/drives/drive_services.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kernel/canopen/node_services.h"
#include "kernel/canopen/tests/canopen_test_support.h"

namespace vantor::canopen {
namespace {

using kernel::StatusFlag;

using testing::kOk;

// Drives 5 (with the axis drive 6) and 7.
class DriveServices : public ::testing::Test {
 protected:
  // By default drive 5 and its axis start in 0x60 and drive 7 in 0x27, the start states that the
  // enable tests rely on.
  DriveServices(std::uint16_t state5 = 0x60, std::uint16_t state7 = 0x27)
      : nodes({5, 7}, {{6}}),
        drive5(5, state5),
        drive6(6, 0x60),
        drive7(7, state7),
        host(nodes.table, bus),
        context{host, nodes.table} {
    // Each Ds402Drive exposes an SDO server. Attaching all three puts the node drives and the axis
    // drive on the same bus.
    for (testing::Ds402Drive* drive : {&drive5, &drive6, &drive7}) bus.Attach(drive->server());
  }

  testing::TestNodes nodes;
  testing::Ds402Drive drive5;
  testing::Ds402Drive drive6;
  testing::Ds402Drive drive7;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
};

// Drive 7 was left in operation (as the reset's modes of operation leave a
// quick-stopped drive) and stands elsewhere than its node record says:
// its demand is read all the same, without taking it through the enable.
TEST_F(DriveServices, EnableReadsTheDemandOfEveryDriveEnabledBeforeOrNot) {
  for (std::size_t k = 0; k < 2; ++k) nodes[k].current.Set(StatusFlag::Homed, true);
  nodes[1].position = 55.0;
  // Object 0x6062 on drive 7 holds 2500, and that value, not the record's 55.0, must end up as
  // node 7's position.
  drive7.server().Define(0x6062, 0, 4, 2500);
  // With false no profile move is made, so no profile mask is recorded.
  EXPECT_EQ(EnableAllDrives(context, false), kOk);
  EXPECT_EQ(drive5.state(), 0x27);
  EXPECT_EQ(drive6.state(), 0x27);
  // Each node drive's demand is uploaded exactly once, including drive 7, which was already
  // running.
  EXPECT_EQ(drive5.server().uploads6062, 1);
  EXPECT_EQ(drive7.server().uploads6062, 1);
  // Drive 7 got no controlword, since it already stood in 0x27.
  EXPECT_TRUE(drive7.controlwords().empty());
  EXPECT_EQ(nodes[0].position, -1000.0);
  EXPECT_EQ(nodes[1].position, 2500.0);
  EXPECT_EQ(host.positionsTaken, 1);
  EXPECT_TRUE(host.profileMasks.empty());
}

TEST_F(DriveServices, SynchroniseMovesTheHomedNodesWithAxes) {
  nodes[0].SetFlagInBothRows(StatusFlag::Homed, true);
  // Only node 5 is homed, so the profile move gets mask 0b01, where bit 0 is the node at index 0.
  EXPECT_EQ(EnableAllDrives(context, true), kOk);
  EXPECT_EQ(host.profileMasks, std::vector<NodeMask>{0b01});
  EXPECT_EQ(host.positionsTaken, 0);  // node 7 is not homed
}

TEST_F(DriveServices, FailedProfileMoveDisablesEveryDrive) {
  nodes[0].SetFlagInBothRows(StatusFlag::Homed, true);
  // The host's profile move is made to fail. The service returns that code unchanged and disables
  // all three drives back to 0x60, the axis drive included.
  host.profileResult = common::kKernelGantryCompensationFailed;
  EXPECT_EQ(EnableAllDrives(context, true), common::kKernelGantryCompensationFailed);
  EXPECT_EQ(drive5.state(), 0x60);
  EXPECT_EQ(drive6.state(), 0x60);
  EXPECT_EQ(drive7.state(), 0x60);
}

class OneFailingDrive : public DriveServices {
 protected:
  // Drive 7 starts in 0x0F, the state the enable step refuses with
  // kKernelExternalNodeControlForbidden.
  OneFailingDrive() : DriveServices(0x60, 0x0F) {}
};

TEST_F(OneFailingDrive, EnableDisablesAllAndReturnsTheFailure) {
  // Node 7's refusal makes the whole service return kKernelOperationFailed, while node 7's
  // lastResult keeps the specific code.
  EXPECT_EQ(EnableAllDrives(context, false), common::kKernelOperationFailed);
  // Drive 5 was enabled fully with 0x06, 0x07 and 0x0F before the failure, then got 0x00. No
  // demand was read, because the enable failed as a whole.
  EXPECT_EQ(drive5.controlwords(), (std::vector<std::uint16_t>{0x06, 0x07, 0x0F, 0x00}));
  EXPECT_EQ(drive5.state(), 0x60);
  EXPECT_EQ(nodes[1].request.lastResult, common::kKernelExternalNodeControlForbidden);
  EXPECT_EQ(drive5.server().uploads6062, 0);
}

TEST_F(DriveServices, DisableReportsAxisFailures) {
  // The silent axis drive puts a timeout into its axisResult and the service returns
  // kKernelOperationFailed, yet node 7 is still disabled.
  drive6.server().silent = true;
  EXPECT_EQ(DisableAllDrives(context), common::kKernelOperationFailed);
  EXPECT_EQ(nodes[0].axes[0].axisResult, common::kKernelCanMessageTimeout);
  EXPECT_EQ(drive7.state(), 0x60);
}

TEST_F(DriveServices, OptionIsRestoredExactlyWhereItWasCleared) {
  // Node 5 runs with the option set, node 7 runs without it, axis 6 stands
  // disabled with the option set.
  drive5.server().Define(0x6510, 7, 1, 1);
  drive5.server().Define(0x60FE, 0, 1, 0);
  drive7.server().Define(0x6510, 7, 1, 0);
  drive6.server().Define(0x6510, 7, 1, 1);
  // Drive 7 runs with the option at 0, so it must come through the pair unchanged.
  ASSERT_EQ(drive7.state(), 0x27);
  // With the upload hook cleared, the statusword 0x6041 answers the fixed 0x27 defined on the next
  // line.
  drive5.server().onUpload = nullptr;
  drive5.server().Define(0x6041, 0, 2, 0x27);
  // Mask 0b11 selects both nodes, but only node 5 is running with the option set. So only node 5
  // is cleared and flagged kOptionChanged, and one sleep of 10 is recorded.
  EXPECT_EQ(ClearDriveOption(context, 0b11), kOk);
  EXPECT_EQ(drive5.server().Value(0x6510, 7), 0u);
  EXPECT_EQ(host.sleeps, std::vector<std::uint32_t>{10});
  EXPECT_EQ(nodes[0].requestRecord.Get(option_request::kOptionChanged), 1u);
  EXPECT_EQ(nodes[1].requestRecord.Get(option_request::kOptionChanged), 0u);
  // The axis record stays 0 although drive 6 has the option set, because drive 6 stands disabled.
  EXPECT_EQ(nodes[0].axes[0].requestRecord.Get(option_request::kOptionChanged), 0u);

  const std::size_t framesBefore = bus.frames.size();
  // Set writes back only where kOptionChanged is 1, so with mask 0b11 a single frame goes out, to
  // 0x605 (node 5).
  EXPECT_EQ(SetDriveOption(context, 0b11), kOk);
  EXPECT_EQ(drive5.server().Value(0x6510, 7), 1u);
  // Only node 5 was written to.
  ASSERT_EQ(bus.frames.size(), framesBefore + 1);
  EXPECT_EQ(bus.frames.back().cobId, 0x605);
  // After the service, the node's request COB-ID is again node 5's own.
  EXPECT_EQ(nodes[0].sdoRequestCobId, 0x605);
}

// The option pair for node 5 alone leaves node 7's last result, the
// failure of its own last request, as it was.
TEST_F(DriveServices, TheOptionPairKeepsTheLastResultOfANodeNotAsked) {
  drive5.server().Define(0x6510, 7, 1, 1);
  drive5.server().Define(0x60FE, 0, 1, 0);
  drive6.server().Define(0x6510, 7, 1, 1);
  drive5.server().onUpload = nullptr;
  drive5.server().Define(0x6041, 0, 2, 0x27);
  // Drive 7 goes silent, and the direct upload leaves kKernelCanMessageTimeout as node 7's
  // lastResult.
  drive7.server().silent = true;
  std::uint32_t statusword = 0;
  ASSERT_EQ(SdoUploadFromNode(context, 1, 0x6041, 0, 2, statusword), testing::kFailed);

  // Mask 0b01 touches only node 5, so node 7's lastResult must come through both the clear and the
  // set unchanged.
  EXPECT_EQ(ClearDriveOption(context, 0b01), kOk);
  EXPECT_EQ(drive5.server().Value(0x6510, 7), 0u);
  EXPECT_EQ(nodes[1].request.lastResult, common::kKernelCanMessageTimeout);
  EXPECT_EQ(SetDriveOption(context, 0b01), kOk);
  EXPECT_EQ(drive5.server().Value(0x6510, 7), 1u);
  EXPECT_EQ(nodes[1].request.lastResult, common::kKernelCanMessageTimeout);
}

TEST_F(DriveServices, EmptyOptionMasksDoNothing) {
  // A zero mask selects no node, so no frame goes out at all.
  EXPECT_EQ(ClearDriveOption(context, 0), kOk);
  EXPECT_EQ(SetDriveOption(context, 0), kOk);
  EXPECT_TRUE(bus.frames.empty());
}

TEST(AllNodesHomedNow, NoNodesCountAsHomed) {
  NodeTable empty;
  // An empty table counts as all homed. With two nodes, both need Homed in the current row.
  EXPECT_TRUE(AllNodesHomedNow(empty));
  testing::TestNodes nodes({5, 7});
  nodes[0].current.Set(StatusFlag::Homed, true);
  EXPECT_FALSE(AllNodesHomedNow(nodes.table));
  nodes[1].current.Set(StatusFlag::Homed, true);
  EXPECT_TRUE(AllNodesHomedNow(nodes.table));
}

}  // namespace
}  // namespace vantor::canopen
