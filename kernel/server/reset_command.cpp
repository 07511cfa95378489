#include "kernel/server/reset_command.h"

#include "kernel/commands/handwheel_objects.h"
#include "kernel/commands/kernel_service_host.h"
#include "kernel/commands/node_results.h"
#include "kernel/commands/timer_periods.h"
#include "kernel/data/first_look_wait.h"
#include "kernel/data/kernel_guards.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/data/kernel_reset.h"
#include "kernel/data/motion_end_wait.h"
#include "kernel/server/reset_sequence.h"
#include "kernel/server/reset_steps.h"
#include "kernel/velocity_output/velocity_output_control.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;

// Nothing here is tested for a result, and nothing stops the sequence.
// The stop-on-input mode puts nothing into the CAN object list (its
// commands configure the drives themselves), so there is no object of it
// to take out here.
void PrepareReset(Kernel& kernel, canopen::ServiceContext& context) {
  KernelData& data = kernel.data;
  AwaitMotionEnd(data);
  {
    KernelDataAndObjectListLock lock(data);
    if (lock.held()) RemoveHandwheelObjects(data, kernel.canObjects);
  }
  // A running velocity output ends with its object, before the configured
  // fill level comes back.
  StopVelPropOutput(data, kernel.canObjects);
  RestoreConfiguredRecords(data);
  // The path's coordinates are the configured ones again, also where
  // handling commands took coordinates off the path.
  kernel.Block().Set(cb::kCurrentCoordinateCount,
                     kernel.Block().Get(cb::kConfiguredCoordinateCount));
  EndTimerPeriods(kernel.settings, kernel.savedSettings);
  ResetNodeResults(data, context);
  ClearMotionModeFlags(data);
}

// Held from the preparation to the reply, so that no other service uses a
// node slot meanwhile. With no nodes the node waits fail at once and there
// is nothing to hold.
class ResetLocks {
 public:
  explicit ResetLocks(KernelData& data)
      : data_(data),
        requests_(LockNodeRequestMutexes(data.nodeConfiguration).acquired()),
        reset_(LockResetMutex(data)),
        access_(LockNodeAccessMutexes(data.nodeConfiguration).acquired()) {}
  ResetLocks(const ResetLocks&) = delete;
  ResetLocks& operator=(const ResetLocks&) = delete;
  ~ResetLocks() {
    if (access_) UnlockNodeAccessMutexes(data_.nodeConfiguration);
    if (reset_) UnlockResetMutex(data_);
    if (requests_) UnlockNodeRequestMutexes(data_.nodeConfiguration);
  }

 private:
  KernelData& data_;
  bool requests_;
  bool reset_;
  bool access_;
};

}  // namespace

AfterCommand HandleReset(Kernel& kernel) {
  const common::StatusCode gate = CheckCanState(kernel.data);
  if (gate != common::kKernelSuccess) {
    kernel.Block().Set(cb::kResult, gate);
    return AfterCommand::KeepServing;
  }
  KernelServiceHost host(kernel.data, kernel.canObjects);
  canopen::ServiceContext context = host.Context();
  PrepareReset(kernel, context);
  common::StatusCode result = common::kKernelSuccess;
  {
    const ResetLocks locks(kernel.data);
    SelectTimerPeriod(kernel.settings, false);
    ResetRun run{kernel, context};
    result = RunResetSequence(run, ResetSteps(), ResetClosingSteps());
  }
  // The status rows hold their ready values until the cycle has looked at
  // the drives; the reply waits for that look (with the node mutexes free,
  // so that a stop for what it saw can begin), so that the status read
  // after it is what the drives show.
  if (result == common::kKernelSuccess) AwaitFirstLookAtDrives(kernel.data);
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
