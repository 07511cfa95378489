/*
 * Adapts the generic cycle steps to the CAN object list, the request slots and the motion
 * processing, mostly by forwarding to the canopen and motion routines with the kernel data's own
 * tables. Outside CNC mode most steps do nothing or only check the object list's states.
 * RunGlobalStep records whether a global step was installed, and DataSettledForHandlers reads that
 * later in the same cycle, so step 6 must run before it. CheckApplicationCanRequest is the one
 * member that runs on the server thread, and it takes the kernel data and object-list locks
 * itself.
 */
#include "kernel/cycle/can_object_steps.h"

#include <cmath>
#include <type_traits>

#include "kernel/can_objects/can_object_admission.h"
#include "kernel/can_objects/can_object_cycle.h"
#include "kernel/canopen/global_slot.h"
#include "kernel/cycle/motion_cycle.h"
#include "kernel/data/kernel_locks.h"
#include "platform/os/wait.h"

namespace vantor::kernel {

// The object list's free-record table is handed to the raw request as the cycle's own table type,
// so the two types must stay identical.
static_assert(std::is_same_v<FreeRecordTable, canopen::RecordFlagTable>);

const canopen::NodeTable& ConfiguredCanNodes(const KernelData& data) noexcept {
  return data.nodeConfiguration.table;
}

void CanObjectCycleSteps::ServeCanObjectList(common::ExchangeBuffer& exchange) noexcept {
  canopen::ServeCanObjectList(list_, exchange);
}

void CanObjectCycleSteps::ScheduleCanObjects(common::ExchangeBuffer& exchange) noexcept {
  canopen::ScheduleCanObjects(list_, exchange);
}

void CanObjectCycleSteps::RunGlobalStep(common::ExchangeBuffer& exchange) noexcept {
  // Cleared first so that outside CNC mode the settled check never sees a step from an earlier
  // cycle.
  globalStepRan_ = false;
  if (!data_.state.IsCncInitialised()) return;
  // Taken before the step runs, so it reflects the slot as step 6 found it, whatever the step then
  // does to it.
  globalStepRan_ = data_.globalSlot.request.stepFunction != nullptr;
  canopen::CycleContext cycle{exchange, data_.nodeConfiguration.table,
                              exchange.Get(common::exchange_buffer::kCycleMicroseconds),
                              &data_.globalSlot.request};
  canopen::RunGlobalSlotStep(cycle);
}

bool HomingBreakEvent::IsSet() noexcept {
  // Polls with a zero time-out; only a signalled result counts as set, and a time-out or a failed
  // wait reads as not set.
  return os::WaitForOne(nodes_.homingBreakEvent, 0).kind == os::WaitKind::Signalled;
}

// A failed reset is ignored; the event then stays set and is seen again at the next poll.
void HomingBreakEvent::Reset() noexcept { static_cast<void>(nodes_.homingBreakEvent.Reset()); }

void CanObjectCycleSteps::RunNodeSteps(common::ExchangeBuffer& exchange) noexcept {
  canopen::CycleContext cycle{exchange, data_.nodeConfiguration.table,
                              exchange.Get(common::exchange_buffer::kCycleMicroseconds),
                              &data_.globalSlot.request};
  cycle.homing = {.breakSignal = &homingBreak_,
                  .testMode = data_.state.testMode,
                  .interpolatedNodeCount = data_.nodeConfiguration.interpolatedNodeCount,
                  .handwheelLinked = list_.kernelObjects.handwheelLinked};
  canopen::RunNodeSteps(cycle);
}

bool CanObjectCycleSteps::DataSettledForHandlers() noexcept {
  const KernelStateFlags& state = data_.state;
  // Starts true only in path mode or during a motion, and only if no global step ran; once false,
  // the loop below stops early.
  bool steady = (state.pathMode != 0 || state.motionActive != 0) && !globalStepRan_;
  const bool startedPath = state.pathMode != 0 && state.pathStarted != 0;
  const NodeConfiguration& nodes = data_.nodeConfiguration;
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount() && steady; ++i) {
    const NodeObject* node = nodes.Node(i);
    if (node == nullptr) continue;
    const canopen::NodeObject& can = *node->can;
    const NodeAxisRuntime& axis = data_.motionRuntime.nodes[i];
    // A started path being resumed enables stopped nodes with the cycle's own steps, so such a
    // node's installed step does not count as a pending request.
    const bool enablingForPath = startedPath && state.resuming != 0 && can.stopFlag != 0;
    const bool noRequest = can.request.stepFunction == nullptr || enablingForPath;
    // Answers the cycle took no more since a stop or halt still count.
    const bool answerAwaitedForPath = startedPath && (state.resuming != 0 || axis.answerValid != 0);
    steady = noRequest && (axis.answered != 0 || answerAwaitedForPath);
  }
  // Any unsteady cycle restarts the count. After it, the first two steady cycles count it down
  // from 2 to 1 and from 1 to 0, returning false both times, and only the third steady cycle
  // returns true.
  if (!steady) {
    settlingCycles_ = kSettlingCycles;
    return false;
  }
  if (settlingCycles_ == 0) return true;
  --settlingCycles_;
  return false;
}

void CanObjectCycleSteps::CompletePendingRequests() noexcept {
  if (!data_.state.IsCncInitialised()) return;
  canopen::CompletePendingRequests(data_.nodeConfiguration.table, &data_.globalSlot.request);
}

void CanObjectCycleSteps::ResetVelocityOutputIndexes() noexcept {
  kernel::ResetVelocityOutputIndexes(data_.velocityOutput);
}

void CanObjectCycleSteps::ProcessMotion(common::ExchangeBuffer& exchange) noexcept {
  // Outside CNC mode the object list's states are still checked every good cycle.
  if (!data_.state.IsCncInitialised()) {
    canopen::CheckCanObjectStates(data_.state.peripheryPdoOk, list_);
    return;
  }
  // The global slot's reply is tracked before the bus check, so it is followed even while the bus
  // is faulted; following the cyclic answers and the path cycle needs busOk.
  TrackGlobalSlotReply(data_, exchange);
  canopen::CheckCanObjectStates(data_.state.peripheryPdoOk, list_);
  if (data_.state.busOk == 0) return;
  FollowCyclicAnswers(data_);
  ProcessPathCycle(data_, exchange);
}

void CanObjectCycleSteps::DropPendingEvents() noexcept {
  if (data_.state.IsCncInitialised()) DropPathEvents(data_);
}

void CanObjectCycleSteps::EndMotionWithoutBus(common::ExchangeBuffer& exchange) noexcept {
  if (data_.state.IsCncInitialised()) EndMotionAtLostBus(data_, exchange);
}

common::StatusCode CanObjectCycleSteps::CheckApplicationCanRequest(
    ApplicationCanRequest& request) noexcept {
  // Cleared before any return, so a refused request or one outside CNC mode never carries the
  // flag.
  request.kernelNodeRequest = 0;
  if (!data_.state.IsCncInitialised()) return common::kKernelSuccess;
  if (!LockKernelDataAndObjectList(data_)) {
    // The CNC exit closed the locks meanwhile: the rules no longer apply.
    return data_.state.IsCncInitialised() ? common::kKernelCanMessageInvalid
                                          : common::kKernelSuccess;
  }
  const canopen::CanRequestFrame frame{request.cobId, request.data, request.length,
                                       request.answerCobId};
  const auto admission = canopen::CheckApplicationCanRequest(frame, data_.state.IsCncInitialised(),
                                                             ConfiguredCanNodes(data_), list_);
  if (admission.admitted && admission.kernelNodeRequest) {
    // Every node's access is held while the frame is out: a silent node
    // keeps the others waiting no longer than a request of the kernel's
    // own would wait for its answer.
    const canopen::NodeObject* first = data_.nodeConfiguration.table.nodes[0];
    if (first != nullptr) {
      request.timeoutMicroseconds = CapToNodeAnswerTime(
          request.timeoutMicroseconds, first->countdownReload, data_.motion.path.cycleTime);
    }
  }
  // Unlocked before the refusal return, so both outcomes leave the locks free.
  UnlockKernelDataAndObjectList(data_);
  if (!admission.admitted) return common::kKernelCanMessageInvalid;
  request.kernelNodeRequest = admission.kernelNodeRequest ? 1 : 0;
  return common::kKernelSuccess;
}

std::uint32_t CapToNodeAnswerTime(std::uint32_t timeoutMicroseconds, std::int32_t countdownReload,
                                  double cycleSeconds) noexcept {
  // For example, a reload of 4 and a cycle of 0.001 s give 4000 µs, so a time-out of 10000 becomes
  // 4000 while 3000 stays 3000.
  const double cap = std::trunc(static_cast<double>(countdownReload) * cycleSeconds * 1e6);
  // A product beyond any number caps nothing.
  if (!std::isfinite(cap)) return timeoutMicroseconds;
  // A negative reload, a zero cycle time or a NaN-free product of 0 gives a time-out of 0; NaN and
  // infinity are already returned above unchanged.
  if (cap <= 0.0) return 0;
  return cap < static_cast<double>(timeoutMicroseconds) ? static_cast<std::uint32_t>(cap)
                                                        : timeoutMicroseconds;
}

}  // namespace vantor::kernel
