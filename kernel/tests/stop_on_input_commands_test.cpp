// Commands 87 and 92 on an in-process kernel in CNC mode without nodes:
// their refusals in the order they are tested, each winning over every
// later one, and what a refusal leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/command_codes.h"
#include "common/stop_on_input_records.h"
#include "kernel/server/command_dispatcher.h"
#include "kernel/tests/kernel_stand_in.h"
#include "platform/os/wait.h"

namespace vantor::kernel {
namespace {

namespace cb = common::communication_block;
namespace sp = common::stop_on_input_parameters;
using common::CommandCode;
using common::StatusCode;

// Runs commands straight through DispatchCommand on a kernel without a cycle thread or nodes;
// Reset puts the state flags at a baseline where every check passes, so a test only sets the flags
// it wants refused.
class StopOnInputCommands : public ::testing::Test {
 protected:
  // Run uses the request area's block and its kernelReady event, and the commands take the data
  // locks, so both are created before Reset and before the first Run.
  void SetUp() override {
    testing::CreateStandardRequestArea(kernel_);
    testing::CreateKernelDataLocks(kernel_.data);
    Reset();
  }

  // A kernel that is ready for the mode.
  void Reset() {
    KernelData& data = kernel_.data;
    KernelStateFlags& s = data.state;
    // Each of these flags refuses a command while set, so the baseline clears them; the flags set
    // below refuse while clear.
    for (std::uint32_t* word :
         {&s.resetPending, &s.pathMode, &s.pathStarted, &s.motionActive, &s.motionBreak,
          &s.quickStopping, &s.stopped, &s.stopOnInputInitialised, &s.stopOnInputActive,
          &s.stopOnInputTriggered, &s.handwheelInitialised}) {
      *word = 0;
    }
    s.cycleRunning = 1;
    s.busOk = 1;
    s.syncRunning = 1;
    s.peripheryPdoOk = 1;
    s.SetCncInitialised(true);
    // With no nodes, a mode that needs drive axes has none: mode 2 from this baseline is refused
    // as invalid parameters, which the last condition of the parameter order relies on.
    data.nodeConfiguration.table.nodeCount = 0;
    data.nodeConfiguration.table.stopOnInputCapable = 1;
  }

  // Writes the code and presets the result to success, so the value read back is what the dispatch
  // wrote over it.
  StatusCode Run(CommandCode code) {
    auto block = kernel_.Block();
    block.Set(cb::kCommandCode, static_cast<std::uint32_t>(code));
    block.Set(cb::kResult, common::kKernelSuccess);
    EXPECT_EQ(DispatchCommand(kernel_), AfterCommand::KeepServing);
    // The dispatch must have signalled kernelReady by the time it returns (a zero timeout);
    // resetting it here means the next Run sees only its own signal and not one left over.
    EXPECT_EQ(os::WaitForOne(kernel_.standard.kernelReady, 0).kind, os::WaitKind::Signalled);
    kernel_.standard.kernelReady.Reset();
    return block.Get(cb::kResult);
  }

  // Only the mode is set; every other field keeps the value a fresh sp::Record holds.
  StatusCode SetParameters(std::uint8_t mode) {
    sp::Record record;
    record.Set(sp::kMode, mode);
    kernel_.Block().CopyIn(sp::kBlockOffset, record.Bytes());
    return Run(CommandCode::SetStopOnInputModePar);
  }

  StatusCode RunMode(bool arm) {
    kernel_.Block().Set(common::stop_on_input_run::kArm, arm ? 1u : 0u);
    return Run(CommandCode::RunStopOnInputMode);
  }

  // name labels the failure message, apply forces one refusing state onto the data, and result is
  // the answer that state must produce.
  struct Condition {
    std::string name;
    std::function<void(KernelData&)> apply;
    StatusCode result;
  };

  // With every condition from i on in force, condition i answers: each
  // refuses on its own and wins over every later one.
  void ExpectOrder(const std::vector<Condition>& conditions,
                   const std::function<StatusCode()>& command) {
    // For conditions A, B, C: round 0 applies all three and expects A's answer, round 1 applies B
    // and C and expects B's, round 2 applies C alone and expects C's; Reset between rounds keeps
    // one round's state out of the next.
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      Reset();
      for (std::size_t j = i; j < conditions.size(); ++j) conditions[j].apply(kernel_.data);
      EXPECT_EQ(command(), conditions[i].result) << conditions[i].name;
    }
  }

  Kernel kernel_;
};

TEST_F(StopOnInputCommands, SettingTheParametersRefusesInOrder) {
  // The last condition applies nothing, so it checks that the baseline itself (mode 2, no nodes)
  // is refused as invalid parameters.
  const std::vector<Condition> conditions = {
      {"cycle", [](KernelData& d) { d.state.cycleRunning = 0; }, kCycleNotRunning},
      {"bus", [](KernelData& d) { d.state.busOk = 0; }, common::kKernelCanBusDisturbed},
      {"reset", [](KernelData& d) { d.state.resetPending = 1; }, common::kKernelResetNotDone},
      {"capability", [](KernelData& d) { d.nodeConfiguration.table.stopOnInputCapable = 0; },
       common::kKernelDriveFirmwareWrong},
      {"sync", [](KernelData& d) { d.state.syncRunning = 0; }, common::kKernelSyncObjectFailed},
      {"periphery", [](KernelData& d) { d.state.peripheryPdoOk = 0; },
       common::kKernelPeripheryPdoInvalid},
      {"motion", [](KernelData& d) { d.state.motionActive = 1; },
       common::kKernelMovementSegmentActive},
      {"break", [](KernelData& d) { d.state.motionBreak = 1; }, common::kKernelBreakModeActive},
      {"quick stop", [](KernelData& d) { d.state.stopped = 1; }, common::kKernelQuickStopActive},
      {"handwheel", [](KernelData& d) { d.state.handwheelInitialised = 1; },
       common::kKernelHandwheelAlreadyInitialized},
      {"mode without axes", [](KernelData&) {}, common::kKernelStopOnInputParameterInvalid},
  };
  ExpectOrder(conditions, [&] { return SetParameters(2); });
  // Mode 0 while nothing is set up changes nothing.
  Reset();
  EXPECT_EQ(SetParameters(0), common::kKernelSuccess);
  EXPECT_EQ(kernel_.data.state.stopOnInputInitialised, 0u);
}

TEST_F(StopOnInputCommands, ArmingRefusesInOrderAndDisarmingWhileNotArmedSucceeds) {
  // Arming is not checked for cycle, bus, capability or handwheel; the last condition restates the
  // baseline, so every earlier condition is tested with the mode not set up and must still win.
  const std::vector<Condition> conditions = {
      {"reset", [](KernelData& d) { d.state.resetPending = 1; }, common::kKernelResetNotDone},
      {"sync", [](KernelData& d) { d.state.syncRunning = 0; }, common::kKernelSyncObjectFailed},
      {"periphery", [](KernelData& d) { d.state.peripheryPdoOk = 0; },
       common::kKernelPeripheryPdoInvalid},
      {"path mode", [](KernelData& d) { d.state.pathStarted = 1; }, common::kKernelPathModeError},
      {"motion", [](KernelData& d) { d.state.motionActive = 1; },
       common::kKernelMovementSegmentActive},
      {"break", [](KernelData& d) { d.state.motionBreak = 1; }, common::kKernelBreakModeActive},
      {"quick stop", [](KernelData& d) { d.state.quickStopping = 1; },
       common::kKernelQuickStopActive},
      {"not set up", [](KernelData& d) { d.state.stopOnInputInitialised = 0; },
       common::kKernelStopOnInputNotInitialized},
  };
  ExpectOrder(conditions, [&] { return RunMode(true); });

  Reset();
  // With the mode set up and armed and nothing else refusing, a second arm answers that the mode
  // is in action.
  kernel_.data.state.stopOnInputInitialised = 1;
  kernel_.data.state.stopOnInputActive = 1;
  EXPECT_EQ(RunMode(true), common::kKernelStopOnInputInAction);
  // A refused arm leaves the mode armed as it was; the disarm of a mode not
  // armed has nothing to do, whatever else holds.
  EXPECT_EQ(kernel_.data.state.stopOnInputActive, 1u);
  Reset();
  kernel_.data.state.motionActive = 1;
  EXPECT_EQ(RunMode(false), common::kKernelSuccess);
}

TEST_F(StopOnInputCommands, PortAndBitOfTheInputAxis) {
  KernelData& data = kernel_.data;
  // Mode 2 reads the port of the node named by inputAxis: node 1's 0xA5, not node 0's 0x0F, so
  // which one was read shows in the answer.
  data.state.stopOnInputInitialised = 1;
  data.stopOnInputParameters.mode = 2;
  data.stopOnInputParameters.inputAxis = 1;
  data.motionRuntime.nodes[0].inputPort = 0x0F;
  data.motionRuntime.nodes[1].inputPort = 0xA5;
  ASSERT_EQ(Run(CommandCode::ReadStopOnInputModePort), common::kKernelSuccess);
  EXPECT_EQ(kernel_.Block().Get(common::stop_on_input_port::kPort), 0xA5);
  struct Case {
    std::uint8_t bit;
    std::uint8_t value;
  };
  // A bit number beyond the byte reads 0, however large.
  for (const Case c : {Case{0, 1}, Case{1, 0}, Case{7, 1}, Case{8, 0}, Case{200, 0}}) {
    kernel_.Block().Set(common::stop_on_input_bit::kBitNumber, c.bit);
    // Presetting 0x55, which no case expects, shows the command wrote the bit value each time.
    kernel_.Block().Set(common::stop_on_input_bit::kBitValue, 0x55);
    ASSERT_EQ(Run(CommandCode::ReadStopOnInputModeBit), common::kKernelSuccess);
    EXPECT_EQ(kernel_.Block().Get(common::stop_on_input_bit::kBitValue), c.value) << int{c.bit};
  }
  // Mode 1 reads the first node's port.
  data.stopOnInputParameters.mode = 1;
  ASSERT_EQ(Run(CommandCode::ReadStopOnInputModePort), common::kKernelSuccess);
  EXPECT_EQ(kernel_.Block().Get(common::stop_on_input_port::kPort), 0x0F);
  // Once the mode is no longer set up, the port read is refused.
  data.state.stopOnInputInitialised = 0;
  EXPECT_EQ(Run(CommandCode::ReadStopOnInputModePort), common::kKernelStopOnInputNotInitialized);
}

// Code 93: input 4 of a drive that has it, after the kernel's own checks
// in their order; every other input, axis or drive is refused.
TEST_F(StopOnInputCommands, TheMainAmplifierInputIsInputFourOfADriveThatHasIt) {
  namespace mi = common::main_amplifier_input;
  KernelData& data = kernel_.data;
  // Places a drive with node id 1 and input 4 at place 0 and counts it as the only node; Reset
  // sets the count back to 0, so it is called again after each Reset.
  const auto placeInputDrive = [&] {
    canopen::NodeObject& node = *data.nodeConfiguration.Place(0, canopen::NodeSetup{.nodeId = 1});
    node.inputCapabilities = canopen::kInputCapabilityInput4;
    data.nodeConfiguration.table.nodeCount = 1;
  };
  const auto read = [&](std::int32_t axisIndex, std::uint8_t axis, std::uint8_t input) {
    kernel_.Block().Set(mi::kAxisIndex, axisIndex);
    kernel_.Block().Set(mi::kAxis, axis);
    kernel_.Block().Set(mi::kInputNumber, input);
    // 0x55 in the output beforehand lets the test tell an untouched answer from a written one.
    kernel_.Block().Set(mi::kInputSet, std::uint8_t{0x55});
    return Run(CommandCode::ReadMainAmplifyInputBit);
  };

  const std::vector<Condition> conditions = {
      {"uninitialised", [](KernelData& d) { d.state.SetCncInitialised(false); },
       common::kKernelCncNotInitialized},
      {"reset", [](KernelData& d) { d.state.resetPending = 1; }, common::kKernelResetNotDone},
      {"cycle", [](KernelData& d) { d.state.cycleRunning = 0; }, kCycleNotRunning},
      {"bus", [](KernelData& d) { d.state.busOk = 0; }, common::kKernelCanBusDisturbed},
      {"sync", [](KernelData& d) { d.state.syncRunning = 0; }, common::kKernelSyncObjectFailed},
      {"no input 4", [](KernelData& d) { d.nodeConfiguration.Node(0)->can->inputCapabilities = 0; },
       common::kKernelInputPortParameterInvalid},
  };
  // The same order check as ExpectOrder, with the drive placed after Reset because the last
  // condition changes Node(0).
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    Reset();
    placeInputDrive();
    for (std::size_t j = i; j < conditions.size(); ++j) conditions[j].apply(data);
    EXPECT_EQ(read(0, 0, 4), conditions[i].result) << conditions[i].name;
    // A refusal leaves the answer byte as it was.
    EXPECT_EQ(kernel_.Block().Get(mi::kInputSet), 0x55) << conditions[i].name << ": untouched";
  }

  Reset();
  placeInputDrive();
  const struct {
    const char* name;
    std::int32_t axisIndex;
    std::uint8_t axis;
    std::uint8_t input;
  } refused[] = {
      {"axis index beyond the nodes", 1, 0, 4},
      {"negative axis index", -1, 0, 4},
      {"an axis other than 0", 0, 1, 4},
      {"input 3", 0, 0, 3},
      {"input 5", 0, 0, 5},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(read(c.axisIndex, c.axis, c.input), common::kKernelInputPortParameterInvalid)
        << c.name;
  }
  // Only bit 4 of the input byte counts: 0x10 and 0xFF have it set and read 1, 0xEF and 0x00 have
  // it clear and read 0.
  for (const auto& [inputs, set] :
       {std::pair<std::uint8_t, std::uint8_t>{0x10, 1}, {0xEF, 0}, {0xFF, 1}, {0x00, 0}}) {
    data.motionRuntime.nodes[0].inputByte = inputs;
    ASSERT_EQ(read(0, 0, 4), common::kKernelSuccess) << int{inputs};
    EXPECT_EQ(kernel_.Block().Get(mi::kInputSet), set) << int{inputs};
  }
}

}  // namespace
}  // namespace vantor::kernel
