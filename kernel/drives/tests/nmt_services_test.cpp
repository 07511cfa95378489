/*
 * Tests SendNmtCommand on nodes 5, 7 and 9, with node 5 carrying axis 6. Each node begins started,
 * enabled and homed with startWord 1, so a reset-communication (0x82) or reset-node (0x81) command
 * reaches only the nodes that a case's arrangement marks as needing it. Frames go out on COB-ID 0,
 * nodes first and then axes, with a sleep for the longest chosen boot time after each group. Start
 * (0x01) clears the nodes' holding state, and reset node first writes object 0x2047 to the flagged
 * drives.
 */
#include "kernel/drives/nmt_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel/canopen/tests/canopen_test_support.h"

namespace vantor::canopen {
namespace {

using kernel::StatusFlag;
using testing::LoggedFrame;

using testing::kOk;

// NMT frame: COB-ID 0, length 2, the command byte and the node id, with the other bytes zero.
LoggedFrame Nmt(std::uint8_t command, std::uint8_t node) {
  return LoggedFrame{0, 2, {command, node, 0, 0, 0, 0, 0, 0}};
}

// Nodes 5 (with axis 6), 7 and 9, all started, enabled and homed; boot
// times 100, 110 and 120 ms.
class NmtServices : public ::testing::Test {
 protected:
  // Every server, axis 6 included, defines 0x2047 subindex 0 as one byte holding 7, so a drive
  // that is not written keeps 7.
  NmtServices()
      : nodes({5, 7, 9}, {{6}}),
        servers{testing::SdoServer(5), testing::SdoServer(7), testing::SdoServer(9),
                testing::SdoServer(6)},
        host(nodes.table, bus),
        context{host, nodes.table} {
    // Only the three nodes get status rows; SetAll sets every flag in the latched and the current
    // row.
    for (std::size_t k = 0; k < 3; ++k) {
      for (kernel::NodeStatusRow* row : {&nodes[k].latched, &nodes[k].current}) {
        row->SetAll(true);
        row->startWord = 1;
      }
    }
    for (auto& server : servers) {
      server.Define(0x2047, 0, 1, 7);
      bus.Attach(server);
    }
  }

  testing::TestNodes nodes;
  std::vector<testing::SdoServer> servers;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
};

struct SelectionCase {
  std::string name;
  std::function<void(testing::TestNodes&, testing::FakeHost&)> arrange;
  std::vector<std::uint8_t> chosenIds;  // in node order
  bool axisToo;                         // node 5 chosen: its axis 6 follows
};

void PrintTo(const SelectionCase& value, std::ostream* out) { *out << value.name; }

class NmtSelection : public NmtServices, public ::testing::WithParamInterface<SelectionCase> {};

// The expected frames are the chosen ids in node order, plus axis 6 when node 5 is chosen. The
// sleep is the largest boot time among them: choosing {5, 7, 9} gives 120 after the nodes and 120
// again after the axes. With none chosen there are no frames and no sleep.
TEST_P(NmtSelection, ResetCommunicationGoesToTheNodesThatNeedItAndWaitsForTheirBoot) {
  const SelectionCase& c = GetParam();
  c.arrange(nodes, host);
  EXPECT_EQ(SendNmtCommand(context, false, 0x82), kOk);
  std::vector<LoggedFrame> expected;
  std::uint32_t longestBoot = 0;
  for (const std::uint8_t id : c.chosenIds) {
    expected.push_back(Nmt(0x82, id));
    longestBoot = std::max<std::uint32_t>(longestBoot, id == 5 ? 100 : id == 7 ? 110 : 120);
  }
  if (c.axisToo) expected.push_back(Nmt(0x82, 6));
  EXPECT_EQ(bus.frames, expected);
  if (c.chosenIds.empty()) {
    EXPECT_TRUE(host.sleeps.empty());
  } else {
    // After the nodes, and again after their axes.
    EXPECT_EQ(host.sleeps, (std::vector<std::uint32_t>{longestBoot, longestBoot}));
  }
  EXPECT_EQ(host.lockDepth, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, NmtSelection,
    ::testing::Values(
        SelectionCase{"NoneNeedsIt", [](testing::TestNodes&, testing::FakeHost&) {}, {}, false},
        SelectionCase{"NotStarted",
                      [](testing::TestNodes& n, testing::FakeHost&) {
                        // Node 7 is not started in its latched row alone, which is enough to
                        // choose it.
                        n[1].latched.Set(StatusFlag::Started, false);
                      },
                      {7},
                      false},
        SelectionCase{"NotEnabled",
                      [](testing::TestNodes& n, testing::FakeHost&) {
                        n[2].current.Set(StatusFlag::RunEnabled, false);
                      },
                      {9},
                      false},
        SelectionCase{"StartWordMissing",
                      [](testing::TestNodes& n, testing::FakeHost&) { n[1].current.startWord = 0; },
                      {7},
                      false},
        SelectionCase{"NodeWithAxesNotHomed",
                      [](testing::TestNodes& n, testing::FakeHost&) {
                        // Node 5 carries an axis, so losing Homed chooses it, and axis 6 follows.
                        n[0].current.Set(StatusFlag::Homed, false);
                      },
                      {5},
                      true},
        SelectionCase{"AxisFreeNodeNeedsNoHoming",
                      [](testing::TestNodes& n, testing::FakeHost&) {
                        // Node 9 has no axes, so a missing Homed flag does not choose it.
                        n[2].latched.Set(StatusFlag::Homed, false);
                      },
                      {},
                      false},
        SelectionCase{"RegulatorActive",
                      [](testing::TestNodes& n, testing::FakeHost&) { n[2].regulatorActive = 1; },
                      {9},
                      false},
        SelectionCase{"StopOnInputInitialised",
                      [](testing::TestNodes&, testing::FakeHost& h) { h.stopOnInput = true; },
                      {5, 7, 9},
                      true}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

// Only node 9 is chosen, but its frame goes through node 5's slot. Node 9 receives kOk as its
// result, node 5's earlier timeout is put back after the axis pass, and no other slot is left
// armed.
TEST_F(NmtServices, FramesGoThroughTheFirstNodesSlot) {
  nodes[2].latched.Set(StatusFlag::Started, false);
  nodes[0].request.lastResult = common::kKernelCanMessageTimeout;
  ASSERT_EQ(SendNmtCommand(context, false, 0x82), kOk);
  EXPECT_EQ(nodes[2].request.lastResult, kOk);
  // The first node's own last result is its own again after the axis pass.
  EXPECT_EQ(nodes[0].request.lastResult, common::kKernelCanMessageTimeout);
  EXPECT_EQ(nodes[1].request.stepFunction, nullptr);
  EXPECT_EQ(nodes[2].request.stepFunction, nullptr);
}

// Every node and axis 6 is chosen here, giving four frames and no sleep. Each node ends Started
// with startWord 1, with regulatorActive and adActive cleared, and the host's stopOnInput is
// cleared too.
TEST_F(NmtServices, StartSleepsNotAndMarksEveryNodeStarted) {
  nodes[1].latched.Set(StatusFlag::Started, false);
  nodes[1].current.startWord = 0;
  nodes[2].regulatorActive = 1;
  nodes[2].adActive = 1;
  host.stopOnInput = true;
  EXPECT_EQ(SendNmtCommand(context, false, 0x01), kOk);
  EXPECT_EQ(bus.frames.size(), 4u);
  EXPECT_TRUE(host.sleeps.empty());
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(nodes[k].latched.Has(StatusFlag::Started));
    EXPECT_EQ(nodes[k].current.startWord, 1u);
    EXPECT_EQ(nodes[k].regulatorActive, 0u);
    EXPECT_EQ(nodes[k].adActive, 0u);
  }
  EXPECT_FALSE(host.stopOnInput);
}

// Only node 7 needs the start, so the held send's timeout is recorded on node 7 and its Started
// flag stays unset.
TEST_F(NmtServices, FailedFrameIsTheChosenNodesFailure) {
  nodes[1].latched.Set(StatusFlag::Started, false);
  bus.holdSendOnce = true;
  EXPECT_EQ(SendNmtCommand(context, false, 0x01), common::kKernelOperationFailed);
  EXPECT_EQ(nodes[1].request.lastResult, common::kKernelCanMessageTimeout);
  EXPECT_FALSE(nodes[1].latched.Has(StatusFlag::Started));
}

// Nodes 5 and 7 carry has2047, so both get 0x2047: 0 for node 5 and its axis 6, which are not
// reset, and 1 for node 7, which is. Node 9 has no flag and keeps 7. The reset frame to 7 goes out
// last, and the sleeps use node 7's boot time of 110.
TEST_F(NmtServices, ResetNodeTellsFlaggedDrivesWhetherTheyAreReset) {
  nodes[0].has2047 = 1;
  nodes[1].has2047 = 1;
  nodes[1].latched.Set(StatusFlag::Started, false);  // only node 7 is reset
  EXPECT_EQ(SendNmtCommand(context, false, 0x81), kOk);
  EXPECT_EQ(servers[0].Value(0x2047, 0), 0u);  // node 5: not reset
  EXPECT_EQ(servers[3].Value(0x2047, 0), 0u);  // its axis 6
  EXPECT_EQ(servers[1].Value(0x2047, 0), 1u);  // node 7: reset
  EXPECT_EQ(servers[2].Value(0x2047, 0), 7u);  // node 9 carries no flag
  EXPECT_EQ(bus.frames.back(), Nmt(0x81, 7));
  EXPECT_EQ(host.sleeps, (std::vector<std::uint32_t>{110, 110}));
}

// When the 0x2047 write to node 7 fails, no NMT frame goes out on COB-ID 0 and nothing sleeps.
TEST_F(NmtServices, FailedMakerObjectWriteSendsNoReset) {
  nodes[1].has2047 = 1;
  nodes[1].latched.Set(StatusFlag::Started, false);
  servers[1].silent = true;
  EXPECT_EQ(SendNmtCommand(context, false, 0x81), common::kKernelOperationFailed);
  for (const LoggedFrame& frame : bus.frames) EXPECT_NE(frame.cobId, 0);
  EXPECT_TRUE(host.sleeps.empty());
}

}  // namespace
}  // namespace vantor::canopen
