/*
 * Tests of HomeAxes over a node mask, with every drive an SdoServer on a fake bus that accepts all
 * writes and answers remote requests on 0x180 plus its id with its current statusword. The bench
 * counts these polls and can set the shared HomingBreakFlag at a chosen poll or change statuswords
 * from onPoll, which lets the tests steer plain runs, gantry pairs by statusword polls or by PDO
 * phases, preparation failures, breaks and a stopped cycle. Checks read the written objects back
 * from the drives and the frames logged on the bus.
 */
#include "kernel/homing/home_axes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kernel/canopen/tests/canopen_test_support.h"
#include "kernel/homing/gantry_homing_runs.h"

namespace vantor::canopen {
namespace {

using common::StatusCode;
using kernel::StatusFlag;
using testing::LoggedFrame;

using testing::kFailed;
using testing::kOk;

// Break signal the test sets by hand; Reset clears it, which the tests use to see that a request's
// end resets the break.
class HomingBreakFlag final : public HomingBreakSignal {
 public:
  bool IsSet() noexcept override { return set; }
  void Reset() noexcept override { set = false; }
  bool set = false;
};

// A drive that takes every write and reports `statusword` on its first
// transmit PDO and on 0x6041.
struct Drive {
  explicit Drive(std::uint8_t id) : server(id) {
    // Any write is taken, so objects the test never defined can be read back after homing.
    server.acceptUnknownDownloads = true;
    // The drive's own homing method is 3.
    server.Define(0x6098, 0, 1, 3);
    server.Define(0x6041, 0, 2, 0);
    // Reads of 0x6041 get the live statusword; other objects answer nullopt here.
    server.onUpload = [this](std::uint16_t index, std::uint8_t) -> std::optional<std::uint32_t> {
      if (index == 0x6041) return statusword;
      return std::nullopt;
    };
  }
  std::uint32_t Value(std::uint16_t index, std::uint8_t subindex = 0) const {
    // 0xDEADBEEF is returned when the drive holds nothing for the object.
    return server.Value(index, subindex).value_or(0xDEADBEEF);
  }
  testing::SdoServer server;
  // The tests treat 0x1027 as a drive that has found its reference: the break test switches 0x0027
  // drives to it so they would finish.
  std::uint16_t statusword = 0x1027;
};

// Nodes `ids` (with the axes of `axisIds`) whose drives all home at once.
struct HomeAxesBench {
  HomeAxesBench(std::vector<std::uint8_t> ids, std::vector<std::vector<std::uint32_t>> axisIds = {})
      : nodes(ids, axisIds), host(nodes.table, bus), context{host, nodes.table} {
    // Node drives come first, then the axis drives in table order; all share the one bus.
    for (std::uint8_t id : ids) drives.push_back(std::make_unique<Drive>(id));
    for (const auto& axes : axisIds) {
      for (std::uint32_t id : axes) drives.push_back(std::make_unique<Drive>(id));
    }
    for (auto& drive : drives) bus.Attach(drive->server);
    bus.onRemoteRequest = [this](std::uint16_t cobId) -> std::optional<LoggedFrame> {
      for (auto& drive : drives) {
        // Each remote request on 0x180 plus a node id is a poll of that drive; a silent drive
        // leaves it unanswered.
        if (cobId != 0x180 + drive->server.nodeId()) continue;
        if (drive->server.silent) return std::nullopt;
        ++polls;
        // breakAtPoll counts answered polls from 1; 0 never sets the break.
        if (breakAtPoll != 0 && polls == breakAtPoll) breakFlag.set = true;
        if (onPoll) onPoll();
        const std::uint16_t word = drive->statusword;
        // The statusword goes low byte first into data bytes 4 and 5 of a seven-byte frame.
        return LoggedFrame{cobId,
                           7,
                           {0, 0, 0, 0, static_cast<std::uint8_t>(word),
                            static_cast<std::uint8_t>(word >> 8), 0, 0}};
      }
      return std::nullopt;
    };
    // Host and run share the one flag, so a break set on a poll reaches the homing run.
    host.homing.breakSignal = &breakFlag;
    run.breakSignal = &breakFlag;
  }
  Drive& drive(std::uint8_t id) {
    for (auto& d : drives) {
      if (d->server.nodeId() == id) return *d;
    }
    return *drives.front();
  }
  StatusCode Home(NodeMask mask) { return HomeAxes(context, mask, run); }
  bool Homed(std::size_t k) {
    // Homed only when the flag is set in both the latched and the current row.
    return nodes[k].latched.Has(StatusFlag::Homed) && nodes[k].current.Has(StatusFlag::Homed);
  }
  // The frames sent on an identifier, data bytes only.
  std::vector<std::vector<std::uint8_t>> FramesOn(std::uint16_t cobId) const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const LoggedFrame& f : bus.frames) {
      // Only the frame's first length bytes are kept.
      if (f.cobId == cobId) out.emplace_back(f.data.begin(), f.data.begin() + f.length);
    }
    return out;
  }

  testing::TestNodes nodes;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
  std::vector<std::unique_ptr<Drive>> drives;
  HomingBreakFlag breakFlag;
  HomingRun run;
  int breakAtPoll = 0;
  int polls = 0;
  std::function<void()> onPoll;  // after each answered poll
};

TEST(HomeAxes, PlainAxesHomeSideBySide) {
  HomeAxesBench one({5});
  // One node's cycle count is the baseline for the three-node run below.
  ASSERT_EQ(one.Home(0b1), kOk);
  HomeAxesBench three({5, 6, 7});
  for (std::size_t k = 0; k < 3; ++k) three.nodes[k].position = 50.0;
  // Bits beyond the table select nothing.
  ASSERT_EQ(three.Home(0xFF), kOk);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(three.Homed(k));
    EXPECT_EQ(three.nodes[k].position, 0.0);
    EXPECT_EQ(three.nodes[k].request.lastResult, kOk);
    // 0x1800 sub 2 is back at 1, so the transmit PDO was restored.
    EXPECT_EQ(three.drive(static_cast<std::uint8_t>(5 + k)).Value(0x1800, 2), 1u);
  }
  // Only the transmit PDO's preparation and restore go one node after the
  // other.
  EXPECT_LT(three.host.cycles, 2 * one.host.cycles);
}

TEST(HomeAxes, BreakInThePlainRunSkipsTheGantries) {
  // Two plain nodes 5 and 6 and a pair, node 9 with axis drive 10.
  HomeAxesBench bench({5, 6, 9}, {{}, {}, {10}});
  bench.breakAtPoll = 3;  // in the run of one plain node
  // Statusword 0x0027 never reports a reference, so only the break, set on the third poll, ends
  // the plain run.
  bench.drive(5).statusword = 0x0027;
  bench.drive(6).statusword = 0x0027;
  EXPECT_EQ(bench.Home(0b111), kFailed);
  int broken = 0;
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(bench.Homed(k));
    EXPECT_NE(bench.nodes[k].request.lastResult, kOk);
    // At least one of the two carries kKernelHomingBroken; the other may end with another failure.
    broken += bench.nodes[k].request.lastResult == common::kKernelHomingBroken;
    EXPECT_EQ(bench.drive(static_cast<std::uint8_t>(5 + k)).Value(0x1800, 2), 1u)
        << "the transmit PDO comes back whatever happened";
  }
  EXPECT_GE(broken, 1);
  EXPECT_FALSE(bench.breakFlag.set);
  // No frame on 0x609, node 9's SDO request identifier, so the pair was never started.
  EXPECT_TRUE(bench.FramesOn(0x609).empty()) << "the gantry pair was never started";
}

// Node 5's start is refused; a break asked while it is halted, just before
// its sequence ends, still ends the two nodes that home on with the break.
TEST(HomeAxes, ABreakOutlivesAFailingNodeUntilTheRequestEnds) {
  HomeAxesBench bench({5, 6, 7});
  for (std::uint8_t id : {5, 6, 7}) bench.drive(id).statusword = 0x0027;
  testing::SdoServer& failing = bench.drive(5).server;
  // Node 5 refuses writing 0x1F to 0x6040, so its start fails.
  failing.refuseDownload = [](std::uint16_t index, std::uint8_t, std::uint32_t value) {
    return index == 0x6040 && value == 0x1F;
  };
  // Writing 0x10F to 0x6040 on node 5, the halt of the failing node, sets the break.
  failing.onDownload = [&](std::uint16_t index, std::uint8_t, std::uint32_t value) {
    if (index == 0x6040 && value == 0x10F) bench.breakFlag.set = true;
  };
  // Without the break the other two would find their reference.
  bench.onPoll = [&] {
    // From the 60th poll on, the other two would report their reference, so only the break stops
    // them.
    if (bench.polls < 60) return;
    bench.drive(6).statusword = 0x1027;
    bench.drive(7).statusword = 0x1027;
  };
  EXPECT_EQ(bench.Home(0b111), kFailed);
  EXPECT_NE(bench.nodes[0].request.lastResult, kOk);
  EXPECT_NE(bench.nodes[0].request.lastResult, common::kKernelHomingBroken)
      << "the failing node keeps its own cause";
  for (std::size_t k = 1; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(bench.nodes[k].request.lastResult, common::kKernelHomingBroken);
    EXPECT_FALSE(bench.Homed(k));
  }
  EXPECT_FALSE(bench.breakFlag.set) << "the request's end resets the break";
}

// A break left from before the request does not end it.
TEST(HomeAxes, ABreakFromBeforeTheRequestIsForgotten) {
  HomeAxesBench bench({5});
  // A break set before the call is reset, and the homing succeeds.
  bench.breakFlag.set = true;
  EXPECT_EQ(bench.Home(0b1), kOk);
  EXPECT_TRUE(bench.Homed(0));
}

TEST(HomeAxes, FailedPreparationRunsNoHomingButRestoresEveryNode) {
  HomeAxesBench bench({5, 6});
  // Node 6 refuses the value 253 on 0x1800, failing the transmit PDO preparation.
  bench.drive(6).server.refuseDownload = [](std::uint16_t index, std::uint8_t, std::uint32_t v) {
    return index == 0x1800 && v == 253;
  };
  EXPECT_EQ(bench.Home(0b11), kFailed);
  // Node 5 keeps kOk and its transmit PDO setting is restored, yet it is not homed because no node
  // started.
  EXPECT_EQ(bench.nodes[0].request.lastResult, kOk);
  EXPECT_EQ(bench.nodes[1].request.lastResult, common::kKernelCanMessageInvalid);
  EXPECT_EQ(bench.bus.remoteRequests, 0) << "no node started homing";
  EXPECT_EQ(bench.drive(5).Value(0x1800, 2), 1u);
  EXPECT_FALSE(bench.Homed(0));
}

TEST(HomeAxes, TestModeRunLeavingAnotherMethodClearsTheRunEnable) {
  HomeAxesBench bench({5});
  // Test mode is set on host and run; the drive refuses method 3 when it is written back, so the
  // failed request clears the run enable in both rows.
  bench.host.homing.testMode = 1;
  bench.run.testMode = 1;
  bench.nodes[0].SetFlagInBothRows(StatusFlag::RunEnabled, true);
  bench.drive(5).server.refuseDownload = [](std::uint16_t index, std::uint8_t, std::uint32_t v) {
    return index == 0x6098 && v == 3;  // the own method cannot be given back
  };
  EXPECT_EQ(bench.Home(0b1), kFailed);
  EXPECT_FALSE(bench.nodes[0].latched.Has(StatusFlag::RunEnabled));
  EXPECT_FALSE(bench.nodes[0].current.Has(StatusFlag::RunEnabled));
}

// A gantry pair: node 9 with its slave drive 10.
struct GantryHomingBench : HomeAxesBench {
  // The two drives get different homing values so each check can tell whose values were written;
  // both report statusword 0x9827.
  explicit GantryHomingBench(std::uint32_t pdoHoming) : HomeAxesBench({9}, {{10}}) {
    nodes[0].gantryPdoHoming = pdoHoming;
    nodes[0].drive.homing = {3, -250.0, 1000.0, 200.0, 5000.0};
    nodes[0].axes[0].drive.homing = {3, 300.0, 800.0, 210.0, 6000.0};
    for (std::uint8_t id : {9, 10}) drive(id).statusword = 0x9827;
  }
};

TEST(HomeAxes, GantryPairByStatuswordPollsEndsCoupledWithItsOwnValues) {
  GantryHomingBench bench(0);
  bench.nodes[0].position = 77.0;
  // Position and home shift remainder must be cleared by the homing.
  bench.nodes[0].homeShiftRemainder = 5;
  ASSERT_EQ(bench.Home(0b1), kOk);
  EXPECT_TRUE(bench.Homed(0));
  EXPECT_EQ(bench.nodes[0].position, 0.0);
  EXPECT_EQ(bench.nodes[0].homeShiftRemainder, 0);
  EXPECT_EQ(bench.nodes[0].axes[0].homedByGantry, 1u);
  // After homing, 0x2043 sub 1 is 2 on the node drive and 1 on the slave, the coupled state the
  // test name refers to.
  EXPECT_EQ(bench.drive(9).Value(0x2043, 1), 2u);
  EXPECT_EQ(bench.drive(10).Value(0x2043, 1), 1u);
  for (std::uint8_t id : {9, 10}) {
    SCOPED_TRACE(int{id});
    const HomingParameters& own =
        id == 9 ? bench.nodes[0].drive.homing : bench.nodes[0].axes[0].drive.homing;
    EXPECT_EQ(bench.drive(id).Value(0x6098), own.method);
    // The offset is read back as signed, so -250 and 300 compare directly.
    EXPECT_EQ(static_cast<std::int32_t>(bench.drive(id).Value(0x607C)), own.homeOffset);
    EXPECT_EQ(bench.drive(id).Value(0x6099, 1), own.switchSearchSpeed);
    EXPECT_EQ(bench.drive(id).Value(0x609A), own.acceleration);
    EXPECT_EQ(bench.drive(id).Value(0x2043, 9), 0u);
    EXPECT_EQ(bench.drive(id).Value(0x6060), 1u);
    EXPECT_EQ(bench.drive(id).Value(0x6040), 0x0Fu);
  }
}

TEST(HomeAxes, FailedSearchParametersLeaveThePairAsConfigured) {
  GantryHomingBench bench(0);
  bench.nodes[0].SetFlagInBothRows(StatusFlag::Homed, true);
  bench.nodes[0].SetFlagInBothRows(StatusFlag::RunEnabled, true);
  // The slave refuses the lowered acceleration of the search run.
  bench.drive(10).server.refuseDownload = [](std::uint16_t index, std::uint8_t, std::uint32_t v) {
    return index == 0x609A && v == 5000;
  };
  EXPECT_EQ(bench.Home(0b1), kFailed);
  EXPECT_EQ(bench.nodes[0].axes[0].axisResult, common::kKernelCanMessageInvalid);
  EXPECT_FALSE(bench.Homed(0));
  EXPECT_FALSE(bench.nodes[0].latched.Has(StatusFlag::RunEnabled));
  // Coupling, acceleration, switch speed, offset, method and 0x6060 are back at their configured
  // values even though homing failed.
  EXPECT_EQ(bench.drive(9).Value(0x2043, 1), 2u);
  EXPECT_EQ(bench.drive(10).Value(0x2043, 1), 1u);
  EXPECT_EQ(bench.drive(10).Value(0x609A), 6000u);
  EXPECT_EQ(bench.drive(9).Value(0x6099, 1), 1000u) << "the lowered speed is taken back";
  EXPECT_EQ(static_cast<std::int32_t>(bench.drive(10).Value(0x607C)), 300);
  EXPECT_EQ(bench.drive(10).Value(0x6098), 3u);
  EXPECT_EQ(bench.drive(10).Value(0x6060), 1u);
}

TEST(HomeAxes, GantryPdoPhases) {
  using Bytes = std::vector<std::vector<std::uint8_t>>;
  struct Case {
    const char* name;
    std::uint32_t slaveWaits;
    std::uint8_t method;
    Bytes frames;
  };
  // Seven four-byte frames on 0x209 are expected for the method-3 cases; the slave's wait flag
  // does not change them, and method 34 sends only three.
  const Bytes phases{{0x0F, 0, 0, 0}, {0x1F, 0, 0, 0}, {0x1F, 0, 1, 0}, {0x1F, 0, 1, 1},
                     {0x0F, 0, 1, 1}, {0x0F, 0, 1, 1}, {0x1F, 0, 1, 1}};
  const Case cases[] = {
      {"both drives report", 1, 3, phases},
      {"slave without the wait flag", 0, 3, phases},
      {"home on the current position", 1, 34, {{0x0F, 0, 0, 0}, {0x0F, 0, 1, 1}, {0x1F, 0, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GantryHomingBench bench(1);
    bench.nodes[0].axes[0].gantryWait = c.slaveWaits;
    bench.nodes[0].drive.homing.method = c.method;
    ASSERT_EQ(bench.Home(0b1), kOk);
    Bytes fourByte;
    // Only four-byte frames on 0x209 are compared; frames of other lengths are dropped.
    for (auto& frame : bench.FramesOn(0x209)) {
      if (frame.size() == 4) fourByte.push_back(frame);
    }
    EXPECT_EQ(fourByte, c.frames);
    EXPECT_TRUE(bench.Homed(0));
    EXPECT_EQ(bench.drive(10).Value(0x609A), 6000u) << "own acceleration back";
  }
}

TEST(HomeAxes, AStoppedCycleEndsTheRunAtOnce) {
  for (const bool gantry : {false, true}) {
    SCOPED_TRACE(gantry ? "gantry pair" : "plain node");
    GantryHomingBench pair(0);
    HomeAxesBench plain({5});
    // Both benches are built on every pass; only the selected one runs.
    HomeAxesBench& bench = gantry ? static_cast<HomeAxesBench&>(pair) : plain;
    // The host's cycle ends after three cycles, which must end the run with kCycleNotRunning and
    // leave no step function armed.
    bench.host.endCycleAfter = 3;
    EXPECT_EQ(bench.Home(0b1), kernel::kCycleNotRunning);
    EXPECT_EQ(bench.nodes[0].request.stepFunction, nullptr) << "no slot left armed";
    EXPECT_FALSE(bench.Homed(0));
  }
}

TEST(GantrySearchMethod, SwitchMethodsStopOnTheSwitch) {
  // Configured switch methods 1, 2, 3 and 6 become 17, 18, 19 and 21; 4, 34 and 17 stay as they
  // are.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{1, 17}, {2, 18},  {3, 19}, {6, 21},
                                                         {4, 4},  {34, 34}, {17, 17}};
  for (const auto& [configured, search] : cases) {
    EXPECT_EQ(GantrySearchMethod(configured), search) << int{configured};
  }
}

}  // namespace
}  // namespace vantor::canopen
