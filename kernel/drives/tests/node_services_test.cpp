/*
 * Tests the SDO and raw-frame services on nodes 5 and 7, where node 5 carries axes 6 and 8 and
 * node 7 carries axis 9. Each server holds 0x2000 subindex 1 = 100 + its id. Node-level services
 * use each node's own request slot, while per-axis services point a node's slot at an axis's
 * COB-IDs and must restore 0x600/0x580 + node id on every way out. Two parameterised suites run
 * each service against a stopped cycle, a lock that cannot be taken and a cycle ending mid-wait,
 * and against success, an axis failure and a cycle end. They check that no slot stays armed and
 * that the lock depth returns to 0.
 */
#include "kernel/canopen/node_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel/canopen/tests/canopen_test_support.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/drive_services.h"
#include "kernel/drives/nmt_services.h"

namespace vantor::canopen {
namespace {

using kernel::StatusFlag;
using testing::LoggedFrame;

using testing::kFailed;
using testing::kOk;
// The result every service gives when the cycle is stopped, ends during a wait, or its lock cannot
// be taken.
constexpr common::StatusCode kCycleGone = kernel::kCycleNotRunning;

// Nodes 5 and 7; node 5 carries the axes 6 and 8, node 7 the axis 9. Every
// drive answers SDO.
class NodeServices : public ::testing::Test {
 protected:
  // Each server holds 100 + its id at 0x2000 subindex 1, so node 7 reads 107, and 0x2047 starts at
  // 0.
  NodeServices()
      : nodes({5, 7}, {{6, 8}, {9}}),
        servers{testing::SdoServer(5), testing::SdoServer(7), testing::SdoServer(6),
                testing::SdoServer(8), testing::SdoServer(9)},
        host(nodes.table, bus),
        context{host, nodes.table} {
    for (auto& server : servers) {
      server.Define(0x2000, 1, 4, 100u + server.nodeId());
      server.Define(0x2047, 0, 1, 0);
      bus.Attach(server);
    }
  }

  // Finds a server by id; an id with no server falls back to the first, drive 5.
  testing::SdoServer& Server(std::uint8_t id) {
    for (auto& server : servers) {
      if (server.nodeId() == id) return server;
    }
    return servers[0];
  }

  // Request COB-ID 0x600 + id and answer COB-ID 0x580 + id are the nodes' own addressing; the
  // per-axis services must leave these in place.
  void ExpectNodeAddressing() {
    EXPECT_EQ(nodes[0].sdoRequestCobId, 0x605);
    EXPECT_EQ(nodes[0].sdoResponseCobId, 0x585);
    EXPECT_EQ(nodes[1].sdoRequestCobId, 0x607);
    EXPECT_EQ(nodes[1].sdoResponseCobId, 0x587);
  }

  testing::TestNodes nodes;
  std::vector<testing::SdoServer> servers;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
};

// Table index 1 is drive 7, so the upload reads 107. 0x3000 is not defined on drive 5, so that
// download fails and node 0 keeps kKernelCanMessageInvalid. Index 8 lies past the two-node table
// and fails. The host never waited while the lock was held.
TEST_F(NodeServices, SingleNodeUploadAndDownload) {
  std::uint32_t value = 0;
  EXPECT_EQ(SdoUploadFromNode(context, 1, 0x2000, 1, 4, value), kOk);
  EXPECT_EQ(value, 107u);
  EXPECT_EQ(SdoDownloadToNode(context, 0, 0x2000, 1, 4, 0x12345678), kOk);
  EXPECT_EQ(Server(5).Value(0x2000, 1), 0x12345678u);
  EXPECT_EQ(SdoDownloadToNode(context, 0, 0x3000, 0, 2, 1), kFailed);
  EXPECT_EQ(nodes[0].request.lastResult, common::kKernelCanMessageInvalid);
  EXPECT_EQ(SdoUploadFromNode(context, 8, 0x2000, 1, 4, value), kFailed);
  EXPECT_EQ(host.lockDepth, 0);
  EXPECT_FALSE(host.waitedWhileLocked);
}

// A node built from a NodeSetup alone, sending through record 14 and taking its answer from record
// 15. One upload of 0x1000 returns the server's value, with a single frame logged.
TEST(NodeServicesOnReceiveObject, AnswerInRecord15IsTakenWithItsOwnResult) {
  testing::TestSignal signal;
  NodeSetup setup;
  setup.nodeId = 3;
  setup.sendRecord = 14;
  setup.answerRecord = 15;
  setup.answerTimeoutMicroseconds = 5000.0;
  setup.completionEvent = &signal;
  NodeObject node(setup);
  NodeTable table;
  table.nodes[0] = &node;
  table.nodeCount = 1;
  testing::SdoServer server(3);
  server.Define(0x1000, 0, 4, 0x00020192);
  testing::FakeBus bus;
  bus.Attach(server);
  testing::FakeHost host(table, bus);
  ServiceContext context{host, table};
  std::uint32_t value = 0;
  EXPECT_EQ(SdoUploadFromNode(context, 0, 0x1000, 0, 4, value), kOk);
  EXPECT_EQ(value, 0x00020192u);
  EXPECT_EQ(bus.frames.size(), 1u);
}

// The frame goes out with its 3 data bytes and zero padding. Length 9 is more than a CAN frame's 8
// bytes, and length 4 is more than the 3 bytes given, so both fail. A held send fails with the
// timeout stored on node 1.
TEST_F(NodeServices, RawFrameGoesOutAsGiven) {
  const std::array<std::uint8_t, 3> data = {1, 2, 3};
  EXPECT_EQ(SendRawFrame(context, 1, 0x307, 3, data), kOk);
  ASSERT_EQ(bus.frames.size(), 1u);
  EXPECT_EQ(bus.frames[0], (LoggedFrame{0x307, 3, {1, 2, 3, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(SendRawFrame(context, 1, 0x307, 9, data), kFailed);
  EXPECT_EQ(SendRawFrame(context, 1, 0x307, 4, data), kFailed);
  bus.holdSendOnce = true;
  EXPECT_EQ(SendRawFrame(context, 1, 0x307, 3, data), kFailed);
  EXPECT_EQ(nodes[1].request.lastResult, common::kKernelCanMessageTimeout);
}

// Mask 0b11 asks both nodes. Node 5 puts 105 into record 0, while node 7 lacks 0x2001, so the call
// fails, record 1's value becomes 1 and node 7's lastResult is kKernelCanMessageInvalid.
TEST_F(NodeServices, MaskedUploadMarksMissingObjects) {
  Server(7).silent = false;
  SdoRecords records{};
  records[0] = MakeSdoRecord(0x2000, 1, 4, 0xDEAD);
  records[1] = MakeSdoRecord(0x2001, 0, 4, 0xDEAD);
  EXPECT_EQ(SdoUploadFromNodes(context, 0b11, records), kFailed);
  EXPECT_EQ(records[0].Get(sdo_request::kValue), 105u);
  EXPECT_EQ(records[1].Get(sdo_request::kValue), 1u);
  EXPECT_EQ(nodes[0].request.lastResult, kOk);
  EXPECT_EQ(nodes[1].request.lastResult, common::kKernelCanMessageInvalid);
}

// Mask 0 selects no node, so both directions succeed with no wait and no frame.
TEST_F(NodeServices, EmptyMaskArmsAndWaitsForNothing) {
  SdoRecords records{};
  EXPECT_EQ(SdoUploadFromNodes(context, 0, records), kOk);
  EXPECT_EQ(SdoDownloadToNodes(context, true, 0, records), kOk);
  EXPECT_EQ(host.waits, 0);
  EXPECT_TRUE(bus.frames.empty());
}

// ---- The cycle ending ---------------------------------------------------------------------

struct CycleEnd {
  std::string name;
  std::function<common::StatusCode(ServiceContext&)> service;
};

void PrintTo(const CycleEnd& value, std::ostream* out) { *out << value.name; }

class CycleEnded : public NodeServices, public ::testing::WithParamInterface<CycleEnd> {};

// With the cycle already stopped, each service returns kCycleGone before it arms a slot, sends a
// frame or waits.
TEST_P(CycleEnded, BeforeArmingNothingIsArmedOrAwaited) {
  host.cycleRunning = false;
  EXPECT_EQ(GetParam().service(context), kCycleGone);
  EXPECT_EQ(host.waits, 0);
  EXPECT_EQ(nodes[0].request.stepFunction, nullptr);
  EXPECT_EQ(nodes[1].request.stepFunction, nullptr);
  EXPECT_TRUE(bus.frames.empty());
}

// A kernel data lock that cannot be taken ends the service as a gone cycle
// would: no slot armed, nothing awaited, and no release of a lock not held.
TEST_P(CycleEnded, ALockNotTakenArmsNothingAndReleasesNothing) {
  host.lockFails = true;
  EXPECT_EQ(GetParam().service(context), kCycleGone);
  EXPECT_EQ(host.lockDepth, 0);
  EXPECT_EQ(host.waits, 0);
  EXPECT_EQ(nodes[0].request.stepFunction, nullptr);
  EXPECT_EQ(nodes[1].request.stepFunction, nullptr);
  EXPECT_TRUE(bus.frames.empty());
}

// endCycleAfter 1 ends the cycle during the first wait. Whether or not the stop path completes the
// request, the service returns after exactly one wait, disarms both slots, restores the node
// COB-IDs and releases the lock.
TEST_P(CycleEnded, MidWaitTheWaiterReturnsAtOnceAndNoSlotStaysArmed) {
  for (const bool stopPathCompletes : {true, false}) {
    SCOPED_TRACE(stopPathCompletes);
    host.cycleRunning = true;
    host.endCycleAfter = 1;
    host.completeOnStop = stopPathCompletes;
    const int waitsBefore = host.waits;
    EXPECT_EQ(GetParam().service(context), kCycleGone);
    EXPECT_EQ(host.waits, waitsBefore + 1);
    EXPECT_EQ(nodes[0].request.stepFunction, nullptr);
    EXPECT_EQ(nodes[1].request.stepFunction, nullptr);
    ExpectNodeAddressing();
    EXPECT_EQ(host.lockDepth, 0);
  }
}

// Covers each service that arms a slot, both node-level and per-axis, so every one is checked in
// the three cycle-end cases.
INSTANTIATE_TEST_SUITE_P(
    Services, CycleEnded,
    ::testing::Values(
        CycleEnd{"Upload",
                 [](ServiceContext& c) {
                   std::uint32_t v = 0;
                   return SdoUploadFromNode(c, 0, 0x2000, 1, 4, v);
                 }},
        CycleEnd{"RawFrame",
                 [](ServiceContext& c) {
                   const std::array<std::uint8_t, 1> d{1};
                   return SendRawFrame(c, 0, 0x205, 1, d);
                 }},
        CycleEnd{"EnableAllDrives", [](ServiceContext& c) { return EnableAllDrives(c, true); }},
        CycleEnd{"DisableAllDrives", [](ServiceContext& c) { return DisableAllDrives(c); }},
        CycleEnd{"ClearDriveOption", [](ServiceContext& c) { return ClearDriveOption(c, 0b11); }},
        CycleEnd{"DownloadToAxes",
                 [](ServiceContext& c) {
                   SdoRecords r{};
                   r.fill(MakeSdoRecord(0x2000, 1, 4, 1));
                   return SdoDownloadToAxes(c, false, false, 0b11, r);
                 }},
        CycleEnd{"UploadFromNodeAxes",
                 [](ServiceContext& c) {
                   bool supported = false;
                   return SdoUploadFromNodeAxes(c, 0, 0x2000, 1, 4, supported);
                 }}),
    [](const ::testing::TestParamInfo<CycleEnd>& info) { return info.param.name; });

// ---- Per-axis services keep the nodes' addressing ------------------------------------------

struct AxisService {
  std::string name;
  std::function<common::StatusCode(ServiceContext&)> service;
};

void PrintTo(const AxisService& value, std::ostream* out) { *out << value.name; }

class AxisAddressing : public NodeServices, public ::testing::WithParamInterface<AxisService> {};

// One fixture runs the service three times: with every drive answering, with drive 8 silent, and
// with the cycle ending at the third wait without completion. The node addressing must be back
// after each run.
TEST_P(AxisAddressing, RestoredOnSuccessFailureAndCycleEnd) {
  // Success: every drive answers.
  GetParam().service(context);
  ExpectNodeAddressing();
  // Failure: the second axis of node 5 stays silent.
  Server(8).silent = true;
  EXPECT_NE(GetParam().service(context), kOk);
  ExpectNodeAddressing();
  // The cycle ends while an axis is served.
  Server(8).silent = false;
  host.endCycleAfter = 3;
  host.completeOnStop = false;
  GetParam().service(context);
  ExpectNodeAddressing();
  EXPECT_EQ(host.lockDepth, 0);
  EXPECT_FALSE(host.waitedWhileLocked);
}

INSTANTIATE_TEST_SUITE_P(
    Services, AxisAddressing,
    ::testing::Values(AxisService{"DownloadToAxes",
                                  [](ServiceContext& c) {
                                    SdoRecords r{};
                                    r.fill(MakeSdoRecord(0x2000, 1, 4, 1));
                                    return SdoDownloadToAxes(c, true, true, 0b11, r);
                                  }},
                      AxisService{"UploadFromNodeAxes",
                                  [](ServiceContext& c) {
                                    bool supported = false;
                                    return SdoUploadFromNodeAxes(c, 0, 0x2000, 1, 4, supported);
                                  }},
                      AxisService{"CheckObjectOnNodeAxes",
                                  [](ServiceContext& c) {
                                    bool exists = false;
                                    bool agree = false;
                                    return CheckObjectOnNodeAxes(c, 0, 0x2000, 1, 4, exists, agree);
                                  }},
                      AxisService{"DownloadToNodeAxes",
                                  [](ServiceContext& c) {
                                    return SdoDownloadToNodeAxes(c, true, 0, 0x2000, 1, 4, 3);
                                  }},
                      AxisService{"EnableDrivesOnAxes",
                                  [](ServiceContext& c) { return EnableDrivesOnAxes(c); }},
                      AxisService{"WriteMakerObject2047",
                                  [](ServiceContext& c) {
                                    // Both nodes are flagged, so the 0x2047 write has drives to
                                    // reach under mask 0b01.
                                    c.nodes.nodes[0]->has2047 = 1;
                                    c.nodes.nodes[1]->has2047 = 1;
                                    return WriteMakerObject2047(c, 0b01);
                                  }}),
    [](const ::testing::TestParamInfo<AxisService>& info) { return info.param.name; });

// Record 0 serves node 5's axes 6 and 8, and record 1 serves node 7's axis 9; node 5 itself keeps
// 105. There are two waits: the pass for axis index 0 (6 and 9) and the pass for index 1 (8).
TEST_F(NodeServices, AxisPassesServeOnlyTheNodesThatHaveTheAxis) {
  SdoRecords records{};
  records[0] = MakeSdoRecord(0x2000, 1, 4, 50);
  records[1] = MakeSdoRecord(0x2000, 1, 4, 70);
  EXPECT_EQ(SdoDownloadToAxes(context, false, false, 0b11, records), kOk);
  EXPECT_EQ(Server(6).Value(0x2000, 1), 50u);
  EXPECT_EQ(Server(8).Value(0x2000, 1), 50u);
  EXPECT_EQ(Server(9).Value(0x2000, 1), 70u);
  EXPECT_EQ(Server(5).Value(0x2000, 1), 105u);  // node level not asked for
  EXPECT_EQ(host.waits, 2);                     // one pass per axis index
}

// 0x2100 is on drives 5, 6 and 8 only. Node 7's axis lacks it, so supported is false. For node 5,
// the object exists and node and axes agree. For node 7 it is missing everywhere, so exists is
// false but agree is true. Once axis 9 alone defines it, exists is true, agree is false, and axis
// 9's result becomes kKernelNodeParameterInvalid.
TEST_F(NodeServices, ProbingAnAxisWithoutTheObject) {
  Server(8).Define(0x2100, 0, 1, 1);
  Server(5).Define(0x2100, 0, 1, 1);
  Server(6).Define(0x2100, 0, 1, 1);
  bool supported = true;
  EXPECT_EQ(SdoUploadFromNodeAxes(context, 1, 0x2100, 0, 1, supported), kOk);
  EXPECT_FALSE(supported);
  bool exists = false;
  bool agree = true;
  EXPECT_EQ(CheckObjectOnNodeAxes(context, 0, 0x2100, 0, 1, exists, agree), kOk);
  EXPECT_TRUE(exists);
  EXPECT_TRUE(agree);
  EXPECT_EQ(CheckObjectOnNodeAxes(context, 1, 0x2100, 0, 1, exists, agree), kOk);
  EXPECT_FALSE(exists);
  EXPECT_TRUE(agree);
  Server(9).Define(0x2100, 0, 1, 1);
  EXPECT_EQ(CheckObjectOnNodeAxes(context, 1, 0x2100, 0, 1, exists, agree), kOk);
  EXPECT_TRUE(exists);
  EXPECT_FALSE(agree);
  EXPECT_EQ(nodes[1].axes[0].axisResult, common::kKernelNodeParameterInvalid);
}

// A node with no axes gets no per-axis frame, yet the call still succeeds.
TEST_F(NodeServices, NodeWithoutAxesTakesNoPerAxisDownload) {
  testing::TestNodes plain({5});
  testing::FakeHost plainHost(plain.table, bus);
  ServiceContext plainContext{plainHost, plain.table};
  EXPECT_EQ(SdoDownloadToNodeAxes(plainContext, true, 0, 0x2000, 1, 4, 9), kOk);
  EXPECT_TRUE(bus.frames.empty());
}

// Two successes stay kOk. Any other result combined with kOk becomes the generic kFailed rather
// than itself, and kCycleGone outranks the other side in either position.
TEST(ResultHelpers, CombineResults) {
  EXPECT_EQ(CombineResults(kOk, kOk), kOk);
  EXPECT_EQ(CombineResults(kOk, common::kKernelCanMessageTimeout), kFailed);
  EXPECT_EQ(CombineResults(kFailed, kCycleGone), kCycleGone);
  EXPECT_EQ(CombineResults(kCycleGone, kOk), kCycleGone);
}

}  // namespace
}  // namespace vantor::canopen
