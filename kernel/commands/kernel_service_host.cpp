/*
 * Adapts the kernel's data to the host interface the CANopen services call. Lock and unlock
 * requests map onto the kernel data lock, the object-list lock and the global request slot lock. A
 * failed data or list lock sets lockLost_, after which IsCycleRunning reports false so
 * long-running services stop. The remaining members read or reset state flags, clear node enable
 * words and copy drive positions into axis records. A single completion signal is created on first
 * demand and then reused.
 */
#include "kernel/commands/kernel_service_host.h"

#include <chrono>

#include "kernel/canopen/event_completion_signal.h"
#include "kernel/data/kernel_guards.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/data/motion_runtime.h"
#include "kernel/drives/axis_profile_move.h"
#include "platform/os/timing.h"

namespace vantor::kernel {

bool KernelServiceHost::LockKernelData() noexcept {
  if (vantor::kernel::LockKernelData(data_)) return true;
  // Once set, lockLost_ is never cleared by the code here, so the cycle counts as stopped for the
  // rest of this host's life.
  lockLost_ = true;
  return false;
}

void KernelServiceHost::UnlockKernelData() noexcept { vantor::kernel::UnlockKernelData(data_); }

bool KernelServiceHost::LockCanObjects() noexcept {
  if (LockCanObjectList(data_)) return true;
  lockLost_ = true;
  return false;
}

void KernelServiceHost::UnlockCanObjects() noexcept { UnlockCanObjectList(data_); }

bool KernelServiceHost::IsCycleRunning() noexcept {
  return !lockLost_ && data_.state.cycleRunning != 0;
}

void KernelServiceHost::WaitForAll(std::span<canopen::CompletionSignal* const> signals) noexcept {
  // The wait ends when the signals complete, or earlier when the CAN bus stops running. Its result
  // is discarded.
  static_cast<void>(canopen::WaitForCompletion(
      signals, [this] { return IsCanBusRunning(data_); }, canopen::kCycleLookMilliseconds,
      companion_));
}

canopen::CompletionSignal* KernelServiceHost::SpareCompletionSignal() noexcept {
  // Created only on the first request; later calls return the same signal.
  if (!spareSignal_) spareSignal_ = canopen::EventCompletionSignal::Create();
  return spareSignal_.get();
}

void KernelServiceHost::Sleep(std::uint32_t milliseconds) noexcept { os::Sleep(milliseconds); }

std::uint64_t KernelServiceHost::MonotonicMilliseconds() noexcept {
  // The steady clock is used so that changes to the wall clock cannot distort elapsed times.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool KernelServiceHost::StopOnInputOrHandwheelInitialised() noexcept {
  // True when either stop-on-input or the handwheel is initialised, so that a reset clears both.
  return data_.state.stopOnInputInitialised != 0 || data_.state.handwheelInitialised != 0;
}

void KernelServiceHost::ClearStopOnInputAndHandwheel() noexcept {
  KernelStateFlags& state = data_.state;
  state.stopOnInputInitialised = 0;
  state.stopOnInputActive = 0;
  state.stopOnInputTriggered = 0;
  // The drives lost their configuration with their reset: nothing is
  // stored any more and the cycle no longer watches their inputs.
  data_.stopOnInputParameters.mode = 0;
  data_.motionRuntime.stopOnInput.armed = 0;
  // The handwheel loses its initialised and active state, and the cycle stops evaluating it.
  state.handwheelInitialised = 0;
  state.handwheelActive = 0;
  data_.motionRuntime.handwheel.evaluate = 0;
}

void KernelServiceHost::ClearNodeEnableWords(std::uint32_t count) noexcept {
  std::array<std::uint32_t, 3>& words = data_.nodeConfiguration.enableWords;
  // At most `count` words are cleared, and never more than the three that exist: a count of 5
  // clears 3.
  for (std::uint32_t k = 0; k < count && k < words.size(); ++k) words[k] = 0;
}

void KernelServiceHost::TakeNodePositionsIntoAxisRecords() noexcept {
  TakeNodePositionsIntoSetPositions(data_);
}

bool KernelServiceHost::IsResetPending() noexcept { return data_.state.resetPending != 0; }

std::uint32_t KernelServiceHost::InterpolatedNodeCount() noexcept {
  return data_.nodeConfiguration.interpolatedNodeCount;
}

void KernelServiceHost::StoreConfiguredRpdoNumbers(std::uint32_t nodeIndex,
                                                   std::uint16_t controlRpdo,
                                                   std::uint16_t motionRpdo) noexcept {
  // The configuration is kept per node record, which an axis exchange may
  // have given another axis.
  const std::uint32_t record = data_.nodeConfiguration.RecordOfAxis(nodeIndex);
  // A record beyond the saved node configuration is ignored, and nothing is stored.
  if (record >= data_.savedConfiguration.nodes.size()) return;
  canopen::NodeSetup& setup = data_.savedConfiguration.nodes[record].setup;
  setup.controlRpdo = controlRpdo;
  setup.motionRpdo = motionRpdo;
}

void KernelServiceHost::TakeNodePositionIntoAxisRecord(std::uint32_t nodeIndex) noexcept {
  TakeNodePositionIntoSetPosition(data_, nodeIndex);
}

canopen::GlobalRequest& KernelServiceHost::GlobalSlot() noexcept {
  return data_.globalSlot.request;
}

bool KernelServiceHost::LockGlobalRequest() noexcept { return LockGlobalRequestSlot(data_); }

void KernelServiceHost::UnlockGlobalRequest() noexcept { UnlockGlobalRequestSlot(data_); }

// The all-node services' profile-position move of the selected axes, run
// through the nodes' request slots.
common::StatusCode KernelServiceHost::SetupAxesProfileMode(
    bool includeNode, canopen::NodeMask mask, std::span<const std::int32_t> positions) noexcept {
  // Each call builds a fresh context from this host, so the move runs under the same locks and
  // wait rules.
  canopen::ServiceContext context = Context();
  return canopen::SetupAxesProfileMode(context, includeNode, mask, positions);
}

}  // namespace vantor::kernel
