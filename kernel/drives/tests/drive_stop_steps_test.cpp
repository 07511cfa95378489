/*
 * Tests the stop-related node steps: the quick stop, enable operation, their multi-axis forms, the
 * retries made on a silent drive, and FinishStopStep, which stores a step's result and clears a
 * status flag according to it. Bench builds node 5 with every flag set in both rows and attaches
 * its drive only on request, so a failure shows as a cleared flag. The multi-axis tests give node
 * 5 one axis, whose drive 6 uses 0x606/0x586. They check each drive's controlwords and that the
 * node's own SDO COB-IDs are restored afterwards.
 */
#include "kernel/drives/drive_stop_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/canopen/node_services.h"
#include "kernel/canopen/tests/canopen_test_support.h"

namespace vantor::canopen {
namespace {

using kernel::StatusFlag;
using Words = std::vector<std::uint16_t>;

using testing::kOk;
// Node 5's SDO request COB-ID, 0x600 + 5. Frames sent to it count as requests.
constexpr std::uint16_t kSdoRequestToNode5 = 0x605;

// One node, with or without its drive on the bus.
struct Bench {
  Bench(std::uint16_t startState, bool driveAnswers)
      : nodes({5}), drive(5, startState), host(nodes.table, bus), context{host, nodes.table} {
    // With driveAnswers false no server is attached, so every request to node 5 goes unanswered.
    if (driveAnswers) bus.Attach(drive.server());
    // Setting every flag in both rows makes any flag that a step clears visible.
    nodes[0].latched.SetAll(true);
    nodes[0].current.SetAll(true);
  }

  common::StatusCode Run(NodeStepFunction step) {
    // As on the other benches, RunOnNodes must succeed, while the node's own result carries any
    // failure.
    EXPECT_EQ(RunOnNodes(context, nodes.table.AllNodes(), step, [](NodeObject&, auto) {}), kOk);
    EXPECT_EQ(nodes[0].request.stepFunction, nullptr);
    return nodes[0].request.requestResult;
  }

  int SdoRequests() const {
    int count = 0;
    // Counts only frames addressed to node 5's request COB-ID. Responses and frames for other IDs
    // are skipped.
    for (const auto& frame : bus.frames) count += frame.cobId == kSdoRequestToNode5 ? 1 : 0;
    return count;
  }

  testing::TestNodes nodes;
  testing::Ds402Drive drive;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
};

// The quick stop writes 0x02 only from 0x27. Every other state succeeds with no write, and each
// case keeps both RequestsSent and AnswersReceived.
TEST(QuickStopStep, StopsOnlyARunningDrive) {
  const struct {
    std::uint16_t startState;
    Words controlwords;
  } cases[] = {
      {0x27, {0x02}},  // operation enabled: quick stop
      {0x23, {}},      // switched on: nothing to stop
      {0x60, {}},      // switch-on disabled
      {0x0F, {}},      // fault reaction
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start 0x" << std::hex << c.startState);
    Bench bench(c.startState, true);
    EXPECT_EQ(bench.Run(QuickStopStep), kOk);
    EXPECT_EQ(bench.drive.controlwords(), c.controlwords);
    EXPECT_TRUE(bench.nodes[0].latched.Has(StatusFlag::RequestsSent));
    EXPECT_TRUE(bench.nodes[0].latched.Has(StatusFlag::AnswersReceived));
  }
}

TEST(EnableOperationStep, WritesEnableOperation) {
  Bench bench(0x23, true);
  EXPECT_EQ(bench.Run(EnableOperationStep), kOk);
  EXPECT_EQ(bench.drive.controlwords(), Words{0x0F});
  EXPECT_EQ(bench.drive.state(), 0x27);
}

// A node with a further axis: its own drive (5) and the axis's drive (6),
// which may be silent.
TEST(MultiAxisEnableOperationStep, EnablesEachAxisDriveAndKeepsTheNodesAddressing) {
  for (const bool axisAnswers : {true, false}) {
    SCOPED_TRACE(axisAnswers ? "axis drive answers" : "axis drive silent");
    Bench bench(0x23, true);
    testing::Ds402Drive axisDrive(6, 0x23);
    if (axisAnswers) bench.bus.Attach(axisDrive.server());
    NodeObject& node = bench.nodes[0];
    // One axis with COB-IDs 0x606/0x586 makes the step address drive 6 as well as drive 5.
    node.axisCount = 1;
    node.axes[0].sdoRequestCobId = 0x606;
    node.axes[0].sdoResponseCobId = 0x586;
    // The node's own COB-IDs are saved, so the checks below can see they were restored after the
    // axis was addressed.
    const std::uint16_t ownRequest = node.sdoRequestCobId;
    const std::uint16_t ownResponse = node.sdoResponseCobId;
    const common::StatusCode result = bench.Run(MultiAxisEnableOperationStep);
    // The step succeeds only when the axis drive answers. Drive 5 gets 0x0F either way.
    EXPECT_EQ(result == kOk, axisAnswers);
    EXPECT_EQ(bench.drive.controlwords(), Words{0x0F});
    EXPECT_EQ(axisDrive.controlwords(), axisAnswers ? Words{0x0F} : Words{});
    EXPECT_EQ(node.sdoRequestCobId, ownRequest);
    EXPECT_EQ(node.sdoResponseCobId, ownResponse);
  }
}

// A node with a further axis (a gantry's second drive, 6, which takes the
// node's frames): each running drive is quick-stopped, also when the other
// is silent, and the step ends with the failure; the node's addressing is
// its own again afterwards.
TEST(MultiAxisQuickStopStep, StopsEachRunningDriveAndKeepsTheNodesAddressing) {
  const struct {
    const char* name;
    bool nodeAnswers;
    std::uint16_t axisState;  // 0: the axis drive is silent
    Words axisControlwords;
  } cases[] = {
      {"both run", true, 0x27, {0x02}},
      {"axis drive switched on only", true, 0x23, {}},
      {"axis drive silent", true, 0, {}},
      {"node's drive silent", false, 0x27, {0x02}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(0x27, c.nodeAnswers);
    testing::Ds402Drive axisDrive(6, c.axisState);
    // An axis state of 0 leaves drive 6 off the bus.
    if (c.axisState != 0) bench.bus.Attach(axisDrive.server());
    NodeObject& node = bench.nodes[0];
    node.axisCount = 1;
    node.axes[0].sdoRequestCobId = 0x606;
    node.axes[0].sdoResponseCobId = 0x586;
    const std::uint16_t ownRequest = node.sdoRequestCobId;
    const std::uint16_t ownResponse = node.sdoResponseCobId;
    const common::StatusCode result = bench.Run(MultiAxisQuickStopStep);
    // Success needs both drives to answer. When node 5's drive is silent, the axis drive is still
    // stopped with 0x02.
    EXPECT_EQ(result == kOk, c.nodeAnswers && c.axisState != 0);
    EXPECT_EQ(bench.drive.controlwords(), c.nodeAnswers ? Words{0x02} : Words{});
    EXPECT_EQ(axisDrive.controlwords(), c.axisControlwords);
    EXPECT_EQ(node.sdoRequestCobId, ownRequest);
    EXPECT_EQ(node.sdoResponseCobId, ownResponse);
  }
}

TEST(DriveStopSteps, SilentDriveIsAskedThreeTimesAndMarked) {
  // Both steps are tried on a drive that starts in 0x27 but has no server attached.
  for (const NodeStepFunction step : {QuickStopStep, EnableOperationStep}) {
    Bench bench(0x27, false);
    const common::StatusCode result = bench.Run(step);
    EXPECT_NE(result, kOk);
    // Exactly three SDO requests reach node 5 before the step gives up.
    EXPECT_EQ(bench.SdoRequests(), 3);
    // The failure is in the node's rows: its frames went out unanswered.
    const StatusFlag marked = result == common::kKernelCanMessageInvalid
                                  ? StatusFlag::AnswersReceived
                                  : StatusFlag::RequestsSent;
    // The cleared flag follows the result as in FinishStopStep: AnswersReceived for
    // kKernelCanMessageInvalid, RequestsSent for the other failures.
    EXPECT_FALSE(bench.nodes[0].latched.Has(marked));
    EXPECT_FALSE(bench.nodes[0].current.Has(marked));
  }
}

TEST(FinishStopStep, MarksTheRowByTheResult) {
  const struct {
    common::StatusCode result;
    bool ok;
    // cleared names the flag that must be cleared: "C" for AnswersReceived, "B" for RequestsSent,
    // empty for none.
    const char* cleared;
  } cases[] = {
      {kOk, true, ""},
      {common::kKernelCanMessageInvalid, false, "C"},
      {common::kKernelQuickStopActive, false, "B"},
  };
  for (const auto& c : cases) {
    testing::TestNodes nodes({5});
    NodeObject& node = nodes[0];
    node.latched.SetAll(true);
    node.current.SetAll(true);
    // FinishStopStep returns true only for kOk among these cases, and stores the given result in
    // the node's request.
    EXPECT_EQ(FinishStopStep(node, c.result), c.ok);
    EXPECT_EQ(node.request.requestResult, c.result);
    // The names are compared as std::string, because comparing the C string pointers would not
    // compare their contents.
    const bool cClear = std::string(c.cleared) == "C";
    const bool bClear = std::string(c.cleared) == "B";
    EXPECT_EQ(node.latched.Has(StatusFlag::AnswersReceived), !cClear);
    EXPECT_EQ(node.current.Has(StatusFlag::AnswersReceived), !cClear);
    EXPECT_EQ(node.latched.Has(StatusFlag::RequestsSent), !bClear);
    EXPECT_EQ(node.current.Has(StatusFlag::RequestsSent), !bClear);
  }
}

}  // namespace
}  // namespace vantor::canopen
