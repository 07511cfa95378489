/*
 * Maps each MotionGuard to one test of the kernel state words or the node configuration, and to
 * the status that refuses it. CheckMotionGuards runs a list of guards in order and stops at the
 * first refusal, so the order of a list decides which answer a command gets when several tests
 * fail. Most guards read a single flag, while a few scan the nodes, the handling axes or the path
 * segment queue. CheckCommandPreconditions is a separate two-step test made before the kernel data
 * lock is taken.
 */
#include "kernel/commands/motion_command_guards.h"

#include <algorithm>

#include "kernel/canopen/kernel_status.h"
#include "kernel/data/kernel_guards.h"
#include "kernel/data/kernel_reset.h"

namespace vantor::kernel {

using common::StatusCode;

namespace {

// Lets each case state the refusing condition in the same shape: condition true gives the refusal,
// otherwise success.
[[nodiscard]] StatusCode RefusedWhen(bool condition, StatusCode refusal) {
  return condition ? refusal : common::kKernelSuccess;
}

// Checks the configured nodes up to the bounded count, skipping empty slots; a single active
// regulator is enough to refuse.
bool AnyDistanceControl(const NodeConfiguration& nodes) {
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    const NodeObject* node = nodes.Node(i);
    if (node != nullptr && node->can->regulatorActive != 0) return true;
  }
  return false;
}

// Coordinates that move interpolated drives: coordinate i moves node i.
std::int32_t InterpolatedCoordinates(const KernelData& data) {
  // With 3 coordinates and 2 interpolated nodes the result is 2, so HasInterpolatedPair passes and
  // a third coordinate is not counted.
  return std::min(data.coordinateCount,
                  static_cast<std::int32_t>(data.nodeConfiguration.interpolatedNodeCount));
}

// Written as capacity <= count, so a queue with zero capacity always counts as full.
bool QueueFull(const KernelData& data) {
  const motion::SegmentQueue& queue = data.motionRuntime.path.queue;
  return queue.capacity <= queue.count;
}

}  // namespace

StatusCode CheckMotionGuard(KernelData& data, MotionGuard guard) {
  const KernelStateFlags& s = data.state;
  switch (guard) {
    case MotionGuard::CycleRunning:
      return RefusedWhen(s.cycleRunning == 0, kCycleNotRunning);
    case MotionGuard::BusInOrder:
      return RefusedWhen(s.busOk == 0, common::kKernelCanBusDisturbed);
    case MotionGuard::SyncInOrder:
      return RefusedWhen(s.syncRunning == 0, common::kKernelSyncObjectFailed);
    case MotionGuard::PeripheryPdoInOrder:
      return RefusedWhen(s.peripheryPdoOk == 0, common::kKernelPeripheryPdoInvalid);
    case MotionGuard::NoBreak:
      return RefusedWhen(s.motionBreak != 0, common::kKernelBreakModeActive);
    case MotionGuard::NoMotionStop:
      return RefusedWhen(s.motionStop != 0, common::kKernelStopModeActive);
    case MotionGuard::NoQuickStop:
      // Both the quick stop in progress and the stopped state that follows it give the same
      // refusal.
      return RefusedWhen(s.quickStopping != 0 || s.stopped != 0, common::kKernelQuickStopActive);
    case MotionGuard::NoBridgeOutsideTest:
      // A bridged limit switch is tolerated only in test mode here; with the bridge set and test
      // mode off the answer is the bridge refusal.
      return RefusedWhen(s.limitSwitchBridge != 0 && s.testMode == 0,
                         common::kKernelLimitSwitchBridgeActive);
    case MotionGuard::NoBridgeOutsideTeachOrTest:
      // With the bridge set, either teach mode or test mode lets this guard pass; only both off
      // refuses.
      return RefusedWhen(s.limitSwitchBridge != 0 && s.teachMode == 0 && s.testMode == 0,
                         common::kKernelLimitSwitchBridgeActive);
    case MotionGuard::NoBridge:
      return RefusedWhen(s.limitSwitchBridge != 0, common::kKernelLimitSwitchBridgeActive);
    case MotionGuard::NoMoveOut:
      return RefusedWhen(s.limitSwitchLeave != 0, common::kKernelLimitSwitchMoveOutActive);
    case MotionGuard::MoveOutOn:
      // The inverse of NoMoveOut: it refuses while move-out mode is off, with the same status
      // code.
      return RefusedWhen(s.limitSwitchLeave == 0, common::kKernelLimitSwitchMoveOutActive);
    case MotionGuard::NoPowerOff:
      return RefusedWhen(s.powerOff != 0, common::kKernelManualModeActive);
    case MotionGuard::NoTeachMode:
      return RefusedWhen(s.teachMode != 0, common::kKernelTeachInModeActive);
    case MotionGuard::NodesReady:
      // Node results are written by this check, so every command listing NodesReady leaves the
      // nodes' answers set.
      return RefusedWhen(
          CheckNodeStates(data.nodeConfiguration, s, NodeResults::Set) != common::kKernelSuccess,
          common::kKernelNodeWasInErrorState);
    case MotionGuard::NodesHomed:
      // Only the homed summary is used; no node results are written here.
      return RefusedWhen(!AllNodesHomed(data.nodeConfiguration).allHomed,
                         common::kKernelNodeWasInErrorState);
    case MotionGuard::NoMotion:
      return RefusedWhen(s.motionActive != 0, common::kKernelMovementSegmentActive);
    case MotionGuard::NoMotionOrHandlingMove:
      // Either a running segment or a moving handling axis refuses, and the flag is tested first.
      return RefusedWhen(s.motionActive != 0 || AnyHandlingAxisMoving(data),
                         common::kKernelMovementSegmentActive);
    case MotionGuard::NoHandlingMove:
      return RefusedWhen(AnyHandlingAxisMoving(data), common::kKernelMovementSegmentActive);
    case MotionGuard::NoSingleMove:
      return RefusedWhen(s.motionActive != 0, common::kKernelSegmentMotionAlreadyActive);
    case MotionGuard::PathModeOn:
      return RefusedWhen(s.pathMode == 0, common::kKernelPathModeError);
    case MotionGuard::NoPathStarted:
      return RefusedWhen(s.pathStarted != 0, common::kKernelPathModeError);
    case MotionGuard::NoPathModeOrStart:
      return RefusedWhen(s.pathMode != 0 || s.pathStarted != 0, common::kKernelPathModeError);
    case MotionGuard::NoStopOnInputRunning:
      return RefusedWhen(s.stopOnInputActive != 0, common::kKernelStopOnInputInAction);
    case MotionGuard::NoStopOnInputStop:
      return RefusedWhen(s.stopOnInputTriggered != 0, common::kKernelStopOnInputStopActive);
    case MotionGuard::NoHandwheel:
      return RefusedWhen(s.handwheelActive != 0, common::kKernelHandwheelAlreadyActive);
    case MotionGuard::NoHandwheelEvaluation:
      return RefusedWhen(s.handwheelInitialised != 0, common::kKernelHandwheelAlreadyInitialized);
    case MotionGuard::NoDistanceControl:
      return RefusedWhen(AnyDistanceControl(data.nodeConfiguration),
                         common::kKernelDistanceControlActive);
    case MotionGuard::NoVelocityOutput:
      return RefusedWhen(s.velocityOutputActive != 0, common::kKernelVelPropOutputAlreadyActive);
    case MotionGuard::HasInterpolatedAxis:
      // Both guards go through InterpolatedCoordinates, so with 3 coordinates and 1 interpolated
      // node a pair is refused.
      return RefusedWhen(InterpolatedCoordinates(data) < 1, common::kKernelMovementDataInvalid);
    case MotionGuard::HasInterpolatedPair:
      return RefusedWhen(InterpolatedCoordinates(data) < 2, common::kKernelMovementDataInvalid);
    case MotionGuard::QueueOpenForMove:
      // Path mode decides the branch. With path mode on only the queue matters. With it off, a
      // running single move is reported before a started path.
      if (s.pathMode != 0) return RefusedWhen(QueueFull(data), common::kKernelPathBufferError);
      if (s.motionActive != 0) return common::kKernelSegmentMotionAlreadyActive;
      return RefusedWhen(s.pathStarted != 0, common::kKernelPathModeError);
    case MotionGuard::QueueHasRoom:
      return RefusedWhen(QueueFull(data), common::kKernelPathBufferError);
    case MotionGuard::PathModeForTransfer:
      // Passes only in path mode. Outside it, a running move changes the refusal so the driver can
      // tell the two cases apart.
      if (s.pathMode != 0) return common::kKernelSuccess;
      return s.motionActive != 0 ? common::kKernelSegmentMotionAlreadyActive
                                 : common::kKernelPathModeError;
  }
  // Reached only for a value outside the listed guards, which then passes.
  return common::kKernelSuccess;
}

// An empty list passes. Guards after the first refusal are not run, so their side effects, such as
// node results, do not happen.
StatusCode CheckMotionGuards(KernelData& data, std::span<const MotionGuard> guards) {
  for (const MotionGuard guard : guards) {
    if (const StatusCode result = CheckMotionGuard(data, guard); result != common::kKernelSuccess) {
      return result;
    }
  }
  return common::kKernelSuccess;
}

StatusCode CheckCommandPreconditions(const KernelData& data) {
  // Initialisation is tested before the reset, so with both missing the driver is told the CNC is
  // not initialised.
  if (!data.state.IsCncInitialised()) return common::kKernelCncNotInitialized;
  if (data.state.resetPending != 0) return common::kKernelResetNotDone;
  return common::kKernelSuccess;
}

}  // namespace vantor::kernel
