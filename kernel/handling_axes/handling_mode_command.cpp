// Code 64: the last interpolated axis becomes a handling axis, and the
// first handling axis an interpolated one again. The coordinate counts of
// the kernel and of the block follow each switch, so that on and off in
// turn give back the counts the application configured.
#include <array>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/commands/axis_command_support.h"
#include "kernel/drives/axis_profile_move.h"
#include "kernel/drives/modes_of_operation.h"
#include "kernel/drives/pdo_layout.h"
#include "kernel/handling_axes/handling_axis_commands.h"
#include "kernel/handling_axes/handling_axis_services.h"
#include "kernel/handling_axes/handling_axis_support.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
using canopen::ServiceContext;
using common::StatusCode;
using G = MotionGuard;

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// I, R, C, N, M, P.
constexpr MotionGuard kModeGuards[] = {
    G::CycleRunning, G::BusInOrder, G::SyncInOrder, G::PeripheryPdoInOrder, G::NoBreak,
    G::NoQuickStop,  G::NodesReady, G::NoMotion,    G::NoPathModeOrStart,
};

// Stop-on-input is checked first, so with both set the answer is
// kKernelStopOnInputAlreadyInitialized.
[[nodiscard]] StatusCode CheckModeState(const KernelData& data) {
  if (data.state.stopOnInputInitialised != 0) return common::kKernelStopOnInputAlreadyInitialized;
  if (data.state.handwheelActive != 0) return common::kKernelHandwheelAlreadyActive;
  return common::kKernelSuccess;
}

// Only an active rotation counts; the index is compared as signed with both of its axes.
bool IsPlaneRotationAxis(const KernelData& data, std::uint32_t index) {
  const motion::PlaneRotation& rotation = data.planeRotation;
  const auto axis = static_cast<std::int32_t>(index);
  return rotation.IsOn() && (rotation.axisA == axis || rotation.axisB == axis);
}

// Empty slots among the bounded nodes are skipped; any active regulator refuses switching on.
bool AnyRegulatorActive(const NodeConfiguration& nodes) {
  for (std::uint32_t k = 0; k < nodes.BoundedNodeCount(); ++k) {
    const NodeObject* node = nodes.Node(k);
    if (node != nullptr && node->can->regulatorActive != 0) return true;
  }
  return false;
}

// The coordinate counts of the kernel and of the block by `step`.
void ChangeCoordinateCount(Kernel& kernel, std::int32_t step) {
  // The block's count is unsigned, so a step of -1 is added as 0xFFFFFFFF and wraps: 3 becomes 2.
  kernel.data.coordinateCount += step;
  const std::uint32_t current = kernel.Block().Get(cb::kCurrentCoordinateCount);
  kernel.Block().Set(cb::kCurrentCoordinateCount, current + static_cast<std::uint32_t>(step));
}

// What a switch changed in the node, to be put back when it fails.
struct Switched {
  // Set only once SwitchNode ran, so a failure before it leaves nothing to put back.
  bool done = false;
  std::uint32_t index = 0;
  // The handlingMode before the switch, which SwitchNodeBack restores.
  std::int32_t previousMode = 0;
};

// The node must exist, since its record is dereferenced unchecked. Moving the interpolated count
// moves the boundary: with 4 interpolated nodes, switching node 3 on leaves 3, so node 3 becomes
// the first handling axis.
void SwitchNode(KernelData& data, Switched& switched, bool toHandling) {
  NodeConfiguration& nodes = data.nodeConfiguration;
  canopen::NodeObject& can = *nodes.Node(switched.index)->can;
  switched.previousMode = can.handlingMode;
  switched.done = true;
  can.handlingAxis = toHandling ? 1 : 0;
  can.handlingMode = 1;
  if (toHandling) {
    --nodes.interpolatedNodeCount;
  } else {
    ++nodes.interpolatedNodeCount;
  }
}

// Does the reverse of SwitchNode, and only after SwitchNode has run; the count moves back, so a
// failed switch leaves the boundary as it was.
void SwitchNodeBack(KernelData& data, const Switched& switched, bool toHandling) {
  if (!switched.done) return;
  NodeConfiguration& nodes = data.nodeConfiguration;
  canopen::NodeObject& can = *nodes.Node(switched.index)->can;
  can.handlingAxis = toHandling ? 0 : 1;
  can.handlingMode = switched.previousMode;
  if (toHandling) {
    ++nodes.interpolatedNodeCount;
  } else {
    --nodes.interpolatedNodeCount;
  }
}

[[nodiscard]] StatusCode SwitchOn(Kernel& kernel) {
  Switched switched;
  return OnHandlingDrives(
      kernel, kModeGuards,
      [&](KernelData& data, canopen::NodeMask& rearm, bool&) {
        if (const StatusCode refused = CheckModeState(data); Failed(refused)) return refused;
        // Only the last interpolated node may switch on; a count of 0 means there is none, and an
        // axis of an active plane rotation is refused.
        const std::uint32_t interpolated = data.nodeConfiguration.interpolatedNodeCount;
        if (interpolated == 0 || data.nodeConfiguration.Node(interpolated - 1) == nullptr ||
            IsPlaneRotationAxis(data, interpolated - 1)) {
          return common::kKernelAxisNumberInvalid;
        }
        if (AnyRegulatorActive(data.nodeConfiguration)) return common::kKernelDistanceControlActive;
        switched.index = interpolated - 1;
        // Only the switched node's record is armed again after the talk.
        rearm = canopen::NodeMask{1} << switched.index;
        return common::kKernelSuccess;
      },
      [&](ServiceContext& context) {
        // The drive's limits are synced before any kernel state changes, so a failure here leaves
        // done false and nothing to undo.
        const StatusCode limits = canopen::SyncHandlingAxisLimits(context, switched.index);
        if (Failed(limits)) return limits;
        {
          canopen::HostLock lock(context.host);
          if (!lock.held()) return kCycleNotRunning;
          // Kernel data is changed only while the host lock is held; without the lock the cycle
          // counts as gone.
          SwitchNode(kernel.data, switched, true);
        }
        // A failure from here on leaves done set, so the after step switches the node back.
        return canopen::SetNodeModeOfOperation(context, switched.index);
      },
      [&](KernelData& data, StatusCode result) {
        // The coordinate counts change only on success, so a failed switch leaves them untouched.
        if (Failed(result)) {
          SwitchNodeBack(data, switched, true);
          return result;
        }
        ChangeCoordinateCount(kernel, -1);
        return result;
      });
}

// The node's position demand into its position and, when it is homed, into
// its coordinate's set position; `demand` keeps the value read.
[[nodiscard]] StatusCode TakePositionDemand(Kernel& kernel, ServiceContext& context,
                                            std::uint32_t index, std::int32_t& demand) {
  std::uint32_t raw = 0;
  const StatusCode read =
      canopen::SdoUploadFromNode(context, index, canopen::object::kPositionDemand, 0, 4, raw);
  if (Failed(read)) return read;
  // The 32-bit upload is reinterpreted as signed, so 0xFFFFF448 becomes -3000.
  demand = static_cast<std::int32_t>(raw);
  canopen::HostLock lock(context.host);
  if (!lock.held()) return kCycleNotRunning;
  canopen::NodeObject& can = *kernel.data.nodeConfiguration.Node(index)->can;
  // The demand is divided by the node's position scale: -3000 with a scale of 4 gives -750.
  can.position = static_cast<double>(demand) / can.PositionScale();
  // Homed must show in both the latched and the current flags before the set position is
  // overwritten.
  if (can.latched.Has(StatusFlag::Homed) && can.current.Has(StatusFlag::Homed)) {
    TakeNodePositionIntoSetPosition(kernel.data, index);
  }
  return read;
}

[[nodiscard]] StatusCode SwitchOff(Kernel& kernel) {
  Switched switched;
  bool slaves = false;
  return OnHandlingDrives(
      kernel, kModeGuards,
      [&](KernelData& data, canopen::NodeMask& rearm, bool&) {
        if (const StatusCode refused = CheckModeState(data); Failed(refused)) return refused;
        // The first handling axis sits at the index equal to the interpolated count.
        const std::uint32_t first = data.nodeConfiguration.interpolatedNodeCount;
        const NodeObject* node = data.nodeConfiguration.Node(first);
        if (node == nullptr) return common::kKernelAxisNumberInvalid;
        // A handling axis that is still moving or still commanded a velocity refuses switching
        // off.
        if (!IsHandlingAxisIdle(*node)) return common::kKernelSegmentMotionAlreadyActive;
        switched.index = first;
        // Recorded under the data lock so the talk step can decide without reading the node again.
        slaves = node->can->axisCount > 0;
        rearm = canopen::NodeMask{1} << first;
        return common::kKernelSuccess;
      },
      [&](ServiceContext& context) {
        {
          canopen::HostLock lock(context.host);
          if (!lock.held()) return kCycleNotRunning;
          // The node rejoins the interpolated axes before its drive mode is set.
          SwitchNode(kernel.data, switched, false);
        }
        StatusCode result = canopen::SetNodeModeOfOperation(context, switched.index);
        if (Failed(result)) return result;
        // Only the switched node's entry is filled in; the others stay 0 and are passed with the
        // mask that selects this node alone.
        std::array<std::int32_t, canopen::kMaxNodes> positions{};
        result = TakePositionDemand(kernel, context, switched.index, positions[switched.index]);
        // A node without slave axes is done once its position demand is taken.
        if (Failed(result) || !slaves) return result;
        const canopen::NodeMask self = canopen::NodeMask{1} << switched.index;
        // The slave drives join their node where it stands, then take the
        // node's frames again.
        result = canopen::SetupAxesProfileMode(context, false, self, positions);
        if (Failed(result)) return result;
        const StatusCode control = canopen::MapControlwordToRpdo(context, self);
        if (Failed(control)) return control;
        return canopen::MapSetpointRpdoMasked(context, self);
      },
      [&](KernelData& data, StatusCode result) {
        if (Failed(result)) {
          SwitchNodeBack(data, switched, false);
          return result;
        }
        // On success the coordinate count grows by one, and the coordinate's limit words are set
        // to OK.
        ChangeCoordinateCount(kernel, 1);
        FreeCoordinateLimits(data, switched.index);
        return result;
      });
}

}  // namespace

AfterCommand HandleSetHandlingMode(Kernel& kernel) {
  // A nonzero first payload word switches on and zero switches off; the command is always answered
  // and serving goes on.
  const StatusCode result = PayloadWord(kernel, 0) != 0 ? SwitchOn(kernel) : SwitchOff(kernel);
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
