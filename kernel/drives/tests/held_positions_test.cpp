/*
 * Tests how ReadHoldPositions records which nodes keep their place and what their drives' position
 * demand is, and how RestoreHeldPositions moves the nodes that are still homed back to those
 * values. HeldBench builds a node table and one SDO server per drive on a bus, and MakeHeld sets
 * the three conditions a node needs to count as held. The read must run before the restore,
 * because the restore works only from the mask and positions the read left in HeldPositions. The
 * cases cover which nodes qualify, the six-node limit, a failed upload, a partial restore, a
 * failed move and a stopped cycle.
 */
#include "kernel/drives/held_positions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/canopen/tests/canopen_test_support.h"

namespace vantor::canopen {
namespace {

using kernel::StatusFlag;

// Nodes on drives 1 and up, each drive's position demand 100 x its id.
struct HeldBench {
  // Drive k gets id k+1 and object 0x6062 subindex 0 as a 4-byte value of -100*(k+1), cast to
  // unsigned so that it keeps the negative bit pattern; drive 3 therefore answers -300. host is
  // built from nodes.table and bus, which are declared before it and so are ready when it is
  // built.
  explicit HeldBench(std::size_t count) : nodes(Ids(count)), host(nodes.table, bus) {
    for (std::size_t k = 0; k < count; ++k) {
      drives.push_back(std::make_unique<testing::SdoServer>(static_cast<std::uint8_t>(k + 1)));
      drives.back()->Define(0x6062, 0, 4,
                            static_cast<std::uint32_t>(-100 * static_cast<std::int32_t>(k + 1)));
      bus.Attach(*drives.back());
    }
  }
  // Returns ids 1..count in order, so table entry k is always drive k+1.
  static std::vector<std::uint8_t> Ids(std::size_t count) {
    std::vector<std::uint8_t> ids;
    for (std::size_t k = 0; k < count; ++k) ids.push_back(static_cast<std::uint8_t>(k + 1));
    return ids;
  }
  // Enabled and homed in both rows, its distance regulator on.
  void MakeHeld(std::size_t k) {
    // A nonzero regulatorActive is enough to keep the node in place, but both flags must be set in
    // both the latched and the current row: a flag in only one row leaves the node unheld.
    nodes[k].regulatorActive = 1;
    nodes[k].SetFlagInBothRows(StatusFlag::OperationEnabled, true);
    nodes[k].SetFlagInBothRows(StatusFlag::Homed, true);
  }

  testing::TestNodes nodes;
  std::vector<std::unique_ptr<testing::SdoServer>> drives;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context{host, nodes.table};
};

TEST(HeldPositions, ANodeIsHeldWhenItKeepsItsPlaceByItselfAndIsEnabledAndHomed) {
  struct Row {
    const char* what;
    bool regulator;
    bool modeHolds;  // stop-on-input or handwheel initialised
    bool enabledLatched;
    bool enabledCurrent;
    bool homedLatched;
    bool homedCurrent;
    bool held;
  };
  // Each row changes one condition from the first row. Either the regulator or the host-wide
  // stopOnInput holds the node, while both flags are needed in both rows, so only the first two
  // rows count as held.
  const Row rows[] = {
      {"distance regulator", true, false, true, true, true, true, true},
      {"stop-on-input or handwheel", false, true, true, true, true, true, true},
      {"nothing holds it", false, false, true, true, true, true, false},
      {"enabled in one row only", true, false, false, true, true, true, false},
      {"homed in one row only", true, false, true, true, true, false, false},
  };
  for (const Row& row : rows) {
    HeldBench bench(1);
    NodeObject& node = bench.nodes[0];
    node.regulatorActive = row.regulator ? 1 : 0;
    // stopOnInput is a host setting, not a node field, so it covers the bench's one node.
    bench.host.stopOnInput = row.modeHolds;
    node.latched.Set(StatusFlag::OperationEnabled, row.enabledLatched);
    node.current.Set(StatusFlag::OperationEnabled, row.enabledCurrent);
    node.latched.Set(StatusFlag::Homed, row.homedLatched);
    node.current.Set(StatusFlag::Homed, row.homedCurrent);
    HeldPositions held;
    held.mask = 0x80;  // what an earlier reset kept is not carried on
    EXPECT_EQ(ReadHoldPositions(bench.context, held), common::kKernelSuccess) << row.what;
    EXPECT_EQ(held.mask, row.held ? 1u : 0u) << row.what;
    // -100 is drive 1's demand read back as signed; a node that is not held keeps 0 in its slot,
    // and its drive sees no upload.
    EXPECT_EQ(held.positions[0], row.held ? -100 : 0) << row.what;
    EXPECT_EQ(bench.drives[0]->uploads6062, row.held ? 1 : 0) << row.what;
  }
}

// Seven held nodes give mask 0x3F, bits 0..5 only. The seventh node's slot stays 0 and its drive
// is never asked.
TEST(HeldPositions, OnlyTheFirstSixNodesCanBeHeld) {
  HeldBench bench(7);
  for (std::size_t k = 0; k < 7; ++k) bench.MakeHeld(k);
  HeldPositions held;
  EXPECT_EQ(ReadHoldPositions(bench.context, held), common::kKernelSuccess);
  EXPECT_EQ(held.mask, 0x3Fu);
  EXPECT_EQ(held.positions[5], -600);
  EXPECT_EQ(held.positions[6], 0);
  EXPECT_EQ(bench.drives[6]->uploads6062, 0);
}

// Drive 2 stays silent, so the whole read returns kKernelOperationFailed and the mask ends at 0
// even though drive 1 answered. The timeout is kept in that node's lastResult. Restoring the empty
// mask then succeeds without any profile move.
TEST(HeldPositions, AFailedReadIsTheAnswerAndKeepsNothing) {
  HeldBench bench(2);
  bench.MakeHeld(0);
  bench.MakeHeld(1);
  bench.drives[1]->silent = true;
  HeldPositions held;
  EXPECT_EQ(ReadHoldPositions(bench.context, held), common::kKernelOperationFailed);
  EXPECT_EQ(held.mask, 0u);
  EXPECT_EQ(bench.nodes[1].request.lastResult, common::kKernelCanMessageTimeout);
  EXPECT_EQ(RestoreHeldPositions(bench.context, held), common::kKernelSuccess);
  EXPECT_TRUE(bench.host.profileMasks.empty());
}

// After a read with mask 0x7, node 1 loses Homed in its current row and bit 5 is set for a node
// beyond the three-node table. The restore sends one profile with mask 0x5, that is nodes 0 and 2.
// Those nodes' positions become their kept demands, node 1 keeps 7.0, and the host takes positions
// once.
TEST(HeldPositions, TheStillHomedNodesGoBackToTheirKeptPositions) {
  HeldBench bench(3);
  for (std::size_t k = 0; k < 3; ++k) bench.MakeHeld(k);
  HeldPositions held;
  ASSERT_EQ(ReadHoldPositions(bench.context, held), common::kKernelSuccess);
  ASSERT_EQ(held.mask, 0x7u);
  // Node 1 lost its home in between; bit 5 names a node the table no
  // longer has.
  bench.nodes[1].current.Set(StatusFlag::Homed, false);
  held.mask |= 1u << 5;
  held.positions[5] = 12345;
  for (std::size_t k = 0; k < 3; ++k) bench.nodes[k].position = 7.0;

  EXPECT_EQ(RestoreHeldPositions(bench.context, held), common::kKernelSuccess);
  ASSERT_EQ(bench.host.profileMasks.size(), 1u);
  EXPECT_EQ(bench.host.profileMasks[0], 0x5u);
  EXPECT_TRUE(bench.host.profileIncludedNode[0]);
  EXPECT_EQ(bench.host.profilePositions[0][0], -100);
  EXPECT_EQ(bench.host.profilePositions[0][2], -300);
  EXPECT_EQ(bench.nodes[0].position, -100.0);
  EXPECT_EQ(bench.nodes[1].position, 7.0);
  EXPECT_EQ(bench.nodes[2].position, -300.0);
  EXPECT_EQ(bench.host.positionsTaken, 1);
}

// When the host's profile move fails, the restore returns that failure, leaves each position as it
// was and takes no positions. Clearing Homed from the latched row alone then drops the only node,
// so the next restore moves nothing and succeeds.
TEST(HeldPositions, AFailedMoveIsTheAnswerAndLeavesThePositions) {
  HeldBench bench(1);
  bench.MakeHeld(0);
  HeldPositions held;
  ASSERT_EQ(ReadHoldPositions(bench.context, held), common::kKernelSuccess);
  bench.nodes[0].position = 7.0;
  bench.host.profileResult = common::kKernelOperationFailed;
  EXPECT_EQ(RestoreHeldPositions(bench.context, held), common::kKernelOperationFailed);
  EXPECT_EQ(bench.nodes[0].position, 7.0);
  EXPECT_EQ(bench.host.positionsTaken, 0);

  // No node homed any more: nothing moves.
  bench.host.profileMasks.clear();
  bench.nodes[0].latched.Set(StatusFlag::Homed, false);
  EXPECT_EQ(RestoreHeldPositions(bench.context, held), common::kKernelSuccess);
  EXPECT_TRUE(bench.host.profileMasks.empty());
}

// A stopped cycle makes the read return kCycleNotRunning at once, and the mask stays 0.
TEST(HeldPositions, AStoppedCycleAnswersAtOnce) {
  HeldBench bench(1);
  bench.MakeHeld(0);
  bench.host.cycleRunning = false;
  HeldPositions held;
  EXPECT_EQ(ReadHoldPositions(bench.context, held), kernel::kCycleNotRunning);
  EXPECT_EQ(held.mask, 0u);
}

}  // namespace
}  // namespace vantor::canopen
