// Commands 97 and 99: hand operation switched on and off, and the positions
// the drives latched with the handwheel's key.
#include <algorithm>
#include <array>
#include <cmath>

#include "kernel/canopen/kernel_status.h"
#include "kernel/commands/axis_command_support.h"
#include "kernel/commands/handwheel_commands.h"
#include "kernel/commands/kernel_service_host.h"
#include "kernel/commands/motion_command_guards.h"
#include "kernel/commands/node_lock_scopes.h"
#include "kernel/data/kernel_guards.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/drives/drive_reads.h"
#include "kernel/handwheel/handwheel_drives.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
using canopen::ServiceContext;
using common::StatusCode;
using G = MotionGuard;

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// Command 99 answers six wire values; the answer area is cleared wider, so
// that nothing of an earlier command shows behind them.
constexpr std::size_t kLatchedAnswerCleared = 64;
// Each latched position takes 8 bytes of payload (offset 8 * k below), so six nodes use 48 of the
// 64 cleared bytes. The assertion stops the build if the node count would overflow the cleared
// area.
static_assert(canopen::kHandwheelNodes * 8 <= kLatchedAnswerCleared);

// An exchange is present as soon as any axis maps to a record other than its own index; the
// identity mapping 0→0, 1→1, … counts as none.
bool IsAxisExchangeActive(const NodeConfiguration& nodes) {
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    if (nodes.RecordOfAxis(i) != i) return true;
  }
  return false;
}

// Command 97's tests under the lock, in their order. `nothingToDo`: off
// while hand operation is off.
[[nodiscard]] StatusCode CheckActivation(KernelData& data, bool on, bool& nothingToDo) {
  const KernelStateFlags& s = data.state;
  nothingToDo = false;
  if (s.resetPending != 0) return common::kKernelResetNotDone;
  if (!on && s.handwheelActive == 0) {
    nothingToDo = true;
    return common::kKernelSuccess;
  }
  if (on) {
    constexpr MotionGuard kBus[] = {G::SyncInOrder, G::PeripheryPdoInOrder};
    if (const StatusCode r = CheckMotionGuards(data, kBus); Failed(r)) return r;
  }
  constexpr MotionGuard kMotion[] = {G::NoPathModeOrStart, G::NoMotion};
  if (const StatusCode r = CheckMotionGuards(data, kMotion); Failed(r)) return r;
  if (on) {
    constexpr MotionGuard kStops[] = {G::NoBreak, G::NoQuickStop};
    if (const StatusCode r = CheckMotionGuards(data, kStops); Failed(r)) return r;
    // Any failure of the node-state check is reported as kKernelNodeWasInErrorState, whatever its
    // own code was.
    if (Failed(CheckNodeStatesNoHoming(data.nodeConfiguration, s, NodeResults::Set))) {
      return common::kKernelNodeWasInErrorState;
    }
  }
  if (s.handwheelInitialised == 0) return common::kKernelHandwheelNotInitialized;
  if (on && s.handwheelOk == 0) return common::kKernelHandwheelErrorState;
  if (on && s.handwheelActive != 0) return common::kKernelHandwheelAlreadyActive;
  const NodeConfiguration& nodes = data.nodeConfiguration;
  // Every bounded node must be interpolated. For example, four bounded nodes with three
  // interpolated means a handling axis is active, and the command is refused.
  if (nodes.interpolatedNodeCount != nodes.BoundedNodeCount()) {
    return common::kKernelHandlingAxisActive;
  }
  if (IsAxisExchangeActive(nodes)) return common::kKernelAxisExchangeActive;
  return common::kKernelSuccess;
}

// Truncates toward zero, then clamps to the int32 range: 12.9 gives 12, -12.9 gives -12, and 3e9
// gives 2147483647.
std::int32_t Truncated(double value) {
  constexpr double kLowest = -2147483648.0;
  constexpr double kHighest = 2147483647.0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(value), kLowest, kHighest));
}

// The travel limits of the first six drives: the link's, or the axis's
// software limits where the link names none.
canopen::HandwheelTravel TravelOf(const KernelData& data) {
  canopen::HandwheelTravel travel;
  const canopen::HandwheelParameters& p = data.handwheel.parameters;
  for (std::size_t i = 0; i < canopen::kHandwheelNodes; ++i) {
    const canopen::HandwheelAxisParameters& axis = p.axes[i];
    const bool none = axis.lowerTravelLimit == canopen::kNoTravelLimit &&
                      axis.upperTravelLimit == canopen::kNoTravelLimit;
    // The link's own limits are kept when either of them is set, or when no coordinate exists for
    // this index. The axis's software limits are used only when both link limits are
    // kNoTravelLimit and a coordinate exists.
    if (!none || i >= data.coordinates.size()) {
      travel.lower[i] = axis.lowerTravelLimit;
      travel.upper[i] = axis.upperTravelLimit;
      continue;
    }
    const CoordinateSettings& limits = data.coordinates[i].settings;
    travel.lower[i] = Truncated(limits.negativeLimit);
    travel.upper[i] = Truncated(limits.positiveLimit);
  }
  return travel;
}

void ClearWithinLimitFlags(KernelData& data) {
  for (CoordinateRecord& coordinate : data.coordinates) {
    // After hand operation ends, all four within-limit flags of every coordinate are set to 1.
    coordinate.negativeLimitOkLatched = coordinate.positiveLimitOkLatched = 1;
    coordinate.negativeLimitOkCurrent = coordinate.positiveLimitOkCurrent = 1;
  }
}

// Lock order: the CAN state check comes first, and the node mutexes are held for the whole call.
// The data lock is held only briefly, to check and copy the settings, and again afterwards to
// commit. The bus services in between run without the data lock.
[[nodiscard]] StatusCode Activate(Kernel& kernel, bool on) {
  KernelData& data = kernel.data;
  if (const StatusCode state = CheckCanState(data); Failed(state)) return state;
  const AllNodeLocks nodeLocks(data);
  KernelServiceHost host(data, kernel.canObjects);
  ServiceContext context = host.Context();
  canopen::HandwheelParameters parameters;
  canopen::HandwheelTravel travel;
  canopen::HandwheelGateway gateway;
  canopen::HandwheelTravel driveTravel;
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    bool nothingToDo = false;
    if (const StatusCode refused = CheckActivation(data, on, nothingToDo); Failed(refused)) {
      return refused;
    }
    if (nothingToDo) return common::kKernelSuccess;
    parameters = data.handwheel.parameters;
    travel = TravelOf(data);
    gateway = data.handwheel.gateway;
    driveTravel = data.handwheel.driveTravel;
  }
  StatusCode result =
      on ? canopen::SwitchHandwheelOn(context, parameters, travel, gateway, driveTravel)
         : canopen::SwitchHandwheelOff(context, gateway, driveTravel);
  // kCycleNotRunning returns at once, without changing the flags or re-arming the node records.
  if (result == kCycleNotRunning) return result;
  if (Failed(result)) {
    // A failed switch-off still marks hand operation as off; a failed switch-on leaves the flags
    // unchanged.
    if (!on) {
      KernelDataLock lock(data);
      if (lock.held()) data.state.handwheelActive = 0;
    }
    // The records are re-armed on failure too. The arming result is ignored, so the service's
    // result stays the answer.
    static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
    return result;
  }
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    if (!on) ClearWithinLimitFlags(data);
    // Only a switch-on stores the drive travel copy that was handed to SwitchHandwheelOn.
    if (on) data.handwheel.driveTravel = driveTravel;
    data.state.handwheelActive = on ? 1 : 0;
    // The latch flag is cleared in both directions, so command 99 cannot return a latch taken
    // before this switch.
    data.state.handwheelLatched = 0;
  }
  // After a switch-off, the handwheel axes are stopped. The stop's result replaces the
  // switch-off's result as the answer.
  if (!on) result = canopen::StopHandwheelAxes(context, false);
  if (result == kCycleNotRunning) return result;
  static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  return result;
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
    const KernelStateFlags& s = data.state;
    if (s.resetPending != 0) return common::kKernelResetNotDone;
    if (s.handwheelInitialised == 0) return common::kKernelHandwheelNotInitialized;
    if (s.handwheelOk == 0) return common::kKernelHandwheelErrorState;
    // A failure of the homed-nodes guard is reported as kKernelNodeWasInErrorState.
    if (Failed(CheckMotionGuard(data, G::NodesHomed))) return common::kKernelNodeWasInErrorState;
    if (s.handwheelLatched == 0) return common::kKernelHandwheelNotLatched;
  }
  std::array<std::int32_t, canopen::kHandwheelNodes> positions{};
  std::uint32_t count = 0;
  StatusCode result = canopen::ReadHandwheelLatchedPositions(context, positions, count);
  if (result == kCycleNotRunning) return result;
  if (!Failed(result)) {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    // Only the first `count` positions are written. The rest of the answer stays zero from the
    // fill in HandleGetHandwheelLatchedPos.
    for (std::uint32_t k = 0; k < count; ++k) {
      const NodeObject* node = data.nodeConfiguration.Node(k);
      // Each raw position is reduced by its node's zero point: a raw 5000 with zero 1200 answers
      // 3800. A node that is absent subtracts 0.
      const double zero = node != nullptr ? node->zeroPoint : 0.0;
      PutPayloadWireValue(kernel, 8 * k, static_cast<double>(positions[k]) - zero);
    }
  }
  // The records are re-armed whether the read succeeded or failed, except when the cycle is not
  // running.
  static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  return result;
}

}  // namespace

StatusCode BringHandwheelToRest(Kernel& kernel) {
  KernelData& data = kernel.data;
  // Every case with nothing to do returns kKernelSuccess: CNC not initialised, data lock not
  // obtained, hand operation off, or power off.
  if (!data.state.IsCncInitialised()) return common::kKernelSuccess;
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelSuccess;
    if (data.state.handwheelActive == 0 || data.state.powerOff != 0) return common::kKernelSuccess;
  }
  const AllNodeLocks nodeLocks(data);
  KernelServiceHost host(data, kernel.canObjects);
  ServiceContext context = host.Context();
  // Hand operation goes on: the gantry slaves follow the wheel again.
  const StatusCode result = canopen::StopHandwheelAxes(context, true);
  if (result == kCycleNotRunning) return result;
  static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  return result;
}

AfterCommand HandleActivateHandwheel(Kernel& kernel) {
  // A payload word that cannot be loaded counts as 0, which means switch off.
  const bool on = kernel.Block().Load<std::uint32_t>(cb::kPayloadOffset).value_or(0) != 0;
  AnswerCommand(kernel, Activate(kernel, on));
  return AfterCommand::KeepServing;
}

AfterCommand HandleGetHandwheelLatchedPos(Kernel& kernel) {
  // The area is cleared before the command runs, so a refused or failed command answers zeros
  // rather than stale data.
  kernel.Block().Fill(cb::kPayloadOffset, kLatchedAnswerCleared, 0);
  AnswerCommand(kernel, LatchedPositions(kernel));
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
