// The conditions that refuse a command, each with the answer it gives, and
// the check that a command tests them in its order: each condition alone
// gives its own answer, and together with the condition tested after it
// still its own, so a chain tested in another order fails.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "kernel/canopen/kernel_status.h"
#include "kernel/tests/path_commands_fixture.h"

namespace vantor::kernel::testing {

using common::CommandCode;
using common::StatusCode;
using Spoil = std::function<void(PathKernel&)>;

// A condition names one way to make a command refuse: spoil changes the kernel into that state,
// and result is the status the command must answer with.
struct Condition {
  const char* name;
  Spoil spoil;
  StatusCode result;
};

// Each spoil changes one state field or one node value and leaves everything else as the chain's
// setUp made it.
inline const Condition kUninitialised{"uninitialised",
                                      [](PathKernel& k) { k.state().SetCncInitialised(false); },
                                      common::kKernelCncNotInitialized};
inline const Condition kResetBusy{"reset", [](PathKernel& k) { k.state().resetPending = 1; },
                                  common::kKernelResetNotDone};
inline const Condition kCycle{"cycle", [](PathKernel& k) { k.state().cycleRunning = 0; },
                              kCycleNotRunning};
inline const Condition kBus{"bus", [](PathKernel& k) { k.state().busOk = 0; },
                            common::kKernelCanBusDisturbed};
inline const Condition kSync{"sync", [](PathKernel& k) { k.state().syncRunning = 0; },
                             common::kKernelSyncObjectFailed};
inline const Condition kPdo{"pdo", [](PathKernel& k) { k.state().peripheryPdoOk = 0; },
                            common::kKernelPeripheryPdoInvalid};
inline const Condition kBreak{"break", [](PathKernel& k) { k.state().motionBreak = 1; },
                              common::kKernelBreakModeActive};
// kQuickStop and kStopped expect the same status from different fields, so a chain can require
// both checks.
inline const Condition kQuickStop{"quickStop", [](PathKernel& k) { k.state().quickStopping = 1; },
                                  common::kKernelQuickStopActive};
inline const Condition kStopped{"stopped", [](PathKernel& k) { k.state().stopped = 1; },
                                common::kKernelQuickStopActive};
inline const Condition kBridge{"bridge", [](PathKernel& k) { k.state().limitSwitchBridge = 1; },
                               common::kKernelLimitSwitchBridgeActive};
inline const Condition kMoveOut{"moveOut", [](PathKernel& k) { k.state().limitSwitchLeave = 1; },
                                common::kKernelLimitSwitchMoveOutActive};
inline const Condition kPowerOff{"powerOff", [](PathKernel& k) { k.state().powerOff = 1; },
                                 common::kKernelManualModeActive};
inline const Condition kTeach{"teach", [](PathKernel& k) { k.state().teachMode = 1; },
                              common::kKernelTeachInModeActive};
// Clearing Homed on node 1's current row is enough for kKernelNodeWasInErrorState.
inline const Condition kNodes{"nodes",
                              [](PathKernel& k) {
                                k.data().nodeConfiguration.records[0].can->current.Set(
                                    StatusFlag::Homed, false);
                              },
                              common::kKernelNodeWasInErrorState};
inline const Condition kNoAxis{
    "noAxis", [](PathKernel& k) { k.data().nodeConfiguration.interpolatedNodeCount = 0; },
    common::kKernelMovementDataInvalid};
inline const Condition kOneAxis{
    "oneAxis", [](PathKernel& k) { k.data().nodeConfiguration.interpolatedNodeCount = 1; },
    common::kKernelMovementDataInvalid};
inline const Condition kStopOnInput{"stopOnInput",
                                    [](PathKernel& k) { k.state().stopOnInputActive = 1; },
                                    common::kKernelStopOnInputInAction};
inline const Condition kStopOnInputStop{"stopOnInputStop",
                                        [](PathKernel& k) { k.state().stopOnInputTriggered = 1; },
                                        common::kKernelStopOnInputStopActive};
inline const Condition kHandwheel{"handwheel", [](PathKernel& k) { k.state().handwheelActive = 1; },
                                  common::kKernelHandwheelAlreadyActive};
// kMotion and kSingleMove spoil the same field but expect different statuses, and a chain picks
// the one its command answers with.
inline const Condition kMotion{"motion", [](PathKernel& k) { k.state().motionActive = 1; },
                               common::kKernelMovementSegmentActive};
inline const Condition kSingleMove{"singleMove", [](PathKernel& k) { k.state().motionActive = 1; },
                                   common::kKernelSegmentMotionAlreadyActive};
// Leaves path mode before marking motion active, so a command that checks the path mode first does
// not answer with kKernelPathModeError.
inline const Condition kTransferInSingleMove{"transferInSingleMove",
                                             [](PathKernel& k) {
                                               k.state().pathMode = 0;
                                               k.state().motionActive = 1;
                                             },
                                             common::kKernelSegmentMotionAlreadyActive};
inline const Condition kPathMode{"pathMode", [](PathKernel& k) { k.state().pathMode = 1; },
                                 common::kKernelPathModeError};
inline const Condition kPathModeOff{"pathModeOff", [](PathKernel& k) { k.state().pathMode = 0; },
                                    common::kKernelPathModeError};
inline const Condition kStarted{"started", [](PathKernel& k) { k.state().pathStarted = 1; },
                                common::kKernelPathModeError};
// A capacity of 0 leaves no room in the queue, whatever count it holds.
inline const Condition kQueueFull{"queueFull", [](PathKernel& k) { k.queue().capacity = 0; },
                                  common::kKernelPathBufferError};

// A chain is one command with its guards in the order the command tests them. setUp prepares a
// kernel in which the command would otherwise succeed.
struct Chain {
  const char* name;
  CommandCode code;
  Spoil setUp;  // the payload and the state in which the command would act
  std::vector<Condition> conditions;
};

// Runs the chain's command once per condition alone and once per pair of
// neighbours; a refused command queues nothing.
inline void ExpectGuardChain(const Chain& chain) {
  // Each run builds a new PathKernel, so spoils never carry over from one run to the next. The
  // queue count must not change across a refused command.
  const auto run = [&](std::initializer_list<const Condition*> spoiled) {
    PathKernel k(true);
    chain.setUp(k);
    for (const Condition* condition : spoiled) condition->spoil(k);
    const std::int32_t queued = k.queue().count;
    const common::StatusCode result = k.Run(chain.code);
    EXPECT_EQ(k.queue().count, queued) << "a refused command queued nothing";
    return result;
  };
  const std::vector<Condition>& c = chain.conditions;
  // Expects c[i]'s result even when c[i+1] is also spoiled, which shows c[i] is tested first. A
  // chain of n conditions makes n single runs and n - 1 pair runs.
  for (std::size_t i = 0; i < c.size(); ++i) {
    EXPECT_EQ(run({&c[i]}), c[i].result) << c[i].name << " alone";
    if (i + 1 < c.size()) {
      EXPECT_EQ(run({&c[i], &c[i + 1]}), c[i].result) << c[i].name << " before " << c[i + 1].name;
    }
  }
}

}  // namespace vantor::kernel::testing
