// When the cycle may leave the kernel data to the handlers over the
// driver's wait: only in path mode or a running motion, with every drive
// answering and no request step in the cycle, and only some cycles after
// the last time any of that was not so.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "kernel/cycle/can_object_steps.h"

namespace vantor::kernel {
namespace {

void IdleStep(canopen::CycleContext&, std::uint32_t) {}

struct SettleKernel {
  std::unique_ptr<KernelData> data = std::make_unique<KernelData>();
  canopen::CanObjectList list;
  common::ExchangeBuffer exchange;
  CanObjectCycleSteps steps{*data, list};

  SettleKernel() {
    canopen::NodeSetup setup;
    setup.nodeId = 1;
    setup.sendRecord = 1;
    setup.answerRecord = 2;
    static_cast<void>(data->nodeConfiguration.Place(0, setup));
    data->nodeConfiguration.table.nodeCount = 1;
    data->state.SetCncInitialised(true);
    data->state.motionActive = 1;
    data->motionRuntime.nodes[0].answerValid = 1;
    data->motionRuntime.nodes[0].answered = 1;
  }

  canopen::NodeObject& Node() { return *data->nodeConfiguration.records[0].can; }

  void StartPath() {
    data->state.pathMode = 1;
    data->state.pathStarted = 1;
  }
  // The cycle's own steps that enable the drives at a motion's start.
  void EnableDrives() {
    data->state.resuming = 1;
    Node().request.stepFunction = IdleStep;
    Node().stopFlag = 1;
  }
  void EnablingDone() {
    data->state.resuming = 0;
    data->state.quickStopping = 0;
    Node().request.stepFunction = nullptr;
    Node().stopFlag = 0;
  }

  // One cycle's look, after its global step.
  bool Settled() {
    steps.RunGlobalStep(exchange);
    return steps.DataSettledForHandlers();
  }

  // The cycles until the data is settled, at most `bound`.
  int CyclesUntilSettled(int bound) {
    for (int cycle = 1; cycle <= bound; ++cycle) {
      if (Settled()) return cycle;
    }
    return bound + 1;
  }
};

struct UnsettlingCase {
  const char* name;
  std::function<void(SettleKernel&)> disturb;
  std::function<void(SettleKernel&)> undo;
};

void PrintTo(const UnsettlingCase& c, std::ostream* out) { *out << c.name; }

class DataSettledTest : public ::testing::TestWithParam<UnsettlingCase> {};

TEST_P(DataSettledTest, HeldWhileUnsettledAndForTwoCyclesAfter) {
  const UnsettlingCase& c = GetParam();
  SettleKernel kernel;
  ASSERT_LE(kernel.CyclesUntilSettled(10), 10) << "a steady motion never settles";

  c.disturb(kernel);
  for (int cycle = 0; cycle < 5; ++cycle) EXPECT_FALSE(kernel.Settled()) << cycle;
  c.undo(kernel);
  EXPECT_EQ(kernel.CyclesUntilSettled(10), 3);
  EXPECT_TRUE(kernel.Settled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataSettledTest,
    ::testing::Values(
        UnsettlingCase{"neither_path_mode_nor_motion",
                       [](SettleKernel& k) { k.data->state.motionActive = 0; },
                       [](SettleKernel& k) { k.data->state.pathMode = 1; }},
        UnsettlingCase{"node_request_step",
                       [](SettleKernel& k) { k.Node().request.stepFunction = IdleStep; },
                       [](SettleKernel& k) { k.Node().request.stepFunction = nullptr; }},
        UnsettlingCase{"global_request_step",
                       [](SettleKernel& k) { k.data->globalSlot.request.stepFunction = IdleStep; },
                       [](SettleKernel& k) { k.data->globalSlot.request.stepFunction = nullptr; }},
        UnsettlingCase{"answer_missing",
                       [](SettleKernel& k) { k.data->motionRuntime.nodes[0].answered = 0; },
                       [](SettleKernel& k) { k.data->motionRuntime.nodes[0].answered = 1; }},
        // The cycle's own enabling steps count as any request outside a
        // started path, and a quick stop's steps count in one too.
        UnsettlingCase{"enabling_steps_of_a_single_move", [](SettleKernel& k) { k.EnableDrives(); },
                       [](SettleKernel& k) { k.EnablingDone(); }},
        UnsettlingCase{"quick_stop_steps_in_a_started_path",
                       [](SettleKernel& k) {
                         k.StartPath();
                         k.EnableDrives();
                         k.data->state.resuming = 0;
                         k.data->state.quickStopping = 1;
                       },
                       [](SettleKernel& k) { k.EnablingDone(); }},
        UnsettlingCase{"answers_taken_no_more_in_a_started_path",
                       [](SettleKernel& k) {
                         k.StartPath();
                         k.data->motionRuntime.nodes[0].answerValid = 0;
                         k.data->motionRuntime.nodes[0].answered = 0;
                       },
                       [](SettleKernel& k) {
                         k.data->motionRuntime.nodes[0].answerValid = 1;
                         k.data->motionRuntime.nodes[0].answered = 1;
                       }}),
    [](const ::testing::TestParamInfo<UnsettlingCase>& info) { return info.param.name; });

// A started path's motion begins with the cycle enabling the drives by
// steps of its own and starting their answers again, which takes the driver
// some periods: the application must go on handing the path over.
TEST(DataSettled, AStartedPathsOwnStartLeavesTheDataToTheHandlers) {
  struct StartPhase {
    const char* name;
    std::function<void(SettleKernel&)> enter;
  };
  const StartPhase phases[] = {
      {"enabling steps", [](SettleKernel& k) { k.EnableDrives(); }},
      {"first answers awaited",
       [](SettleKernel& k) { k.data->motionRuntime.nodes[0].answered = 0; }},
  };
  for (const StartPhase& phase : phases) {
    SCOPED_TRACE(phase.name);
    SettleKernel kernel;
    kernel.StartPath();
    ASSERT_LE(kernel.CyclesUntilSettled(10), 10);
    phase.enter(kernel);
    for (int cycle = 0; cycle < 5; ++cycle) EXPECT_TRUE(kernel.Settled()) << cycle;
  }
}

}  // namespace
}  // namespace vantor::kernel
