// The refusals of the A/D and distance regulator commands in their order,
// one condition at a time and each before the one tested after it; and the
// answers that need no drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/canopen/can_object_list.h"
#include "kernel/tests/command_guard_conditions.h"

namespace vantor::kernel {
namespace {

using namespace testing;  // NOLINT: the shared conditions

// Every condition and setup below acts on this one node's CAN object, record 0, which is the node
// OnNode0 names in word 0.
canopen::NodeObject& Drive(PathKernel& k) { return *k.data().nodeConfiguration.records[0].can; }

// The ASSERT_TRUE here is fatal only to this helper, because gtest's fatal assertions return from
// the function they sit in; the test goes on after a failed store.
void Half(PathKernel& k, std::size_t at, std::uint16_t value) {
  ASSERT_TRUE(k.block().Store<std::uint16_t>(cb::PayloadAt(at), value));
}

// Each condition breaks one part of a setup that would pass and names the answer expected from it.
// Writing 1 into word 0 points the command at node 1 instead of the node 0 that OnNode0 prepared.
const Condition kNoSuchNode{"noSuchNode", [](PathKernel& k) { k.Word(0, 1); },
                            common::kKernelAxisNumberInvalid};
const Condition kNotInterpolated{
    "notInterpolated", [](PathKernel& k) { k.data().nodeConfiguration.interpolatedNodeCount = 0; },
    common::kKernelAxisNumberInvalid};
const Condition kNoAnalogue{"noAnalogue", [](PathKernel& k) { Drive(k).adSupported = 0; },
                            common::kKernelDriveFirmwareWrong};
const Condition kRegulating{"regulating", [](PathKernel& k) { Drive(k).regulatorActive = 1; },
                            common::kKernelDistanceControlActive};
const Condition kConverting{"converting", [](PathKernel& k) { Drive(k).adActive = 1; },
                            common::kKernelAdConverterActive};
const Condition kNotConverting{"notConverting", [](PathKernel& k) { Drive(k).adActive = 0; },
                               common::kKernelAdConverterNotInitialized};
const Condition kNoArea{"noArea", [](PathKernel& k) { Drive(k).workingAreaSet = 0; },
                        common::kKernelDistanceControlAreaNotSet};
// In the factor setup the half at 6 holds 1; zero there leaves the factor without a denominator.
const Condition kZeroDenominator{"zeroDenominator", [](PathKernel& k) { Half(k, 6, 0); },
                                 common::kKernelDistanceControlDataInvalid};
const Condition kBadArea{"badArea", [](PathKernel& k) { Half(k, 6, 0xFFFF); },
                         common::kKernelDistanceControlDataInvalid};
const Condition kNoResponse{"noResponse", [](PathKernel& k) { Half(k, 12, 0); },
                            common::kKernelDistanceControlDataInvalid};
// The range goes in word 16. 4161410 is one above 4161409, the largest uncoupled range the bus
// test accepts.
const Condition kRangeTooLarge{"rangeTooLarge", [](PathKernel& k) { k.Word(16, 4161410); },
                               common::kKernelDistanceControlDataInvalid};
// Power off as the drives show it too, so that the node check passes.
const Condition kDrivesPoweredOff{"drivesPoweredOff",
                                  [](PathKernel& k) {
                                    // Power off alone would be refused by the node check, so the
                                    // drive's NotSwitchOnDisabled flag is cleared in both rows as
                                    // well; only then does the manual-mode refusal answer.
                                    k.state().powerOff = 1;
                                    Drive(k).SetFlagInBothRows(StatusFlag::NotSwitchOnDisabled,
                                                               false);
                                  },
                                  common::kKernelManualModeActive};
const Condition kStopOnInputSet{"stopOnInputSet",
                                [](PathKernel& k) { k.state().stopOnInputInitialised = 1; },
                                common::kKernelStopOnInputAlreadyInitialized};
const Condition kHandwheelSet{"handwheelSet",
                              [](PathKernel& k) { k.state().handwheelInitialised = 1; },
                              common::kKernelHandwheelAlreadyInitialized};

// Node 0 has the A/D conversion; the command names it.
void OnNode0(PathKernel& k) {
  // adSupported is set so that kNoAnalogue has something to undo, and word 0 names node 0.
  Drive(k).adSupported = 1;
  k.Word(0, 0);
}

// What every command tests before it looks at the node's functions.
std::vector<Condition> NodeChain(std::vector<Condition> after) {
  // These shared refusals come first in every chain, in this order, and the command's own
  // conditions follow them. The order of the vector is the order in which the command is expected
  // to refuse.
  std::vector<Condition> chain = {kUninitialised, kCycle, kBus, kResetBusy, kNoSuchNode};
  chain.insert(chain.end(), after.begin(), after.end());
  return chain;
}

const std::vector<Chain>& RegulatorChains() {
  // The chains are built once, on the first call, so ValuesIn and every later call see the same
  // vector.
  static const std::vector<Chain> chains = {
      {"ConversionOff", CommandCode::StartAdConversion,
       [](PathKernel& k) {
         OnNode0(k);
         Drive(k).adActive = 1;
         // The conversion is marked on and word 4 asks for off, so the command has a real change
         // to make and runs its guards.
         k.Word(4, 0);
       },
       NodeChain({kNoAnalogue, kRegulating})},
      {"GetAdValue", CommandCode::GetAdValue,
       [](PathKernel& k) {
         OnNode0(k);
         Drive(k).adActive = 1;
       },
       NodeChain({kNotConverting})},
      {"SetAdToDistanceFactor", CommandCode::SetAdToDistanceFactor,
       [](PathKernel& k) {
         OnNode0(k);
         Half(k, 4, 3);
         Half(k, 6, 1);
       },
       NodeChain({kNoAnalogue, kZeroDenominator, kConverting})},
      {"SetDistanceRegulatorArea", CommandCode::SetDistanceRegulatorArea,
       [](PathKernel& k) {
         OnNode0(k);
         Drive(k).axisCount = 1;
         // Every half from 4 to 12 is nonzero, including the response at 12, and the range of 100
         // in word 16 stays within the limit. The three area chains share this setup and differ
         // only in the refusals they list after the node checks.
         for (std::size_t at = 4; at <= 12; at += 2) Half(k, at, 5);
         k.Word(16, 100);
       },
       NodeChain({kNoAnalogue, kRegulating, kBadArea})},
      {"AreaResponse", CommandCode::SetDistanceRegulatorArea,
       [](PathKernel& k) {
         OnNode0(k);
         Drive(k).axisCount = 1;
         for (std::size_t at = 4; at <= 12; at += 2) Half(k, at, 5);
         k.Word(16, 100);
       },
       NodeChain({kNoAnalogue, kNoResponse})},
      {"AreaRange", CommandCode::SetDistanceRegulatorArea,
       [](PathKernel& k) {
         OnNode0(k);
         Drive(k).axisCount = 1;
         for (std::size_t at = 4; at <= 12; at += 2) Half(k, at, 5);
         k.Word(16, 100);
       },
       NodeChain({kNoAnalogue, kRangeTooLarge})},
      {"RegulatorOn", CommandCode::StartDistanceRegulator,
       [](PathKernel& k) {
         OnNode0(k);
         Drive(k).adActive = 1;
         Drive(k).workingAreaSet = 1;
         // Conversion and working area are both set, so kNotConverting and kNoArea each have a
         // state to clear; word 4 = 1 asks for the regulator on.
         k.Word(4, 1);
       },
       NodeChain({kNotInterpolated, kNoAnalogue, kMotion, kPathMode, kStarted, kNodes,
                  kDrivesPoweredOff, kTeach, kMoveOut, kNotConverting, kNoArea, kStopOnInputSet,
                  kHandwheelSet})},
      {"RegulatorOff", CommandCode::StartDistanceRegulator,
       [](PathKernel& k) {
         OnNode0(k);
         Drive(k).regulatorActive = 1;
         // Switching off is expected to check only the interpolation, analogue and motion
         // conditions, not the power, teach or input states that switching on checks.
         k.Word(4, 0);
       },
       NodeChain({kNotInterpolated, kNoAnalogue, kMotion, kPathMode})},
      {"GetDistanceRegulatorStatus", CommandCode::GetDistanceRegulatorStatus, OnNode0,
       NodeChain({})},
      {"GetDistanceRegulatorPar", CommandCode::GetDistanceRegulatorPar, OnNode0,
       NodeChain({kNoAnalogue})},
  };
  return chains;
}

class DistanceRegulatorGuards : public ::testing::TestWithParam<Chain> {};

TEST_P(DistanceRegulatorGuards, EachConditionAnswersInItsOrder) { ExpectGuardChain(GetParam()); }

// The chain's name becomes the test's suffix, so each command shows up as its own test.
INSTANTIATE_TEST_SUITE_P(EachCode, DistanceRegulatorGuards, ::testing::ValuesIn(RegulatorChains()),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the drive: a state already in force, and the reads of the CAN
// object that polls the A/D PDO.
TEST(DistanceRegulatorCommands, WhatIsInForceAlreadyAnswersWithoutTheDrive) {
  PathKernel k(true);
  OnNode0(k);
  k.Word(4, 0);
  // Switching off what is already off answers success at once. Nothing is sent, and no drive is on
  // the bus here.
  EXPECT_EQ(k.Run(CommandCode::StartAdConversion), common::kKernelSuccess) << "off while off";
  EXPECT_EQ(k.Run(CommandCode::StartDistanceRegulator), common::kKernelSuccess) << "off while off";
  // The value 0xDEAD is stored first, so that the answer of 0 can only come from the status
  // command writing word 4.
  k.Word(4, 0xDEAD);
  EXPECT_EQ(k.Run(CommandCode::GetDistanceRegulatorStatus), common::kKernelSuccess);
  EXPECT_EQ(k.AnswerWord(4), 0u) << "a regulator that is off is not in range";
}

TEST(DistanceRegulatorCommands, TheValueAndStateComeFromTheConversionsObject) {
  PathKernel k(true);
  OnNode0(k);
  Drive(k).adActive = 1;
  Drive(k).regulatorActive = 1;
  canopen::CanObjectList& list = k.kernel().canObjects;
  canopen::CanObjectParameters p;
  p.cobId = 0x381;
  p.length = 4;
  // The test sets up the same object that the conversion sets up on the bus: COB-ID 0x381 with a
  // length of 4. Listing it as peripheralCobIds[0] lets the commands find it for node 0.
  canopen::CanObjectEntry* entry = canopen::AppendCanObject(list, p);
  ASSERT_NE(entry, nullptr);
  list.kernelObjects.peripheralCobIds[0] = 0x381;

  ASSERT_EQ(k.Run(CommandCode::GetAdValue), common::kKernelSuccess);
  EXPECT_EQ(k.AnswerWord(4), 0u) << "not valid before data came";
  EXPECT_EQ(k.AnswerWord(8), 0u) << "no data yet";

  // Bytes 0 and 1 are read low byte first as 0xFFFE at payload 12. Byte 2 set to 1, together with
  // done, makes the validity word and the regulator status read 1.
  entry->data = {0xFE, 0xFF, 1, 1, 0, 0, 0, 0};
  entry->done = 1;
  ASSERT_EQ(k.Run(CommandCode::GetAdValue), common::kKernelSuccess);
  EXPECT_EQ(k.AnswerWord(4), 1u);
  EXPECT_EQ(k.AnswerWord(8), 1u);
  EXPECT_EQ(k.block().Load<std::uint16_t>(cb::PayloadAt(12)).value_or(0), 0xFFFEu);
  ASSERT_EQ(k.Run(CommandCode::GetDistanceRegulatorStatus), common::kKernelSuccess);
  EXPECT_EQ(k.AnswerWord(4), 1u);

  // With byte 2 set to 2 the validity word and the status both fall back to 0, even though data is
  // present.
  entry->data[2] = 2;  // only 1 counts
  entry->data[3] = 0;
  ASSERT_EQ(k.Run(CommandCode::GetAdValue), common::kKernelSuccess);
  EXPECT_EQ(k.AnswerWord(4), 0u);
  ASSERT_EQ(k.Run(CommandCode::GetDistanceRegulatorStatus), common::kKernelSuccess);
  EXPECT_EQ(k.AnswerWord(4), 0u);

  // A failed result on the object passes through unchanged as the answer of both commands.
  entry->result = common::kKernelCanMessageTimeout;
  EXPECT_EQ(k.Run(CommandCode::GetAdValue), common::kKernelCanMessageTimeout);
  EXPECT_EQ(k.Run(CommandCode::GetDistanceRegulatorStatus), common::kKernelCanMessageTimeout);
}

}  // namespace
}  // namespace vantor::kernel
