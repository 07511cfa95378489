// The reset's sequence over a table of stand-in steps, its gate, the wait
// for running motion to end, the look at the handling axes and the state
// words a successful reset leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <vector>

#include "kernel/canopen/kernel_status.h"
#include "kernel/commands/kernel_service_host.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/data/kernel_reset.h"
#include "kernel/data/motion_end_wait.h"
#include "kernel/server/command_dispatcher.h"
#include "kernel/server/reset_sequence.h"
#include "kernel/tests/kernel_stand_in.h"

namespace vantor::kernel {
namespace {

namespace cb = common::communication_block;
using namespace std::chrono_literals;
using common::kKernelSuccess;

constexpr common::StatusCode kStepFailure = 0xC913000D;
// Upper bound for waits that are expected to finish; the 50 ms waits below only show that a wait
// is still blocked.
constexpr auto kGenerous = 10s;

// What the stand-in steps did, and the step that fails.
struct StepLog {
  std::vector<std::uint32_t> ran;
  // Zero means no step fails, since no row in kSteps has the number 0.
  std::uint32_t failingStep = 0;
  // 1: the global slot's re-arming fails, 2: the node records'.
  std::uint32_t failingClosing = 0;
  // Numbers of the closing calls in call order; every case expects 1 then 2.
  std::vector<std::uint32_t> closing;
};
StepLog stepLog;

// Each N gives a distinct function that can go into the constexpr table; it records N and fails
// only when N is the chosen step.
template <std::uint32_t N>
common::StatusCode Step(ResetRun&) {
  stepLog.ran.push_back(N);
  return stepLog.failingStep == N ? kStepFailure : kKernelSuccess;
}

// Row 40 does real work: it clears the pending flag before it reports. A failure at row 41 or
// later therefore leaves the flag clear, and a failure at row 40 itself still clears it.
common::StatusCode ClearPending(ResetRun& run) {
  stepLog.ran.push_back(40);
  ClearResetPending(run.kernel.data);
  return stepLog.failingStep == 40 ? kStepFailure : kKernelSuccess;
}

// A failing closing part returns kCycleNotRunning, a value no step returns, so the cases can see
// it replace the steps' result.
template <std::uint32_t N>
common::StatusCode Closing(ResetRun&) {
  stepLog.closing.push_back(N);
  return stepLog.failingClosing == N ? kCycleNotRunning : kKernelSuccess;
}

using R = ResetStepRuns;
// The shape of the real table: always, first-reset and later-reset rows,
// the pending flag cleared after the configuration steps, the drives
// enabled behind it.
constexpr ResetStep kSteps[] = {
    {1, R::Always, Step<1>},   {3, R::LaterReset, Step<3>},   {4, R::FirstReset, Step<4>},
    {5, R::Always, Step<5>},   {12, R::LaterReset, Step<12>}, {30, R::FirstReset, Step<30>},
    {39, R::Always, Step<39>}, {40, R::Always, ClearPending}, {41, R::Always, Step<41>},
    {42, R::Always, Step<42>},
};
// The first member re-arms the global slot and the second the node records, matching
// failingClosing's values 1 and 2.
constexpr ResetClosing kClosing{Closing<1>, Closing<2>};

// A kernel in CNC mode without nodes: its locks, its block, its cycle
// flag.
class ResetKernelTest : public ::testing::Test {
 protected:
  // Sets cycleRunning, busOk and the CNC-initialised mark so the dispatch gate lets a reset
  // through; tests clear one of them to reach a refusal.
  void SetUp() override {
    stepLog = {};
    testing::CreateStandardRequestArea(kernel_);
    KernelData& data = kernel_.data;
    testing::CreateKernelDataLocks(data);
    data.nodeConfiguration.motionDoneEvent =
        os::Event::CreateUnnamed(os::EventReset::Manual, true).take();
    data.state.cycleRunning = 1;
    data.state.busOk = 1;
    data.state.SetCncInitialised(true);
  }

  common::StatusCode ResultWord() { return kernel_.Block().Get(cb::kResult); }

  Kernel kernel_;
};

struct SequenceCase {
  const char* name;
  bool firstReset;
  std::uint32_t failingStep;
  std::uint32_t failingClosing;
  std::vector<std::uint32_t> ran;
  common::StatusCode result;
  bool pendingAfter;
};

std::ostream& operator<<(std::ostream& out, const SequenceCase& c) { return out << c.name; }

class ResetSequenceTest : public ResetKernelTest,
                          public ::testing::WithParamInterface<SequenceCase> {};

// resetPending chooses the rows: 1 runs Always and FirstReset rows (1, 4, 5, 30, 39, 40, 41, 42),
// 0 runs Always and LaterReset rows (1, 3, 5, 12, 39, 40, 41, 42).
TEST_P(ResetSequenceTest, RunsItsRowsThenTheClosingPart) {
  const SequenceCase& c = GetParam();
  kernel_.data.state.resetPending = c.firstReset ? 1 : 0;
  stepLog.failingStep = c.failingStep;
  stepLog.failingClosing = c.failingClosing;
  KernelServiceHost host(kernel_.data, kernel_.canObjects);
  canopen::ServiceContext context = host.Context();
  ResetRun run{kernel_, context};

  const common::StatusCode result = RunResetSequence(run, kSteps, kClosing);

  EXPECT_EQ(stepLog.ran, c.ran);
  EXPECT_EQ(stepLog.closing, (std::vector<std::uint32_t>{1, 2})) << "the closing part always runs";
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(ResultWord(), c.result);
  EXPECT_EQ(kernel_.data.state.resetPending != 0, c.pendingAfter);
  // Only a reset that got through gives the drives their enable.
  const bool succeeded = c.result == kKernelSuccess;
  EXPECT_EQ(kernel_.data.state.driveEnable != 0, succeeded);
  EXPECT_EQ(kernel_.data.state.haltOk != 0, succeeded);
}

// Failing at 5 stops after {1, 4, 5} before row 40, so the flag stays set; failing at 41 comes
// after row 40, so it is clear. A closing failure turns both success and kStepFailure into
// kCycleNotRunning.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResetSequenceTest,
    ::testing::Values(
        SequenceCase{"FirstResetRunsItsOwnRows",
                     true,
                     0,
                     0,
                     {1, 4, 5, 30, 39, 40, 41, 42},
                     kKernelSuccess,
                     false},
        SequenceCase{"LaterResetRunsItsOwnRows",
                     false,
                     0,
                     0,
                     {1, 3, 5, 12, 39, 40, 41, 42},
                     kKernelSuccess,
                     false},
        SequenceCase{
            "FailureEndsTheListAndKeepsThePendingFlag", true, 5, 0, {1, 4, 5}, kStepFailure, true},
        SequenceCase{"FailureInTheLastConfigurationStepKeepsThePendingFlag",
                     true,
                     39,
                     0,
                     {1, 4, 5, 30, 39},
                     kStepFailure,
                     true},
        SequenceCase{"FailedEnableLeavesThePendingFlagClear",
                     true,
                     41,
                     0,
                     {1, 4, 5, 30, 39, 40, 41},
                     kStepFailure,
                     false},
        SequenceCase{"FailedRestoreOfHeldNodesLeavesThePendingFlagClear",
                     false,
                     42,
                     0,
                     {1, 3, 5, 12, 39, 40, 41, 42},
                     kStepFailure,
                     false},
        SequenceCase{"FailedGlobalSlotRearmingOverridesSuccess",
                     false,
                     0,
                     1,
                     {1, 3, 5, 12, 39, 40, 41, 42},
                     kCycleNotRunning,
                     false},
        SequenceCase{"FailedRecordArmingOverridesAStepFailure",
                     true,
                     5,
                     2,
                     {1, 4, 5},
                     kCycleNotRunning,
                     true}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// Presets the result word to success and ignores DispatchCommand's return, so the value read back
// is what the command left in the block for its caller.
common::StatusCode Dispatch(Kernel& kernel, std::uint32_t code) {
  kernel.Block().Set(cb::kCommandCode, code);
  kernel.Block().Set(cb::kResult, kKernelSuccess);
  static_cast<void>(DispatchCommand(kernel));
  return kernel.Block().Get(cb::kResult);
}

// The gate checks CNC initialisation before the cycle flag; motionBreak still 1 and resetPending
// still 0 show that neither refusal reached the preparation.
TEST_F(ResetKernelTest, TheGateAnswersBeforeAnythingIsPrepared) {
  // A break request that the preparation would clear shows whether it ran.
  kernel_.data.state.motionBreak = 1;
  kernel_.data.state.SetCncInitialised(false);
  EXPECT_EQ(Dispatch(kernel_, 15), common::kKernelCncNotInitialized);
  kernel_.data.state.SetCncInitialised(true);
  kernel_.data.state.cycleRunning = 0;
  EXPECT_EQ(Dispatch(kernel_, 15), kCycleNotRunning);
  EXPECT_EQ(kernel_.data.state.motionBreak, 1u);
  EXPECT_EQ(kernel_.data.state.resetPending, 0u);
}

// Without a cycle thread nothing steps the global slot: the reset's first
// step finds no cycle, the reset fails after its preparation and motion stays
// refused. (A reset over a running cycle: the kernel-over-devhost tests.)
TEST_F(ResetKernelTest, AResetThatFindsNoCycleFailsAndLeavesMotionRefused) {
  KernelStateFlags& s = kernel_.data.state;
  s.resetPending = 1;
  s.driveEnable = 1;
  s.motionBreak = 1;
  // Configured 3 against current 2: the preparation copies the configured count into the current
  // one, which is checked as 3 afterwards.
  kernel_.Block().Set(cb::kConfiguredCoordinateCount, 3u);
  kernel_.Block().Set(cb::kCurrentCoordinateCount, 2u);
  EXPECT_EQ(Dispatch(kernel_, 15), kCycleNotRunning);
  EXPECT_EQ(s.resetPending, 1u) << "the first-reset steps run again next time";
  EXPECT_EQ(s.motionBreak, 0u) << "the preparation ran";
  EXPECT_EQ(s.driveEnable, 0u) << "motion stays refused";
  EXPECT_EQ(kernel_.Block().Get(cb::kCurrentCoordinateCount), 3u);
}

// A node with Homed latched but not current, and drive error 7, shows what ResetKernelState keeps
// and what it sets.
TEST_F(ResetKernelTest, TheKernelStateNeverClaimsACycleThatIsGone) {
  canopen::NodeSetup setup;
  NodeConfiguration& nodes = kernel_.data.nodeConfiguration;
  canopen::NodeObject& node = *nodes.Place(0, setup);
  nodes.table.nodeCount = 1;
  node.latched.SetAll(false);
  node.current.SetAll(false);
  node.latched.Set(StatusFlag::Homed, true);
  node.current.driveErrorNumber = 7;
  kernel_.data.state.cycleRunning = 0;

  ResetKernelState(kernel_.data, kernel_.canObjects);

  EXPECT_EQ(kernel_.data.state.cycleRunning, 0u) << "waits on the cycle would never end";
  EXPECT_EQ(kernel_.data.state.busOk, 1u);
  // Both rows get every flag but Homed set to 1 and the drive error number cleared; Homed keeps
  // its earlier value in each row.
  for (const NodeStatusRow* row : {&node.latched, &node.current}) {
    for (std::size_t f = 0; f < kStatusFlagCount; ++f) {
      if (static_cast<StatusFlag>(f) != StatusFlag::Homed) {
        EXPECT_EQ(row->flags[f], 1u) << f;
      }
    }
    EXPECT_EQ(row->driveErrorNumber, 0);
  }
  EXPECT_TRUE(node.latched.Has(StatusFlag::Homed)) << "homed stays homed";
  EXPECT_FALSE(node.current.Has(StatusFlag::Homed)) << "and not homed stays so";
}

// ---- The wait for running motion -------------------------------------------------------

class MotionEndTest : public ResetKernelTest {
 protected:
  // interpolatedNodeCount 1 puts node 0 on the path and leaves node 1 as the handling axis; every
  // record, not only the two placed, gets its own request and access mutex.
  void SetUp() override {
    ResetKernelTest::SetUp();
    NodeConfiguration& nodes = kernel_.data.nodeConfiguration;
    // Node 0 on the path, node 1 a handling axis.
    nodes.Place(0, canopen::NodeSetup{.nodeId = 1});
    nodes.Place(1, canopen::NodeSetup{.nodeId = 2});
    nodes.table.nodeCount = 2;
    nodes.interpolatedNodeCount = 1;
    for (NodeObject& node : nodes.records) {
      node.requestMutex = os::Mutex::CreateUnnamed(false).take();
      node.accessMutex = os::Mutex::CreateUnnamed(false).take();
    }
  }

  // Runs the wait on its own thread, so a test can see it still blocked after 50 ms and then see
  // it return once a state word changes.
  std::future<void> StartWait() {
    return std::async(std::launch::async, [this] { AwaitMotionEnd(kernel_.data, 5); });
  }

  // The change is made under the kernel data lock, the same lock the test's other helpers take to
  // read kernel data.
  template <typename Edit>
  void Alter(Edit&& change) {
    KernelDataLock lock(kernel_.data);
    change(kernel_.data);
  }

  NodeObject& Handling() { return kernel_.data.nodeConfiguration.records[1]; }
};

TEST_F(MotionEndTest, ReturnsWhenThePathEnds) {
  kernel_.data.state.motionActive = 1;
  auto waiting = StartWait();
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  Alter([](KernelData& data) { data.state.motionActive = 0; });
  EXPECT_EQ(waiting.wait_for(kGenerous), std::future_status::ready);
}

// The handling axis is marked as not standing as well, so only the cleared cycle flag can end the
// wait.
TEST_F(MotionEndTest, ReturnsWhenTheCycleGoesAway) {
  kernel_.data.state.motionActive = 1;
  Handling().motion.standing = 0;
  auto waiting = StartWait();
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  Alter([](KernelData& data) { data.state.cycleRunning = 0; });
  EXPECT_EQ(waiting.wait_for(kGenerous), std::future_status::ready);
}

// motionActive stays 0 here, so only the handling axis's nonzero commanded velocity holds the wait
// until it is set back to 0.
TEST_F(MotionEndTest, WaitsForAHandlingAxisThatStillMoves) {
  NodeObject& handling = Handling();
  handling.motion.commandedVelocity = 5.0;  // velocity mode with a command
  auto waiting = StartWait();
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  Alter([&](KernelData&) { handling.motion.commandedVelocity = 0.0; });
  EXPECT_EQ(waiting.wait_for(kGenerous), std::future_status::ready);
}

// Each of the two words alone makes the wait return at once, even with motionActive set.
TEST_F(MotionEndTest, DoesNotWaitWhenTheMotionRecordSaysSo) {
  kernel_.data.state.motionActive = 1;
  kernel_.data.state.motionEndNoWait = 1;
  EXPECT_EQ(StartWait().wait_for(kGenerous), std::future_status::ready);
  kernel_.data.state.motionEndNoWait = 0;
  kernel_.data.state.motionEndDrainOnly = 1;
  EXPECT_EQ(StartWait().wait_for(kGenerous), std::future_status::ready);
}

// ---- Handling axes ---------------------------------------------------------------------

struct HandlingCase {
  const char* name;
  std::int32_t handlingMode;
  std::uint32_t standing;
  double measuredVelocity;
  bool stopped;
  bool moving;
};

std::ostream& operator<<(std::ostream& out, const HandlingCase& c) { return out << c.name; }

class HandlingAxisTest : public MotionEndTest,
                         public ::testing::WithParamInterface<HandlingCase> {};

// Mode 1 counts as moving only when standing is 0, so a measured 3.0 while standing is ignored;
// mode 0 also needs the measured velocity at zero, so −0.5 while standing counts as moving; the
// stopped word overrides both modes.
TEST_P(HandlingAxisTest, MovingAsItsModeAndMeasureSay) {
  const HandlingCase& c = GetParam();
  Handling().can->handlingMode = c.handlingMode;
  Handling().motion.standing = c.standing;
  Handling().motion.measuredVelocity = c.measuredVelocity;
  kernel_.data.state.stopped = c.stopped ? 1 : 0;
  // The path node's state never counts.
  kernel_.data.nodeConfiguration.records[0].motion.standing = 0;
  EXPECT_EQ(AnyHandlingAxisMoving(kernel_.data), c.moving);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandlingAxisTest,
    ::testing::Values(HandlingCase{"ProfileModeStanding", 1, 1, 3.0, false, false},
                      HandlingCase{"ProfileModeNotStanding", 1, 0, 0.0, false, true},
                      HandlingCase{"VelocityModeStandingStill", 0, 1, 0.0, false, false},
                      HandlingCase{"VelocityModeStandingWithVelocity", 0, 1, -0.5, false, true},
                      HandlingCase{"VelocityModeNotStanding", 0, 0, 0.0, false, true},
                      HandlingCase{"StoppedDrivesNeverMove", 0, 0, 2.0, true, false}),
    [](const ::testing::TestParamInfo<HandlingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantor::kernel
