/*
 * Handles the stop-on-input commands. Each handler reads its request from the command block, runs
 * a worker and answers with the worker's status. Workers that talk to the drives first check the
 * CAN state and take every node lock, then build a service host and context. They test the kernel
 * state flags under the kernel data lock, leave the lock for the drive services, and take it again
 * to write the results. The state they share is data.state (stopOnInputInitialised,
 * stopOnInputActive, stopOnInputTriggered), the stored data.stopOnInputParameters and the input
 * watch in data.motionRuntime. Setting the parameters must succeed before the reading and arming
 * commands pass, since those refuse with kKernelStopOnInputNotInitialized until
 * stopOnInputInitialised is 1.
 */
#include "kernel/commands/stop_on_input_commands.h"

#include "common/stop_on_input_records.h"
#include "kernel/can_objects/can_object_admission.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/commands/axis_command_support.h"
#include "kernel/commands/kernel_service_host.h"
#include "kernel/commands/node_lock_scopes.h"
#include "kernel/data/kernel_guards.h"
#include "kernel/drives/drive_reads.h"
#include "kernel/motion/wire_values.h"
#include "kernel/stop_on_input/stop_on_input_drives.h"
#include "kernel/stop_on_input/stop_on_input_pdos.h"

namespace vantor::kernel {

namespace {

namespace sp = common::stop_on_input_parameters;
namespace cb = common::communication_block;
using canopen::ServiceContext;
using canopen::StopOnInputMode;
using canopen::StopOnInputParameters;
using common::StatusCode;

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// The drives' input 4, as the cyclic answer carries the digital inputs.
constexpr std::uint8_t kInput4 = 0x10;
// 0x10 above is bit 4 of the input byte, the bit this input number 4 is read from.
constexpr std::uint8_t kMainAmplifierInput = 4;

// The interpolated axes the cycle watches.
std::uint32_t WatchedAxes(const KernelData& data) {
  // The smaller of the two counts bounds every loop over motionRuntime.nodes, so no loop reaches
  // past the configured nodes.
  return std::min<std::uint32_t>(data.nodeConfiguration.interpolatedNodeCount,
                                 data.nodeConfiguration.BoundedNodeCount());
}

// What follows a change of the mode: not armed, nothing fired, the watch
// taking the stored pattern, and every watched port set apart from it so
// that only a fresh input fires.
void ResetInputWatch(KernelData& data) {
  KernelStateFlags& s = data.state;
  s.stopOnInputActive = 0;
  s.stopOnInputTriggered = 0;
  const StopOnInputParameters& p = data.stopOnInputParameters;
  StopOnInputWatch& watch = data.motionRuntime.stopOnInput;
  const bool initialised = s.stopOnInputInitialised != 0;
  // The watch is armed only while the parameters are in force; after switching off it stays
  // disarmed.
  watch.armed = initialised ? 1 : 0;
  watch.inputMask = p.inputMask;
  watch.inputPattern = p.inputLevels;
  for (std::uint32_t a = 0; a < WatchedAxes(data); ++a) {
    NodeAxisRuntime& axis = data.motionRuntime.nodes[a];
    // Every masked bit is set opposite to the wanted level: mask 0x03 and levels 0x01 give ~0x01 =
    // 0xFE, so bit 0 reads 0 against the wanted 1 and bit 1 reads 1 against the wanted 0. When not
    // initialised the ports read 0.
    axis.inputPort =
        initialised ? static_cast<std::uint8_t>(~(p.inputMask & p.inputLevels)) : std::uint8_t{0};
    axis.inputHit = 0;
  }
}

void ClearInputHits(KernelData& data) {
  for (std::uint32_t a = 0; a < WatchedAxes(data); ++a) data.motionRuntime.nodes[a].inputHit = 0;
}

// One node with an active distance regulator is enough to refuse switching the mode on.
bool AnyDistanceRegulator(const KernelData& data) {
  const NodeConfiguration& nodes = data.nodeConfiguration;
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    const NodeObject* node = nodes.Node(i);
    if (node != nullptr && node->can->regulatorActive != 0) return true;
  }
  return false;
}

// Code 87's state tests under the lock, steps 3 to 7 of its order; `p`
// completed by the validation. Success with `nothingToDo` leaves all as is.
[[nodiscard]] StatusCode CheckSetRequest(Kernel& kernel, StopOnInputParameters& p,
                                         bool& nothingToDo) {
  KernelData& data = kernel.data;
  const KernelStateFlags& s = data.state;
  // The tests run in a fixed order and the first failing one answers, so a pending reset hides
  // every later refusal.
  if (s.resetPending != 0) return common::kKernelResetNotDone;
  if (data.nodeConfiguration.table.stopOnInputCapable == 0) {
    return common::kKernelDriveFirmwareWrong;
  }
  if (s.syncRunning == 0) return common::kKernelSyncObjectFailed;
  if (s.peripheryPdoOk == 0) return common::kKernelPeripheryPdoInvalid;
  if (s.motionActive != 0) return common::kKernelMovementSegmentActive;
  if (s.motionBreak != 0) return common::kKernelBreakModeActive;
  if (s.quickStopping != 0 || s.stopped != 0) return common::kKernelQuickStopActive;
  // Any mode other than Off counts as switching on; Off requests skip the regulator, handwheel and
  // already-initialised tests.
  const bool on = p.Mode() != StopOnInputMode::Off;
  if (on && AnyDistanceRegulator(data)) return common::kKernelDistanceControlActive;
  if (on && s.handwheelInitialised != 0) return common::kKernelHandwheelAlreadyInitialized;
  const canopen::StopOnInputMachine machine = canopen::DescribeStopOnInputMachine(
      data.nodeConfiguration.table, data.nodeConfiguration.interpolatedNodeCount);
  // The validation receives this test so that each COB-ID in the parameters is checked against the
  // node table and the user CAN objects already registered.
  const auto cobIdFree = [&](std::uint8_t nodeId, std::uint16_t cobId) {
    return canopen::IsUserCobIdFree(0, nodeId, cobId, data.nodeConfiguration.table,
                                    kernel.canObjects) != 0;
  };
  if (!canopen::ValidateStopOnInputPar(p, machine, cobIdFree)) {
    return common::kKernelStopOnInputParameterInvalid;
  }
  // This test comes after the validation, so invalid parameters are reported even when the mode is
  // already on.
  if (on && s.stopOnInputInitialised != 0) return common::kKernelStopOnInputAlreadyInitialized;
  if (CheckNodeStates(data.nodeConfiguration, s, NodeResults::Set) != common::kKernelSuccess) {
    return common::kKernelNodeWasInErrorState;
  }
  // An Off request while nothing is initialised succeeds without any drive traffic.
  nothingToDo = !on && s.stopOnInputInitialised == 0;
  return common::kKernelSuccess;
}

// Steps 8 to 10: the drives switched on with `p`, or off with the stored
// parameters; the stored record follows only a success.
StatusCode SwitchDrives(ServiceContext& context, KernelData& data, const StopOnInputParameters& p) {
  // Switching off uses the stored parameters rather than `p`, so the drives are undone with the
  // settings they were configured with.
  if (p.Mode() == StopOnInputMode::Off) {
    StopOnInputParameters stored;
    {
      KernelDataLock lock(data);
      stored = data.stopOnInputParameters;
    }
    // Off runs as drives off, then position resynchronisation, then PDOs off; the first failure
    // stops the chain and returns with the stored state unchanged.
    StatusCode r = canopen::ConfigureStopOnInputDrives(context, stored, false);
    if (!Failed(r)) r = canopen::ResynchroniseAxisPositions(context);
    if (!Failed(r)) r = canopen::ConfigureStopOnInputPdos(context, stored, false);
    if (Failed(r)) return r;
    KernelDataLock lock(data);
    // The mode and the initialised flag drop only after all three steps succeeded.
    data.stopOnInputParameters.mode = 0;
    data.state.stopOnInputInitialised = 0;
    return common::kKernelSuccess;
  }
  // The port modes are checked before anything is written to the drives, so a refusal here leaves
  // nothing to undo.
  if (const StatusCode r = canopen::CheckStopOnInputPortModes(context, p); Failed(r)) return r;
  StatusCode r = canopen::ConfigureStopOnInputDrives(context, p, true);
  if (!Failed(r)) {
    r = canopen::ConfigureStopOnInputPdos(context, p, true);
    // A PDO failure undoes the PDOs, then falls through so the drives are undone as well; the
    // results of these undo calls are ignored and the first failure is returned.
    if (Failed(r)) static_cast<void>(canopen::ConfigureStopOnInputPdos(context, p, false));
  }
  if (Failed(r)) {
    static_cast<void>(canopen::ConfigureStopOnInputDrives(context, p, false));
    return r;
  }
  KernelDataLock lock(data);
  // The new parameters and the initialised flag are stored only after both drives and PDOs are
  // configured.
  data.stopOnInputParameters = p;
  data.state.stopOnInputInitialised = 1;
  return common::kKernelSuccess;
}

[[nodiscard]] StatusCode SetParameters(Kernel& kernel, StopOnInputParameters p) {
  KernelData& data = kernel.data;
  // The CAN state is tested before the node locks are taken, so a refusal here holds no lock.
  if (const StatusCode state = CheckCanState(data); Failed(state)) return state;
  // The node locks are held for the whole command, across the drive services that run outside the
  // data lock.
  const AllNodeLocks nodeLocks(data);
  KernelServiceHost host(data, kernel.canObjects);
  ServiceContext context = host.Context();
  {
    KernelDataAndObjectListLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    bool nothingToDo = false;
    if (const StatusCode refused = CheckSetRequest(kernel, p, nothingToDo); Failed(refused)) {
      return refused;
    }
    if (nothingToDo) return common::kKernelSuccess;
  }
  // SwitchDrives takes the kernel data lock itself for its short reads and writes, so it runs
  // after the checking scope has closed.
  const StatusCode result = SwitchDrives(context, data, p);
  // When the cycle is not running the node records are not re-armed.
  if (result == kCycleNotRunning) return result;
  if (!Failed(result)) {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    // The watch is reset only after a successful switch, so a failed one leaves the old watch in
    // place.
    ResetInputWatch(data);
  }
  // The node records are re-armed after success and after any failure other than kCycleNotRunning;
  // the result of this call is ignored.
  static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  return result;
}

// The tests of the reading commands 89 to 91, under the kernel data lock.
[[nodiscard]] StatusCode CheckReadable(const KernelData& data) {
  if (data.state.resetPending != 0) return common::kKernelResetNotDone;
  if (data.nodeConfiguration.table.stopOnInputCapable == 0) {
    return common::kKernelDriveFirmwareWrong;
  }
  if (data.state.stopOnInputInitialised == 0) return common::kKernelStopOnInputNotInitialized;
  return common::kKernelSuccess;
}

[[nodiscard]] StatusCode LatchedPositions(Kernel& kernel) {
  KernelData& data = kernel.data;
  if (const StatusCode state = CheckCanState(data); Failed(state)) return state;
  const AllNodeLocks nodeLocks(data);
  KernelServiceHost host(data, kernel.canObjects);
  ServiceContext context = host.Context();
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    if (const StatusCode refused = CheckReadable(data); Failed(refused)) return refused;
  }
  // The drives are first asked whether positions were latched at all; if not, no positions are
  // read and the payload keeps the zeros the handler wrote.
  if (const StatusCode r = canopen::AreStopOnInputPositionsLatched(context); Failed(r)) return r;
  canopen::LatchedPositions positions;
  if (const StatusCode r = canopen::ReadStopOnInputLatchedPositions(context, positions);
      Failed(r)) {
    return r;
  }
  KernelDataLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  // At most the smaller of the positions read and the record's axis count are written.
  for (std::uint32_t a = 0; a < positions.count && a < common::stop_on_input_latched::kAxes; ++a) {
    const double offset =
        a < ConfiguredCoordinateCount(data) ? data.coordinates[a].zeroOffset : 0.0;
    // Each axis takes 8 bytes at offset 8 * a. For example, 1000 increments with a zero offset of
    // 250 give 750 at bytes 8 to 15 for a = 1; an axis without a configured coordinate gets its
    // raw increments.
    PutPayloadWireValue(kernel, 8 * a, static_cast<double>(positions.increments[a]) - offset);
  }
  return common::kKernelSuccess;
}

// The watched port byte: the first node's in mode 1, else the input axis's.
template <typename Answer>
[[nodiscard]] StatusCode ReadPort(Kernel& kernel, Answer answer) {
  KernelData& data = kernel.data;
  if (const StatusCode state = CheckCanState(data); Failed(state)) return state;
  // The lock stays held while `answer` writes the port byte, so the byte cannot change between
  // test and read.
  KernelDataLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  if (const StatusCode refused = CheckReadable(data); Failed(refused)) return refused;
  const StopOnInputParameters& p = data.stopOnInputParameters;
  const std::int32_t axis = p.Mode() == StopOnInputMode::InputModule ? 0 : p.inputAxis;
  // An input axis outside 0 to kMaxNodes - 1 answers a port of 0 rather than indexing past the
  // runtime nodes.
  const std::uint8_t port = axis >= 0 && static_cast<std::uint32_t>(axis) < canopen::kMaxNodes
                                ? data.motionRuntime.nodes[static_cast<std::size_t>(axis)].inputPort
                                : std::uint8_t{0};
  answer(port);
  return common::kKernelSuccess;
}

// Code 92's tests under the lock, in its order.
[[nodiscard]] StatusCode CheckRunRequest(KernelData& data, bool arm, bool& nothingToDo) {
  const KernelStateFlags& s = data.state;
  // Disarming a mode that is not armed succeeds before any other test, so it is never refused.
  nothingToDo = !arm && s.stopOnInputActive == 0;
  if (nothingToDo) return common::kKernelSuccess;
  // Sync, periphery PDO, break and quick-stop refuse only an arm; path mode, motion, the node
  // states and initialisation are tested for both directions.
  if (arm && s.syncRunning == 0) return common::kKernelSyncObjectFailed;
  if (arm && s.peripheryPdoOk == 0) return common::kKernelPeripheryPdoInvalid;
  if (s.pathMode != 0 || s.pathStarted != 0) return common::kKernelPathModeError;
  if (s.motionActive != 0) return common::kKernelMovementSegmentActive;
  if (arm && s.motionBreak != 0) return common::kKernelBreakModeActive;
  if (arm && (s.quickStopping != 0 || s.stopped != 0)) return common::kKernelQuickStopActive;
  if (CheckNodeStates(data.nodeConfiguration, s, NodeResults::Set) != common::kKernelSuccess) {
    return common::kKernelNodeWasInErrorState;
  }
  if (s.stopOnInputInitialised == 0) return common::kKernelStopOnInputNotInitialized;
  if (arm && s.stopOnInputActive != 0) return common::kKernelStopOnInputInAction;
  return common::kKernelSuccess;
}

[[nodiscard]] StatusCode RunMode(Kernel& kernel, bool arm) {
  KernelData& data = kernel.data;
  // This first test reads the flag before any lock is taken; the reset test then runs under the
  // lock before the node locks are acquired.
  if (!data.state.IsCncInitialised()) return common::kKernelCncNotInitialized;
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    if (data.state.resetPending != 0) return common::kKernelResetNotDone;
  }
  const AllNodeLocks nodeLocks(data);
  KernelServiceHost host(data, kernel.canObjects);
  ServiceContext context = host.Context();
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    bool nothingToDo = false;
    if (const StatusCode refused = CheckRunRequest(data, arm, nothingToDo); Failed(refused)) {
      return refused;
    }
    if (nothingToDo) return common::kKernelSuccess;
  }
  StatusCode result = canopen::ArmStopOnInputDrives(context, arm);
  // An arm that failed on one drive must not leave the others armed while
  // the mode counts as not armed: they would stop the machine unseen.
  if (arm && Failed(result) && result != kCycleNotRunning) {
    static_cast<void>(canopen::ArmStopOnInputDrives(context, false));
  }
  bool fired = false;
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    // Whether the stop fired is captured before the flag is cleared, because the resynchronisation
    // below depends on it.
    fired = data.state.stopOnInputTriggered != 0;
    // Only a successful arm sets the mode active; a failed arm, and any disarm, leave it at 0.
    data.state.stopOnInputActive = arm && !Failed(result) ? 1 : 0;
    data.state.stopOnInputTriggered = 0;
    ClearInputHits(data);
  }
  // After a stop that fired, the drives' positions are resynchronised, and only on a successful
  // disarm.
  if (!arm && !Failed(result) && fired) result = canopen::ResynchroniseAxisPositions(context);
  if (result == kCycleNotRunning) return result;
  static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  return result;
}

[[nodiscard]] StatusCode MainAmplifierInput(Kernel& kernel, std::uint8_t& inputSet) {
  KernelData& data = kernel.data;
  namespace mi = common::main_amplifier_input;
  const auto block = kernel.Block();
  // The request fields are read from the block before any state test.
  const std::int32_t axisIndex = block.Get(mi::kAxisIndex);
  const std::uint8_t axis = block.Get(mi::kAxis);
  const std::uint8_t input = block.Get(mi::kInputNumber);
  if (!data.state.IsCncInitialised()) return common::kKernelCncNotInitialized;
  KernelDataLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  const KernelStateFlags& s = data.state;
  if (s.resetPending != 0) return common::kKernelResetNotDone;
  if (s.cycleRunning == 0) return kCycleNotRunning;
  if (s.busOk == 0) return common::kKernelCanBusDisturbed;
  if (s.syncRunning == 0) return common::kKernelSyncObjectFailed;
  const NodeConfiguration& nodes = data.nodeConfiguration;
  const NodeObject* node =
      axisIndex >= 0 ? nodes.Node(static_cast<std::uint32_t>(axisIndex)) : nullptr;
  // Only axis 0 and input number 4 are accepted, and only on a node whose input capabilities
  // include input 4; a negative or unplaced index gives no node and the same refusal.
  if (node == nullptr || axis != 0 || input != kMainAmplifierInput ||
      (node->can->inputCapabilities & canopen::kInputCapabilityInput4) == 0) {
    return common::kKernelInputPortParameterInvalid;
  }
  const std::uint8_t inputs =
      data.motionRuntime.nodes[static_cast<std::size_t>(axisIndex)].inputByte;
  // The answer is 1 when bit 4 of the node's input byte in the motion runtime is set, else 0.
  inputSet = (inputs & kInput4) != 0 ? 1 : 0;
  return common::kKernelSuccess;
}

}  // namespace

AfterCommand HandleSetStopOnInputModePar(Kernel& kernel) {
  sp::Record record;
  // The parameter record is copied out of the block at its offset and decoded before SetParameters
  // checks anything.
  kernel.Block().CopyOut(sp::kBlockOffset, record.MutableBytes());
  AnswerCommand(kernel, SetParameters(kernel, canopen::DecodeStopOnInputParameters(record)));
  return AfterCommand::KeepServing;
}

AfterCommand HandleGetStopOnInputModePar(Kernel& kernel) {
  KernelData& data = kernel.data;
  StatusCode result = common::kKernelCncNotInitialized;
  sp::Record record;
  if (data.state.IsCncInitialised()) {
    KernelDataLock lock(data);
    if (lock.held()) {
      // Without stored parameters only the mode byte is written.
      if (data.stopOnInputParameters.mode != 0) {
        record = canopen::EncodeStopOnInputParameters(data.stopOnInputParameters);
      }
      result = common::kKernelSuccess;
    }
  }
  if (result == common::kKernelSuccess) {
    auto block = kernel.Block();
    // A stored mode of 0 leaves the record empty, so only its first byte is set to 0 in the block.
    if (record.Get(sp::kMode) == 0) {
      block.Set(common::Field<std::uint8_t, sp::kBlockOffset>{}, 0);
    } else {
      block.CopyIn(sp::kBlockOffset, record.Bytes());
    }
  }
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleGetStopOnInputLatchedPos(Kernel& kernel) {
  // The payload is zeroed before the work starts, so every refusal and every axis left unwritten
  // reads as 0.
  kernel.Block().Fill(cb::kPayloadOffset, common::stop_on_input_latched::kRecordSize, 0);
  AnswerCommand(kernel, LatchedPositions(kernel));
  return AfterCommand::KeepServing;
}

AfterCommand HandleReadStopOnInputBit(Kernel& kernel) {
  namespace sb = common::stop_on_input_bit;
  const std::uint8_t bit = kernel.Block().Get(sb::kBitNumber);
  const StatusCode result = ReadPort(kernel, [&](std::uint8_t port) {
    // A bit number of 8 or more reads as 0; for example port 0x12 and bit 4 give 1.
    const std::uint8_t value = bit < 8 ? static_cast<std::uint8_t>((port >> bit) & 1u) : 0;
    kernel.Block().Set(sb::kBitValue, value);
  });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleReadStopOnInputPort(Kernel& kernel) {
  const StatusCode result = ReadPort(kernel, [&](std::uint8_t port) {
    kernel.Block().Set(common::stop_on_input_port::kPort, port);
  });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleRunStopOnInputMode(Kernel& kernel) {
  // Any non-zero byte arms and 0 disarms.
  const bool arm = kernel.Block().Get(common::stop_on_input_run::kArm) != 0;
  AnswerCommand(kernel, RunMode(kernel, arm));
  return AfterCommand::KeepServing;
}

AfterCommand HandleReadMainAmplifyInputBit(Kernel& kernel) {
  std::uint8_t inputSet = 0;
  const StatusCode result = MainAmplifierInput(kernel, inputSet);
  // The input byte is written only on success; on a refusal the block keeps what was there.
  if (result == common::kKernelSuccess) {
    kernel.Block().Set(common::main_amplifier_input::kInputSet, inputSet);
  }
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
