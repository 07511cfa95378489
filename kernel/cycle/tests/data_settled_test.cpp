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
    data->motionRuntime.nodes[0].answered = 1;
  }

  canopen::NodeObject& Node() { return *data->nodeConfiguration.records[0].can; }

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
                       [](SettleKernel& k) { k.data->motionRuntime.nodes[0].answered = 1; }}),
    [](const ::testing::TestParamInfo<UnsettlingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantor::kernel
