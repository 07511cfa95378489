// The refusals of the path commands in their order: each condition alone
// gives its own answer, and together with the condition tested after it
// still its own, so a chain tested in another order fails.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/canopen/kernel_status.h"
#include "kernel/tests/command_guard_conditions.h"

namespace vantor::kernel {
namespace {

using common::CommandCode;
using common::StatusCode;
using namespace testing;  // NOLINT: the shared conditions

// Fills the payload as the fixture's Move lays it out: word 0 zero for relative, word 4 zero for
// feed rather than rapid, then X = 1, Y = 0, Z = 0 as 8-byte values at 8, 16 and 24, so the
// request is a one-unit move along X.
void RelativeLine(PathKernel& k) {
  k.Word(0, 0);
  k.Word(4, 0);
  k.Value(8, 1);
  k.Value(16, 0);
  k.Value(24, 0);
}

const std::vector<Chain>& Chains() {
  // Built once on the first call and kept for the program's life, so the reference handed to
  // ValuesIn stays valid; each entry gives the chain's name, its command code, a setup applied to
  // the kernel before the request, and the conditions in the order their refusals are expected.
  static const std::vector<Chain> chains = {
      {"MoveFeed",
       CommandCode::Move,
       RelativeLine,
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kPowerOff, kQuickStop,
        kBridge, kMoveOut, kNoAxis, kNodes, kStopOnInputStop, kHandwheel, kSingleMove, kStarted}},
      {"MoveRapid",
       CommandCode::Move,
       [](PathKernel& k) {
         // Starts from the feed line and then sets the rapid flag at word 4; this chain differs
         // from the feed one by adding the teach, path-mode and stop-on-input conditions and by
         // dropping kStarted.
         RelativeLine(k);
         k.Word(4, 1);
       },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kPowerOff, kQuickStop,
        kBridge, kMoveOut, kNoAxis, kNodes, kTeach, kPathMode, kStopOnInputStop, kStopOnInput,
        kHandwheel, kSingleMove}},
      {"MoveInPathMode",
       CommandCode::Move,
       [](PathKernel& k) {
         // With path mode on, a move is checked against only five conditions, the last of them a
         // full queue.
         RelativeLine(k);
         k.state().pathMode = 1;
       },
       {kCycle, kNodes, kStopOnInputStop, kHandwheel, kQueueFull}},
      {"Circle",
       CommandCode::Circle,
       [](PathKernel&) {},
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kTeach, kPowerOff,
        kQuickStop, kBridge, kMoveOut, kOneAxis, kNodes, kStopOnInput, kHandwheel, kSingleMove}},
      {"Helix",
       CommandCode::Helix,
       [](PathKernel&) {},
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kTeach, kPowerOff,
        kQuickStop, kBridge, kMoveOut, kNodes, kStopOnInput, kHandwheel, kSingleMove, kStarted}},
      {"PathVelocity",
       CommandCode::PathVelocity,
       [](PathKernel& k) {
         // Path mode is switched on because kPathModeOff is one of this command's refusals; linear
         // and rotary velocity are both 5, stored at 0 and 8 as the fixture's PathVelocity does.
         k.state().pathMode = 1;
         k.Value(0, 5);
         k.Value(8, 5);
       },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kQuickStop, kPowerOff,
        kTeach, kBridge, kMoveOut, kNodes, kPathModeOff, kQueueFull}},
      {"EventToSet",
       CommandCode::EventToSet,
       [](PathKernel& k) { k.state().pathMode = 1; },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kStopped, kPowerOff, kTeach,
        kBridge, kMoveOut, kNodes, kPathModeOff, kQueueFull}},
      {"SetPathCoor",
       CommandCode::SetPathCoor,
       [](PathKernel& k) { k.Word(0, 1); },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kQuickStop, kBridge,
        kMoveOut, kNodes, kMotion, kPathMode}},
      {"EnablePath",
       CommandCode::EnablePath,
       [](PathKernel& k) { k.Word(0, 1); },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kTeach, kPowerOff,
        kQuickStop, kBridge, kMoveOut, kStopOnInput, kHandwheel, kNodes, kMotion}},
      {"StartPath",
       CommandCode::StartPath,
       [](PathKernel& k) { k.Word(0, 1); },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kTeach, kPowerOff, kStopped,
        kBridge, kMoveOut, kStopOnInput, kHandwheel, kNodes, kMotion}},
      // While a path runs only the stop states refuse a new queue size.
      {"SetBufferSize",
       CommandCode::SetBufferSize,
       [](PathKernel& k) {
         k.Word(0, 5);
         // Mode, start and motion are all set together, so the chain can only match if kMotion and
         // kStarted are not refusals here; the queue size requested is 5.
         k.state().pathMode = k.state().pathStarted = k.state().motionActive = 1;
       },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kQuickStop, kBridge,
        kMoveOut, kNodes}},
      {"EnableDllPathBuffer",
       CommandCode::EnableDllPathBuffer,
       [](PathKernel& k) {
         // Word 0 is 1, and path mode is on because kPathModeOff sits in this chain.
         k.Word(0, 1);
         k.state().pathMode = 1;
       },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kPathModeOff, kTeach,
        kPowerOff, kQuickStop, kBridge, kMoveOut, kNodes}},
      {"TransferDllPathBuffer",
       CommandCode::TransferDllPathBuffer,
       [](PathKernel& k) { k.state().pathMode = 1; },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kTeach, kPowerOff,
        kQuickStop, kBridge, kMoveOut, kNodes, kTransferInSingleMove, kPathModeOff}},
      {"SetPlaneRotPar",
       CommandCode::SetPlaneRotPar,
       [](PathKernel& k) {
         // Word 0 is 1 and word 4 is 30; of all the chains, only this one puts kCycle ahead of
         // kResetBusy.
         k.Word(0, 1);
         k.Word(4, 30);
       },
       {kUninitialised, kCycle, kBus, kResetBusy, kSync, kPdo, kPathMode, kStarted, kMotion, kBreak,
        kQuickStop, kNodes}},
      {"SetPathVelFac",
       CommandCode::SetPathVelFac,
       [](PathKernel& k) { k.Word(0, 50); },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kQuickStop, kBridge,
        kMoveOut, kNodes, kMotion, kPathMode}},
  };
  return chains;
}

class PathCommandGuards : public ::testing::TestWithParam<Chain> {};

// Runs one test per chain, and the whole check lives in the shared ExpectGuardChain.
TEST_P(PathCommandGuards, EachConditionAnswersInItsOrder) { ExpectGuardChain(GetParam()); }

// Each test takes its chain's name, so chain names must stay unique and contain only letters,
// digits and underscores, as googletest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(EachCode, PathCommandGuards, ::testing::ValuesIn(Chains()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantor::kernel
