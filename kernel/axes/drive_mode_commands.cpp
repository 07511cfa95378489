/*
 * Five drive commands share one frame: each handler reads payload word 0 (an on/off flag, or a
 * node mask for the move-out), hands gates, a guard list and three lambdas to SwitchDrives, and
 * answers with its result. SwitchDrives checks the gates and takes every node's mutexes. Under the
 * kernel data lock it resets the node results, checks the guards and asks whether anything is to
 * change. The drive services then run outside that lock, and the nodes' records are re-armed. Only
 * after both succeed is the new state flag written under the lock, so powerOff, teachMode,
 * limitSwitchBridge and limitSwitchLeave change only once the drives have switched.
 */
#include "kernel/axes/drive_mode_commands.h"

#include "kernel/commands/axis_command_support.h"
#include "kernel/commands/kernel_service_host.h"
#include "kernel/commands/node_lock_scopes.h"
#include "kernel/commands/node_results.h"
#include "kernel/data/kernel_guards.h"
#include "kernel/drives/axis_chain.h"
#include "kernel/drives/drive_parameters.h"
#include "kernel/drives/drive_reads.h"
#include "kernel/drives/drive_services.h"
#include "kernel/drives/modes_of_operation.h"
#include "kernel/moveout/leave_mode.h"
#include "kernel/moveout/limit_switch_moveout.h"

namespace vantor::kernel {

namespace {

using canopen::ServiceContext;
using common::StatusCode;
using G = MotionGuard;

// Every code other than kKernelSuccess counts as a failure here, and the frame below tests each of
// its steps with this.
bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// What a command tests before it takes the nodes' mutexes.
struct DriveCommandGates {
  bool canState = false;      // initialised, cycle running, bus in order
  bool resetPending = false;  // no reset pending
};

// Returns the first refusal in a fixed order: not initialised, then the CAN state, then a pending
// reset. The reset flag is read under the kernel data lock, and a lock that cannot be taken is
// answered as not initialised.
[[nodiscard]] StatusCode CheckGates(KernelData& data, DriveCommandGates gates) {
  if (!data.state.IsCncInitialised()) return common::kKernelCncNotInitialized;
  if (gates.canState) {
    if (const StatusCode state = CheckCanState(data); Failed(state)) return state;
  }
  if (gates.resetPending) {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    if (data.state.resetPending != 0) return common::kKernelResetNotDone;
  }
  return common::kKernelSuccess;
}

// The frame of every drive command: its gates; every node's mutexes; under
// the kernel data lock the node results reset, the guards and `wanted`
// (false: the state asked for is in force, nothing to do); then without
// the lock `switchDrives`; the nodes' records re-armed, collecting their
// results only after a success; and on success `apply` under the lock.
template <typename Wanted, typename Switch, typename Apply>
StatusCode SwitchDrives(Kernel& kernel, DriveCommandGates gates, std::span<const G> guards,
                        Wanted wanted, Switch switchDrives, Apply apply) {
  KernelData& data = kernel.data;
  if (const StatusCode gate = CheckGates(data, gates); Failed(gate)) return gate;
  // The node mutexes are taken before the kernel data lock and live to the end of the call, so
  // they stay held across the drive services and the record arming.
  const AllNodeLocks nodeLocks(data);
  KernelServiceHost host(data, kernel.canObjects);
  ServiceContext context = host.Context();
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    // The node results are reset before the guards are checked, so even a refused command or one
    // with nothing to do clears them.
    ResetNodeResults(data, context);
    if (const StatusCode refused = CheckMotionGuards(data, guards); Failed(refused)) {
      return refused;
    }
    // When the state asked for is already in force, success is answered without touching the
    // drives or re-arming any record.
    if (!wanted(data)) return common::kKernelSuccess;
  }
  // The drive services run without the kernel data lock and only under the node mutexes.
  StatusCode result = switchDrives(context);
  // A cycle that is gone has no records left to arm.
  if (result == kCycleNotRunning) return result;
  if (Failed(result)) {
    // After a failed switch the records are still re-armed, with false as the last argument where
    // the success path passes true. The arming's own result is dropped, and the switch's failure
    // is answered.
    static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
    return result;
  }
  // After a successful switch, apply runs only if this arming also succeeds.
  result = canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, true);
  if (Failed(result)) return result;
  // The lock is taken anew, so the state flag is written only after the drives and records are
  // done.
  KernelDataLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  apply(data);
  return common::kKernelSuccess;
}

bool On(std::uint32_t value) { return value != 0; }

// Each guard list is passed to CheckMotionGuards under the lock, and it decides which running
// activities refuse the command.
constexpr G kPowerGuards[] = {G::NoMotionOrHandlingMove, G::NoPathModeOrStart, G::NoTeachMode,
                              G::NoDistanceControl, G::NoHandwheelEvaluation};
// Teach mode passes only the reset gate and skips the CAN-state gate, so its guards name the
// running cycle and the bus themselves.
constexpr G kTeachGuards[] = {G::CycleRunning,      G::BusInOrder, G::NoMotion,
                              G::NoPathModeOrStart, G::NoPowerOff, G::NoDistanceControl,
                              G::NoVelocityOutput};
// Bridging is refused while the move-out mode is on, and the move-out mode in turn is refused
// while bridging (NoBridge), so the two are never both on.
constexpr G kBridgeGuards[] = {G::NoMotionOrHandlingMove, G::NoPathModeOrStart, G::NoMoveOut};
constexpr G kMoveOutModeGuards[] = {
    G::NoMotionOrHandlingMove, G::NoPathModeOrStart,    G::NoBridge,
    G::NoDistanceControl,      G::NoStopOnInputRunning, G::NoHandwheel};
// The move off the switches is allowed only while the move-out mode is on.
constexpr G kMoveOutGuards[] = {G::MoveOutOn};

// After the drives are on again they stand where they were moved while
// off: every set position takes the actual one, and the drives count as
// enabled again.
void TakeOverActualPositions(KernelData& data) {
  NodeConfiguration& nodes = data.nodeConfiguration;
  MotionRuntime& runtime = data.motionRuntime;
  // Node slots within the bounded count that hold no node are skipped.
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    NodeObject* node = nodes.Node(i);
    if (node == nullptr) continue;
    // Both flags are set in both rows without waiting for the drives to report them.
    node->can->SetFlagInBothRows(StatusFlag::OperationEnabled, true);
    node->can->SetFlagInBothRows(StatusFlag::NotSwitchOnDisabled, true);
    // The index i is shared between the node configuration and runtime.nodes, so each node's set
    // position takes its own actual one.
    node->can->position = runtime.nodes[i].actual;
  }
  // The path set positions of the configured coordinates take the axes' actual ones as well, so
  // the path starts from where the axes stand.
  for (std::uint32_t i = 0; i < ConfiguredCoordinateCount(data); ++i) {
    runtime.path.axes[i].setPosition = runtime.axes[i].actual;
  }
}

// Into the move-out mode: the drives' leave mode, the bridging of the
// axes' switches and the chains uncoupled, so that each drive leaves its
// switch by itself.
[[nodiscard]] StatusCode EnterMoveOutMode(ServiceContext& context) {
  // The bridging step runs even when the leave mode failed. A cycle that is gone in either step is
  // passed on as such, and any other failure of either becomes kKernelOperationFailed.
  const StatusCode leave = canopen::EnterLeaveMode(context);
  if (leave == kCycleNotRunning) return leave;
  const StatusCode bridged = canopen::SetLimitSwitchBridgingOnAxes(context, true);
  if (bridged == kCycleNotRunning) return bridged;
  if (Failed(leave) || Failed(bridged)) return common::kKernelOperationFailed;
  // The chains are uncoupled only after both steps succeeded, with false as the first flag where
  // LeaveMoveOutMode passes true; this call's own result is the answer.
  return canopen::SetAxisChainState(context, false, true, context.nodes.AllNodes());
}

[[nodiscard]] StatusCode LeaveMoveOutMode(ServiceContext& context) {
  // Leaving runs the entry backwards: bridging off, the modes of operation set anew, then the
  // chains coupled. The first failure ends it with its own code and skips the later steps.
  if (const StatusCode r = canopen::SetLimitSwitchBridgingOnAxes(context, false); Failed(r)) {
    return r;
  }
  if (const StatusCode r = canopen::SetAllModesOfOperation(context); Failed(r)) return r;
  return canopen::SetAxisChainState(context, true, true, context.nodes.AllNodes());
}

}  // namespace

AfterCommand HandleSetPowerState(Kernel& kernel) {
  // A nonzero word asks for power off, zero for power on.
  const bool off = On(PayloadWord(kernel, 0));
  // wanted is true only when the request differs from powerOff. For example, asking for off while
  // powerOff is 1 answers success at once.
  const StatusCode result = SwitchDrives(
      kernel, {.canState = true}, kPowerGuards,
      [&](KernelData& data) { return off != (data.state.powerOff != 0); },
      [&](ServiceContext& context) {
        return off ? canopen::DisableAllDrives(context) : canopen::EnableAllDrives(context, false);
      },
      [&](KernelData& data) {
        // Only power on takes over the actual positions, before the flag is cleared, because the
        // axes may have been moved while off.
        if (!off) TakeOverActualPositions(data);
        data.state.powerOff = off ? 1 : 0;
      });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleSetTeachMode(Kernel& kernel) {
  const bool on = On(PayloadWord(kernel, 0));
  // Teach mode is switched by writing the drives' buffer depth with 1 for on and 0 for off. The
  // look-ahead command passes teachMode the same way.
  const StatusCode result = SwitchDrives(
      kernel, {.resetPending = true}, kTeachGuards,
      [&](KernelData& data) { return on != (data.state.teachMode != 0); },
      [&](ServiceContext& context) { return canopen::WriteBufferDepth(context, on ? 1 : 0); },
      [&](KernelData& data) { data.state.teachMode = on ? 1 : 0; });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleHwlsBridge(Kernel& kernel) {
  const bool on = On(PayloadWord(kernel, 0));
  // The bridging sets no axis chain state, unlike the move-out mode, and needs both gates.
  const StatusCode result = SwitchDrives(
      kernel, {.canState = true, .resetPending = true}, kBridgeGuards,
      [&](KernelData& data) { return on != (data.state.limitSwitchBridge != 0); },
      [&](ServiceContext& context) { return canopen::SetLimitSwitchBridging(context, on, true); },
      [&](KernelData& data) { data.state.limitSwitchBridge = on ? 1 : 0; });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleSetHwlsMoveOutMode(Kernel& kernel) {
  const bool on = On(PayloadWord(kernel, 0));
  // The move-out mode needs both gates, and its flag limitSwitchLeave is the one the NoMoveOut and
  // MoveOutOn guards of the other commands refer to.
  const StatusCode result = SwitchDrives(
      kernel, {.canState = true, .resetPending = true}, kMoveOutModeGuards,
      [&](KernelData& data) { return on != (data.state.limitSwitchLeave != 0); },
      [&](ServiceContext& context) {
        return on ? EnterMoveOutMode(context) : LeaveMoveOutMode(context);
      },
      [&](KernelData& data) { data.state.limitSwitchLeave = on ? 1 : 0; });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleHwlsMoveOut(Kernel& kernel) {
  // The payload word is a node mask. It is cut to the existing nodes with AllNodes before the
  // move, so bits of absent nodes name none.
  const canopen::NodeMask requested = PayloadWord(kernel, 0);
  // wanted always answers true, so a repeated move runs again, and apply changes no flag.
  const StatusCode result = SwitchDrives(
      kernel, {.canState = true, .resetPending = true}, kMoveOutGuards,
      [](KernelData&) { return true; },
      [&](ServiceContext& context) {
        // The drives are enabled first. If that fails, the move is skipped and the enable failure
        // is answered.
        const StatusCode enabled = canopen::EnableAllDrives(context, false);
        if (Failed(enabled)) return enabled;
        return canopen::MoveOutOfLimitSwitches(context, requested & context.nodes.AllNodes());
      },
      [](KernelData&) {});
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
