/*
 * Tests the single-node DS402 steps that move a drive between states and that clear or set its
 * option. StateStepsBench puts node 5 and one fake drive, started in a chosen state, on a bus. It
 * runs a step through RunOnNodes, checks that the request finished cleanly, and returns the node's
 * own result. The table-driven tests compare, for each start state, the result, the exact
 * controlword sequence and the state reached. Further tests check the raw SDO frames, the wait
 * after a fault reset, and how drive, bus and driver failures end the enable.
 */
#include "kernel/drives/drive_state_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel/canopen/node_services.h"
#include "kernel/canopen/tests/canopen_test_support.h"

namespace vantor::canopen {
namespace {

using kernel::StatusFlag;
using Words = std::vector<std::uint16_t>;

using testing::kOk;

// One node with a drive on the bus and a cycle the test runs.
struct StateStepsBench {
  explicit StateStepsBench(std::uint16_t startState)
      : nodes({5}), drive(5, startState), host(nodes.table, bus), context{host, nodes.table} {
    bus.Attach(drive.server());
  }

  // Every run must leave the node's request idle, whether the step succeeded or failed: no step
  // function, step 0 and its signal set.
  common::StatusCode Run(NodeStepFunction step) {
    const common::StatusCode run =
        RunOnNodes(context, nodes.table.AllNodes(), step, [](NodeObject&, auto) {});
    // RunOnNodes returns success even when the node's step fails, as the failing cases show. A
    // failure appears only in requestResult.
    EXPECT_EQ(run, kOk);
    EXPECT_EQ(nodes[0].request.stepFunction, nullptr);
    EXPECT_EQ(nodes[0].request.step, 0);
    EXPECT_TRUE(nodes.signals[0]->IsSet());
    return nodes[0].request.requestResult;
  }

  testing::TestNodes nodes;
  testing::Ds402Drive drive;
  testing::FakeBus bus;
  testing::FakeHost host;
  ServiceContext context;
};

// One row per start state: the controlwords the step must write, in order, and the result it must
// return.
struct SequenceCase {
  std::uint16_t startState;
  Words controlwords;
  common::StatusCode result;
};

// Runs `step` from each case's starting state and checks its result, the
// controlwords it wrote in order and, after success, that the drive is in
// `reached`; `alsoCheck` looks at the bench afterwards.
template <std::size_t N, typename Check>
void RunFromEachStartingState(NodeStepFunction step, const SequenceCase (&cases)[N],
                              std::uint16_t reached, Check&& alsoCheck) {
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start 0x" << std::hex << c.startState);
    // A fresh bench for each case keeps the frames, the drive and the node records of one start
    // state out of the next.
    StateStepsBench bench(c.startState);
    EXPECT_EQ(bench.Run(step), c.result);
    EXPECT_EQ(bench.drive.controlwords(), c.controlwords);
    // The end state is checked only on success, since failed cases reach no target state.
    if (c.result == kOk) {
      EXPECT_EQ(bench.drive.state(), reached);
    }
    alsoCheck(c, bench);
  }
}

TEST(DriveEnableStep, FromEachStartingState) {
  // From 0x60 the enable writes 0x06, 0x07 and 0x0F. From 0x21 and 0x23 it joins that sequence
  // later, and from 0x27 it writes nothing. From 0x2F it writes 0x00 and the reset 0x80 before the
  // three words.
  const SequenceCase cases[] = {
      {0x60, {0x06, 0x07, 0x0F}, kOk},
      {0x21, {0x07, 0x0F}, kOk},
      {0x23, {0x0F}, kOk},
      {0x27, {}, kOk},
      {0x07, {0x00, 0x06, 0x07, 0x0F}, kOk},
      {0x2F, {0x00, 0x80, 0x06, 0x07, 0x0F}, kOk},
      {0x0F, {}, common::kKernelExternalNodeControlForbidden},
      {0x20, {}, common::kKernelExternalNodeControlForbidden},
      {0x40, {}, common::kKernelNodeAnswerUnknown},
  };
  RunFromEachStartingState(
      DriveEnableStep, cases, 0x27, [](const SequenceCase& c, StateStepsBench& bench) {
        // kAlreadyEnabled is 1 only for the case starting in 0x27, the same case that writes no
        // controlword.
        EXPECT_EQ(bench.nodes[0].requestRecord.Get(enable_request::kAlreadyEnabled),
                  c.startState == 0x27 ? 1u : 0u);
      });
}

TEST(DriveDisableStep, FromEachStartingState) {
  // Disabling writes a single 0x00 from every enabled or partly enabled state, nothing from 0x60,
  // and 0x00 then 0x80 from 0x2F. It refuses 0x0F, 0x20 and 0x40 with the same codes as the
  // enable.
  const SequenceCase cases[] = {
      {0x60, {}, kOk},
      {0x21, {0x00}, kOk},
      {0x23, {0x00}, kOk},
      {0x27, {0x00}, kOk},
      {0x07, {0x00}, kOk},
      {0x2F, {0x00, 0x80}, kOk},
      {0x0F, {}, common::kKernelExternalNodeControlForbidden},
      {0x20, {}, common::kKernelExternalNodeControlForbidden},
      {0x40, {}, common::kKernelNodeAnswerUnknown},
  };
  RunFromEachStartingState(DriveDisableStep, cases, 0x60,
                           [](const SequenceCase&, StateStepsBench&) {});
}

TEST(DriveEnableStep, ExactFramesFromSwitchOnDisabled) {
  using testing::LoggedFrame;
  StateStepsBench bench(0x60);
  ASSERT_EQ(bench.Run(DriveEnableStep), kOk);
  // A 4-byte upload of 0x6041 to 0x605 is expected both before and after the three controlword
  // downloads.
  const LoggedFrame readState{0x605, 4, {0x40, 0x41, 0x60, 0, 0, 0, 0, 0}};
  const auto controlword = [](std::uint8_t value) {
    // Only the low byte of the controlword is placed, in byte 4. The high byte stays 0, which
    // holds for all three words used here.
    return LoggedFrame{0x605, 6, {0x2B, 0x40, 0x60, 0, value, 0, 0, 0}};
  };
  EXPECT_EQ(bench.bus.frames,
            (std::vector<LoggedFrame>{readState, controlword(0x06), controlword(0x07),
                                      controlword(0x0F), readState}));
}

TEST(DriveEnableStep, FaultResetWaitsItsTimeBeforeShutdown) {
  StateStepsBench bench(0x2F);
  ASSERT_EQ(bench.Run(DriveEnableStep), kOk);
  const auto& frames = bench.bus.frames;
  const auto controlwordFrame = [&](std::uint8_t value) {
    // Finds the first frame that downloads that value as the controlword's low byte, matching the
    // specifier and the index bytes.
    return std::find_if(frames.begin(), frames.end(), [&](const testing::LoggedFrame& f) {
      return f.data[0] == 0x2B && f.data[1] == 0x40 && f.data[2] == 0x60 && f.data[4] == value;
    });
  };
  const auto reset = controlwordFrame(0x80);
  const auto shutdown = controlwordFrame(0x06);
  ASSERT_NE(reset, frames.end());
  ASSERT_NE(shutdown, frames.end());
  // frameExchanges gives the exchange count at which each logged frame went out, so the difference
  // counts cycles between the reset and the shutdown.
  const int waited = bench.bus.frameExchanges[static_cast<std::size_t>(shutdown - frames.begin())] -
                     bench.bus.frameExchanges[static_cast<std::size_t>(reset - frames.begin())];
  // 100000 microseconds at 1000 per cycle: the drive gets at least 100 cycles.
  EXPECT_GE(waited, 100);
  // The upper bound keeps the wait from growing far past its minimum.
  EXPECT_LE(waited, 110);
}

TEST(DriveEnableStep, DriveThatFaultsOnEnableIsReportedInError) {
  StateStepsBench bench(0x60);
  // The drive is made to fault during the enable, which the step reports as
  // kKernelNodeInErrorState.
  bench.drive.faultOnEnable = true;
  EXPECT_EQ(bench.Run(DriveEnableStep), common::kKernelNodeInErrorState);
}

TEST(DriveEnableStep, SilentDriveEndsWithTheTimeOut) {
  StateStepsBench bench(0x60);
  bench.drive.server().silent = true;
  EXPECT_EQ(bench.Run(DriveEnableStep), common::kKernelCanMessageTimeout);
  // Only three frames go out before the timeout ends the sequence.
  EXPECT_EQ(bench.bus.frames.size(), 3u);
}

TEST(DriveEnableStep, DriverFaultEndsTheSequenceWithTheDriverCode) {
  StateStepsBench bench(0x60);
  // A driver status of kDriverBusOff on the exchange ends the step with that driver code.
  bench.host.exchange.Set(common::exchange_buffer::kStatus, common::kDriverBusOff);
  EXPECT_EQ(bench.Run(DriveEnableStep), common::kDriverBusOff);
}

// ---- Drive option ----------------------------------------------------------------------------

struct OptionCase {
  const char* name;
  std::uint16_t state;
  std::optional<std::uint32_t> option;  // nothing: the drive lacks the object
  // changed: kOptionChanged must end at 1. failed: the step must return a failure.
  bool changed;
  bool failed;
};

TEST(ClearDriveOptionStep, ClearsOnlyWhereSetAndRunning) {
  // Only a drive in 0x27 with the option at 1 is changed, and a missing object is the only case
  // that fails.
  const OptionCase cases[] = {
      {"not set", 0x27, 0, false, false},
      {"set, running", 0x27, 1, true, false},
      {"set, not running", 0x60, 1, false, false},
      {"missing", 0x27, std::nullopt, false, true},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    StateStepsBench bench(c.state);
    if (c.option) bench.drive.server().Define(0x6510, 7, 1, *c.option);
    // 0x60FE starts at 0 each time, so a change shows as a 1 written there.
    bench.drive.server().Define(0x60FE, 0, 1, 0);
    // RunEnabled is set beforehand, so a change shows as that flag cleared in both rows.
    bench.nodes[0].SetFlagInBothRows(StatusFlag::RunEnabled, true);
    const common::StatusCode result = bench.Run(ClearDriveOptionStep);
    EXPECT_EQ(result != kOk, c.failed);
    EXPECT_EQ(bench.nodes[0].requestRecord.Get(option_request::kOptionChanged),
              c.changed ? 1u : 0u);
    if (c.changed) {
      EXPECT_EQ(bench.drive.server().Value(0x6510, 7), 0u);
      EXPECT_EQ(bench.drive.server().Value(0x60FE, 0), 1u);
      EXPECT_FALSE(bench.nodes[0].latched.Has(StatusFlag::RunEnabled));
      EXPECT_FALSE(bench.nodes[0].current.Has(StatusFlag::RunEnabled));
    } else {
      EXPECT_TRUE(bench.nodes[0].current.Has(StatusFlag::RunEnabled));
      // Wherever nothing changed, 0x60FE keeps 0 and RunEnabled stays set, the missing-object case
      // included.
      EXPECT_EQ(bench.drive.server().Value(0x60FE, 0), 0u);
    }
  }
}

TEST(SetDriveOptionStep, WritesTheOptionBack) {
  StateStepsBench bench(0x27);
  bench.drive.server().Define(0x6510, 7, 1, 0);
  // Starting from 0 on a running drive, the step writes the option back to 1.
  EXPECT_EQ(bench.Run(SetDriveOptionStep), kOk);
  EXPECT_EQ(bench.drive.server().Value(0x6510, 7), 1u);
}

}  // namespace
}  // namespace vantor::canopen
