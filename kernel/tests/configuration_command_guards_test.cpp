// The refusals of the configuration commands in their order, one condition
// at a time and each before the one tested after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/tests/command_guard_conditions.h"

namespace vantor::kernel {
namespace {

using namespace testing;  // NOLINT: the shared conditions

// Each Condition is a name, a setup that makes exactly that refusal true, and the status expected
// for it.
const Condition kHandlingMove{"handlingMove",
                              [](PathKernel& k) {
                                // Node 0 becomes a handling axis that has
                                // not come to a stand.
                                k.data().nodeConfiguration.interpolatedNodeCount = 0;
                                // With no interpolated nodes, node 0 is a handling axis; standing
                                // 0 means it has not stopped.
                                k.data().nodeConfiguration.records[0].motion.standing = 0;
                              },
                              common::kKernelMovementSegmentActive};
const Condition kMotionStop{"motionStop", [](PathKernel& k) { k.state().motionStop = 1; },
                            common::kKernelStopModeActive};
// The regulator flag sits on node 0's CAN object.
const Condition kDistanceControl{
    "distanceControl",
    [](PathKernel& k) { k.data().nodeConfiguration.records[0].can->regulatorActive = 1; },
    common::kKernelDistanceControlActive};
const Condition kVelocityOutput{"velocityOutput",
                                [](PathKernel& k) { k.state().velocityOutputActive = 1; },
                                common::kKernelVelPropOutputAlreadyActive};
const Condition kPlaneRotation{"planeRotation",
                               [](PathKernel& k) { k.data().planeRotation.plane = 1; },
                               common::kKernelPlaneRotationActive};
// A pending reset is what makes the gear ratio unavailable.
const Condition kGearUnknown{"gearUnknown", [](PathKernel& k) { k.state().resetPending = 1; },
                             common::kKernelGearRatioUnavailable};

// Node 0 with a gantry slave drive.
void WithSlave(PathKernel& k) { k.data().nodeConfiguration.records[0].can->axisCount = 1; }

// The cycle checks, the node check and no motion nor path: what every
// command that changes the running configuration tests.
std::vector<Condition> ChangeChain(std::vector<Condition> after = {}) {
  // Twelve conditions shared by every configuration change, in the order they are refused; any
  // command-specific conditions are appended after them, so they are refused only once all of
  // these pass.
  std::vector<Condition> chain = {kUninitialised, kResetBusy, kCycle, kBus,    kSync,     kPdo,
                                  kBreak,         kQuickStop, kNodes, kMotion, kPathMode, kStarted};
  chain.insert(chain.end(), after.begin(), after.end());
  return chain;
}

// Built once as a function-local static, so ValuesIn gets the same vector each time it is
// instantiated.
const std::vector<Chain>& Chains() {
  static const std::vector<Chain> chains = {
      // The reads and the test mode ask for the initialisation and at
      // most the reset.
      {"GetConfiguration", CommandCode::GetConfiguration, [](PathKernel&) {}, {kUninitialised}},
      {"GetAxisGearRatio",
       CommandCode::GetAxisGearRatio,
       [](PathKernel& k) { k.Word(0, 0); },
       {kUninitialised, kResetBusy}},
      {"GetRamp", CommandCode::GetRamp, [](PathKernel&) {}, {kUninitialised, kResetBusy}},
      {"GetSwlsStatus", CommandCode::GetSwlsStatus, [](PathKernel&) {}, {kUninitialised}},
      {"SetTestMode",
       CommandCode::SetTestMode,
       [](PathKernel& k) { k.Word(0, 1); },
       {kUninitialised}},
      {"GetAxisRamp",
       CommandCode::GetAxisRamp,
       [](PathKernel& k) { k.Word(0, 0); },
       {kUninitialised, kResetBusy}},
      {"SetAxisGearRatio",
       CommandCode::SetAxisGearRatio,
       [](PathKernel& k) {
         // Node 0 with a valid ratio of 2/1, so only a guard can refuse the command.
         k.Word(0, 0);
         k.Word(4, 2);
         k.Word(8, 1);
       },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kStopped, kNodes, kMotion,
        kHandlingMove, kPathMode}},
      {"SetSynAxisGearRatio",
       CommandCode::SetSynAxisGearRatio,
       [](PathKernel& k) {
         WithSlave(k);
         // Word 0 is node 0 and the four ratio words at 4 to 16 are 1, so the payload itself is
         // valid.
         for (std::size_t at = 0; at < 20; at += 4) k.Word(at, at == 0 ? 0 : 1);
       },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kQuickStop, kNodes, kMotion,
        kHandlingMove, kStarted}},
      {"GetSynAxisGearRatio",
       CommandCode::GetSynAxisGearRatio,
       [](PathKernel& k) {
         WithSlave(k);
         k.Word(0, 0);
       },
       {kUninitialised, kGearUnknown}},
      {"SetRamp", CommandCode::SetRamp, [](PathKernel&) {}, ChangeChain()},
      {"SetCylinderPar", CommandCode::SetCylinderPar,
       [](PathKernel& k) {
         // Coordinate 2 is made rotational and off the path, so radius 5 at offset 8 would be
         // accepted and only the guards refuse.
         k.data().coordinates[2].settings.linear = 0;
         k.data().coordinates[2].settings.onPath = 0;
         k.Word(0, 2);
         k.Value(8, 5);
       },
       ChangeChain({kPlaneRotation})},
      {"SetSwls", CommandCode::SetSwls,
       [](PathKernel& k) {
         // Writes 1 to the three 64-bit positive limits at 72, 80 and 88.
         for (std::size_t i = 0; i < 3; ++i) k.Value(72 + 8 * i, 1);
       },
       ChangeChain()},
      {"EnableSwls",
       CommandCode::EnableSwls,
       [](PathKernel& k) {
         k.Word(0, 1);
         k.Word(4, 1);
         // Path mode, path start and motion are set on purpose: this chain stops at kNodes, so
         // enabling limits is allowed while a path runs.
         k.state().pathMode = k.state().pathStarted = k.state().motionActive = 1;
       },
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kBreak, kQuickStop, kNodes}},
      {"ClearSwls", CommandCode::ClearSwls, [](PathKernel&) {}, ChangeChain()},
      {"ChangeLookAheadBuffer",
       CommandCode::ChangeLookAheadBuffer,
       [](PathKernel& k) { k.Word(0, 0); },
       // A break does not keep the fill level as it is.
       {kUninitialised, kResetBusy, kCycle, kBus, kSync, kPdo, kStopped, kNodes, kMotion, kPathMode,
        kStarted, kVelocityOutput}},
      {"ResetReferenceFlag",
       CommandCode::ResetReferenceFlag,
       [](PathKernel& k) { k.Word(0, 1); },
       {kUninitialised, kCycle, kBus, kResetBusy, kMotionStop, kPathMode, kStarted, kMotion,
        kHandlingMove, kDistanceControl}},
      {"ExchangeInterAxis", CommandCode::ExchangeInterAxis,
       [](PathKernel& k) {
         // A second ready node gives the exchange of nodes 0 and 1 something to exchange with.
         k.PlaceReadyNode(1);
         k.Word(0, 0);
         k.Word(4, 1);
       },
       ChangeChain({kHandwheel})},
      {"SetAxisRampOverride", CommandCode::SetAxisRampOverride,
       [](PathKernel& k) {
         k.Word(0, 0);
         // Nine percentages of 50 at offsets 4 to 36, all inside the accepted range.
         for (std::size_t at = 4; at <= 36; at += 4) k.Word(at, 50);
       },
       ChangeChain()},
  };
  return chains;
}

// Parameterised over the chains; each test case is named after its chain.
class ConfigurationCommandGuards : public ::testing::TestWithParam<Chain> {};

// ExpectGuardChain walks the chain's conditions for the one command.
TEST_P(ConfigurationCommandGuards, EachConditionAnswersInItsOrder) { ExpectGuardChain(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EachCode, ConfigurationCommandGuards, ::testing::ValuesIn(Chains()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantor::kernel
