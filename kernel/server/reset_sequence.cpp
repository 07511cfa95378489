/*
 * Runs the reset's step table in table order. A row is skipped when its ResetStepRuns does not
 * match the resetPending flag, each step that runs has its result published to the result word,
 * and the first failure ends the table. Both closing re-arm steps then run in any case, and a
 * failing one turns the result into kCycleNotRunning. The kernel state is reset only when
 * everything succeeded.
 */
#include "kernel/server/reset_sequence.h"

#include "kernel/canopen/kernel_status.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/data/kernel_reset.h"

namespace vantor::kernel {

namespace {

// Read afresh before each step: the sequence itself clears the flag once
// the configuration steps are through.
bool StepTakesPart(KernelData& data, ResetStepRuns runs) {
  if (runs == ResetStepRuns::Always) return true;
  KernelDataLock lock(data);
  const bool firstReset = data.state.resetPending != 0;
  // A FirstReset row runs only while resetPending is nonzero, and a LaterReset row only while it
  // is zero.
  return (runs == ResetStepRuns::FirstReset) == firstReset;
}

void Publish(Kernel& kernel, common::StatusCode result) {
  kernel.Block().Set(common::communication_block::kResult, result);
}

}  // namespace

common::StatusCode RunResetSequence(ResetRun& run, std::span<const ResetStep> steps,
                                    const ResetClosing& closing) {
  Kernel& kernel = run.kernel;
  common::StatusCode result = common::kKernelSuccess;
  for (const ResetStep& step : steps) {
    if (!StepTakesPart(kernel.data, step.runs)) continue;
    result = step.run(run);
    Publish(kernel, result);
    if (result != common::kKernelSuccess) break;
  }
  for (ResetStepFunction rearm : {closing.armGlobalSlot, closing.armNodeRecords}) {
    if (rearm(run) != common::kKernelSuccess) {
      result = kCycleNotRunning;
      Publish(kernel, result);
    }
  }
  if (result == common::kKernelSuccess) ResetKernelState(kernel.data, kernel.canObjects);
  return result;
}

}  // namespace vantor::kernel
