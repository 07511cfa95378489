/*
 * Serves two kernel commands from the communication block: homing of the nodes chosen by a bit
 * mask, and a shift of one homed node's home position. Each handler reads its payload and runs a
 * gate. It then runs the checks of homing_checks.h under the kernel data lock. After that it talks
 * to the drives through a KernelServiceHost context outside that lock, taking the lock again only
 * for short updates of node records. Failures after the checks re-arm all node records before
 * returning, except when a homing run or a shift write reports kCycleNotRunning.
 */
#include "kernel/homing/homing_commands.h"

#include <cstring>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/commands/kernel_service_host.h"
#include "kernel/commands/node_lock_scopes.h"
#include "kernel/commands/node_results.h"
#include "kernel/cycle/can_object_steps.h"
#include "kernel/data/kernel_guards.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/data/motion_runtime.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/drive_reads.h"
#include "kernel/homing/home_axes.h"
#include "kernel/homing/home_shift.h"
#include "kernel/homing/homing_checks.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
using common::StatusCode;

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// The selected nodes' access mutexes, held from the checks to the reply.
class SelectedNodeLocks {
 public:
  // Only acquired() is kept from the lock call; the destructor unlocks the same mask only when
  // that was true.
  SelectedNodeLocks(KernelData& data, canopen::NodeMask mask)
      : data_(data),
        mask_(mask),
        held_(LockSelectedNodeAccessMutexes(data.nodeConfiguration, mask).acquired()) {}
  SelectedNodeLocks(const SelectedNodeLocks&) = delete;
  SelectedNodeLocks& operator=(const SelectedNodeLocks&) = delete;
  ~SelectedNodeLocks() {
    if (held_) UnlockSelectedNodeAccessMutexes(data_.nodeConfiguration, mask_);
  }

 private:
  KernelData& data_;
  canopen::NodeMask mask_;
  bool held_;
};

void Answer(Kernel& kernel, StatusCode result) { kernel.Block().Set(cb::kResult, result); }

// After a successful run the drives' references are the zero of every
// coordinate and node: the homed positions become the set positions and
// no workpiece zero point is left from before.
void TakeHomedPositions(KernelData& data, canopen::ServiceContext& context) {
  // Home calls this with the kernel data lock held, so the axis records, the coordinate offsets
  // and the node zero points change together for any reader taking the same lock.
  context.host.TakeNodePositionsIntoAxisRecords();
  for (CoordinateRecord& coordinate : data.coordinates) coordinate.zeroOffset = 0.0;
  for (NodeObject& node : data.nodeConfiguration.records) node.zeroPoint = 0.0;
}

[[nodiscard]] StatusCode Home(Kernel& kernel, canopen::ServiceContext& context,
                              canopen::NodeMask mask) {
  KernelData& data = kernel.data;
  HomingBreakEvent breakEvent(data.nodeConfiguration);
  // testMode starts at 0 and is filled from the kernel state under the lock, which is released
  // before the long HomeAxes run.
  canopen::HomingRun run{&breakEvent, 0};
  {
    KernelDataLock lock(data);
    run.testMode = data.state.testMode;
  }
  StatusCode result = canopen::HomeAxes(context, mask, run);
  if (result == common::kKernelSuccess) {
    {
      KernelDataLock lock(data);
      TakeHomedPositions(data, context);
    }
    // On success the arming's own result, with the true flag, becomes the answer; on failure
    // arming runs with false and its result is dropped, so the homing result stays the answer.
    return canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, true);
  }
  // kCycleNotRunning skips re-arming entirely and is returned as is.
  if (result != kCycleNotRunning) {
    static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  }
  return result;
}

[[nodiscard]] StatusCode Reference(Kernel& kernel) {
  KernelData& data = kernel.data;
  if (const StatusCode gate = CheckCanState(data); Failed(gate)) return gate;
  {
    KernelDataLock lock(data);
    // A pending reset answers kKernelResetNotDone before any payload is read or any node lock is
    // taken.
    if (data.state.resetPending != 0) return common::kKernelResetNotDone;
  }
  // Bit k selects the node at place k; a bit with no node there selects
  // nothing, so that one mask of all axes serves every machine.
  const canopen::NodeMask mask = *kernel.Block().Load<std::uint32_t>(cb::PayloadAt(0)) &
                                 data.nodeConfiguration.table.AllNodes();
  // Example: a payload of 0xFFFFFFFF on a table whose AllNodes() gives 0x7 yields mask 0x7. The
  // selected-node locks are taken before the data lock and are kept until Reference returns, early
  // returns from the checks included.
  const SelectedNodeLocks selected(data, mask);
  KernelServiceHost host(data, kernel.canObjects);
  // A run lasts as long as the drives search: applications' SDO exchanges
  // go on meanwhile.
  host.ServeWhileWaiting(kernel.sdoAreaServer);
  canopen::ServiceContext context = host.Context();
  {
    KernelDataLock lock(data);
    // Node results are reset under the same lock as the checks, so the checks and the run start
    // from cleared results.
    ResetNodeResults(data, context);
    if (const StatusCode checked = CheckReferenceRequest(data, mask); Failed(checked)) {
      return checked;
    }
  }
  // The all-node locks are taken only after the checks pass and the data lock is released; they
  // are released before the selected-node locks when Reference returns.
  const AllNodeLocks all(data);
  return Home(kernel, context, mask);
}

// The node's pair coupled again (after the shift) or uncoupled (before it);
// a node without a slave has nothing to do.
[[nodiscard]] StatusCode WriteCoupling(canopen::ServiceContext& context, std::uint32_t index,
                                       bool coupled) {
  namespace chain = canopen::axis_chain;
  // Uncoupling is one call to the node's axes (true flag). Coupling first makes the node the
  // leader and only then its axes followers, and a failed leader write stops there.
  if (!coupled) {
    return canopen::SdoDownloadToNodeAxes(context, true, index, canopen::object::kAxisChain,
                                          chain::kState, 1, chain::kUncoupled);
  }
  const StatusCode leader = canopen::SdoDownloadToNode(context, index, canopen::object::kAxisChain,
                                                       chain::kState, 1, chain::kLeader);
  if (Failed(leader)) return leader;
  return canopen::SdoDownloadToNodeAxes(context, false, index, canopen::object::kAxisChain,
                                        chain::kState, 1, chain::kFollower);
}

struct ShiftWrite {
  std::uint16_t index;
  std::uint8_t subindex;
  std::uint8_t size;
  std::uint32_t value;
};

// The shift given to one drive (-1 the node, 0 its slave): the increments,
// enable operation for an interpolated axis, then the trigger 0 and 1.
// `triggerFailed` tells whether the last trigger was the write that failed.
[[nodiscard]] StatusCode GiveShift(canopen::ServiceContext& context, std::uint32_t index,
                                   std::int32_t drive, std::int32_t increments, bool interpolated,
                                   bool& triggerFailed) {
  namespace object = canopen::object;
  // The increments go out as their 32-bit two's-complement pattern, e.g. -5 becomes 0xFFFFFFFB in
  // the 4-byte write; the trigger is written 0 and then 1.
  const ShiftWrite writes[] = {
      {object::kHomeShift, object::kHomeShiftValue, 4, static_cast<std::uint32_t>(increments)},
      {object::kControlword, 0, 2, canopen::ds402::kEnableOperation},
      {object::kHomeShift, object::kHomeShiftTrigger, 1, 0},
      {object::kHomeShift, object::kHomeShiftTrigger, 1, 1},
  };
  for (std::size_t w = 0; w < std::size(writes); ++w) {
    const ShiftWrite& write = writes[w];
    // A drive that is not interpolated gets no controlword write, so it sees three writes instead
    // of four.
    if (write.index == object::kControlword && !interpolated) continue;
    const StatusCode result =
        drive < 0 ? canopen::SdoDownloadToNode(context, index, write.index, write.subindex,
                                               write.size, write.value)
                  : canopen::SdoDownloadToNodeAxes(context, false, index, write.index,
                                                   write.subindex, write.size, write.value);
    if (Failed(result)) {
      // Only a failure of the last write (the trigger 1) sets triggerFailed true; any earlier
      // failure sets it false.
      triggerFailed = w + 1 == std::size(writes);
      return result;
    }
  }
  return common::kKernelSuccess;
}

StatusCode ChangeHomePosition(Kernel& kernel) {
  KernelData& data = kernel.data;
  if (const StatusCode gate = CheckCanState(data); Failed(gate)) return gate;
  // Both payload words are read as signed: an index word above INT32_MAX becomes negative for
  // CheckHomeShiftRequest, and a shift word 0xFFFFFFFF becomes -1.0.
  const auto nodeIndex =
      static_cast<std::int32_t>(*kernel.Block().Load<std::uint32_t>(cb::PayloadAt(0)));
  const auto shift = static_cast<double>(
      static_cast<std::int32_t>(*kernel.Block().Load<std::uint32_t>(cb::PayloadAt(4))));
  // Unlike Reference, the all-node locks are taken before the checks and held until this function
  // returns.
  const AllNodeLocks all(data);
  KernelServiceHost host(data, kernel.canObjects);
  canopen::ServiceContext context = host.Context();
  canopen::NodeObject* node = nullptr;
  bool gantry = false;
  bool interpolated = false;
  {
    KernelDataLock lock(data);
    ResetNodeResults(data, context);
    if (const StatusCode checked = CheckHomeShiftRequest(data, nodeIndex, shift); Failed(checked)) {
      return checked;
    }
    // This dereference is valid only because CheckHomeShiftRequest accepted the index. The pointer
    // is used after the lock is released, and each later use takes the lock again.
    node = &*data.nodeConfiguration.Node(static_cast<std::uint32_t>(nodeIndex))->can;
    // A node with further axes is handled as a pair: it is uncoupled, the shift goes to the node
    // and to axes[0], and the pair is coupled again.
    gantry = node->axisCount > 0;
    interpolated = node->handlingAxis == 0;
  }
  const auto index = static_cast<std::uint32_t>(nodeIndex);
  const auto rearm = [&] {
    static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  };
  // Clears Homed, RunEnabled or both in both status rows, under the lock, for the failure paths
  // below.
  const auto clearFlags = [&](bool homed, bool runEnable) {
    KernelDataLock lock(data);
    if (homed) node->SetFlagInBothRows(StatusFlag::Homed, false);
    if (runEnable) node->SetFlagInBothRows(StatusFlag::RunEnabled, false);
  };
  if (gantry) {
    if (const StatusCode uncoupled = WriteCoupling(context, index, false); Failed(uncoupled)) {
      // A failed uncoupling clears only RunEnabled; Homed stays, since no shift was written yet.
      clearFlags(false, true);
      rearm();
      return uncoupled;
    }
  }
  double applied = 0.0;
  // Without a slave the bound is 0, so drive is -1 only. With a gantry the bound is 1, so drive is
  // -1 and then 0: the node first, then its slave.
  for (std::int32_t drive = -1; drive < (gantry ? 0 : -1) + 1; ++drive) {
    std::int32_t increments = 0;
    {
      KernelDataLock lock(data);
      const canopen::GearRatio& gear = drive < 0 ? node->gear : node->axes[0].gear;
      std::int32_t& remainder =
          drive < 0 ? node->homeShiftRemainder : node->axes[0].homeShiftRemainder;
      // Each drive converts the same shift with its own gear and its own carried remainder, stored
      // back before the write is tried. Only the node's applied value moves the positions below.
      const canopen::HomeShiftSplit split =
          canopen::SplitHomeShift(shift, gear.numerator, gear.denominator, remainder);
      remainder = split.remainder;
      increments = split.increments;
      if (drive < 0) applied = split.applied;
    }
    bool triggerFailed = false;
    const StatusCode given =
        GiveShift(context, index, drive, increments, interpolated, triggerFailed);
    // kCycleNotRunning returns at once, with no flag cleared and no re-arm.
    if (given == kCycleNotRunning) return given;
    if (Failed(given)) {
      // A slave failure leaves its result in the node's request; it is moved to the slave's axis
      // result, and the node's lastResult is set back to success.
      if (drive >= 0) {
        KernelDataLock lock(data);
        node->axes[0].axisResult = node->request.lastResult;
        node->request.lastResult = common::kKernelSuccess;
      }
      // Homed is cleared when the trigger was the failing write or the slave failed. RunEnabled is
      // cleared only for a gantry, which is left uncoupled.
      clearFlags(triggerFailed || drive >= 0, gantry);
      rearm();
      return given;
    }
  }
  {
    KernelDataLock lock(data);
    // Position and set position move by the node's applied shift only after every drive took its
    // shift.
    node->position -= applied;
    MoveSetPositionWithHome(data, index, applied);
  }
  if (gantry) {
    if (const StatusCode coupled = WriteCoupling(context, index, true); Failed(coupled)) {
      // A failure to couple again clears both flags, although the shift was already applied.
      clearFlags(true, true);
      rearm();
      return coupled;
    }
  }
  // Any other arming failure is dropped, since the shift has taken effect; only kCycleNotRunning
  // changes the answer.
  return canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false) == kCycleNotRunning
             ? kCycleNotRunning
             : common::kKernelSuccess;
}

}  // namespace

AfterCommand HandleChangeHomePosition(Kernel& kernel) {
  // The command always keeps the kernel serving; the outcome is only in the block's result word.
  Answer(kernel, ChangeHomePosition(kernel));
  return AfterCommand::KeepServing;
}

AfterCommand HandleReference(Kernel& kernel) {
  Answer(kernel, Reference(kernel));
  // A caller that died mid-run must not keep the channel marked as homing.
  if (kernel.data.state.IsCncInitialised()) {
    static_cast<void>(kernel.data.nodeConfiguration.homingActiveEvent.Reset());
  }
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
