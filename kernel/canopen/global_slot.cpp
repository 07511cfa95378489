/*
 * Runs the global request slot. ArmGlobalSlot, on a service thread, installs GlobalSlotStep under
 * the host lock and the global request lock, waits on the slot's completion event without holding
 * either lock, and then reads the result under the same locks. The cycle calls RunGlobalSlotStep,
 * which runs the installed step once. That step rewrites the global message record, sets the armed
 * flags, stores the result, uninstalls itself and sets the completion event.
 */
#include "kernel/canopen/global_slot.h"

#include <array>

#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/message_slots.h"

namespace vantor::canopen {

namespace mr = common::message_record;

// The number parameter goes unused; RunGlobalSlotStep always passes 0.
void GlobalSlotStep(CycleContext& cycle, std::uint32_t) noexcept {
  GlobalRequest* global = cycle.global;
  if (global == nullptr) return;
  common::StatusCode result = common::kKernelSuccess;
  const std::int32_t mode = global->step;
  auto record = RecordOf(cycle.exchange, global->record);
  // A record outside the buffer or an unknown mode ends the request as an invalid message, leaving
  // the record and the armed flags untouched.
  if (!record ||
      (mode != global_slot_mode::kRelease && mode != global_slot_mode::kSynchronisedStart)) {
    result = common::kKernelCanMessageInvalid;
  } else {
    // Zeroing the whole record first means the release leaves code 0, while only the start writes
    // its own code.
    record->Fill(0, common::kMessageRecordSize, 0);
    if (mode == global_slot_mode::kSynchronisedStart) {
      record->Set(mr::kCode,
                  static_cast<std::uint8_t>(common::MessageCode::SynchronisedBufferedStart));
    }
    record->Set(mr::kResult, std::uint8_t{0});
    record->Set(mr::kCobId, global->cobId);
    record->Set(mr::kSyncAnswerCobId, std::uint32_t{global->timeStampCobId});
    // The synchronised start arms both frames; their replies are tracked
    // each cycle. The release disarms them, so the cycle sees no
    // synchronisation until the next start.
    const std::uint32_t armed = mode == global_slot_mode::kSynchronisedStart ? 1 : 0;
    global->armed = {armed, armed};
  }
  // This runs in both branches, so the step is uninstalled and the waiter woken whether the
  // request succeeded or failed.
  global->requestResult = result;
  global->stepFunction = nullptr;
  global->step = 0;
  if (global->completionEvent != nullptr) global->completionEvent->Set();
}

void RunGlobalSlotStep(CycleContext& cycle) noexcept {
  if (cycle.global != nullptr && cycle.global->stepFunction != nullptr) {
    cycle.global->stepFunction(cycle, 0);
  }
}

common::StatusCode ArmGlobalSlot(ServiceContext& context, bool start) noexcept {
  NodeServiceHost& host = context.host;
  GlobalRequest& global = host.GlobalSlot();
  // Without its event nobody could wait for the slot.
  if (global.completionEvent == nullptr) return common::kKernelOperationFailed;
  {
    HostLock lock(host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    if (!host.LockGlobalRequest()) return kernel::kCycleNotRunning;
    // A stopped cycle would never step the slot, so arming is refused and the lock released before
    // anything is changed.
    if (!host.IsCycleRunning()) {
      host.UnlockGlobalRequest();
      return kernel::kCycleNotRunning;
    }
    // The event is reset before the step is installed, so a set left by the previous request
    // cannot end this wait early.
    global.completionEvent->Reset();
    global.timeStampCobId = context.nodes.timeStamp.cobId;
    global.stepFunction = GlobalSlotStep;
    global.step = start ? global_slot_mode::kSynchronisedStart : global_slot_mode::kRelease;
    host.UnlockGlobalRequest();
  }
  const std::array<CompletionSignal*, 1> signals{global.completionEvent};
  // No lock is held during the wait, so the cycle can take the global request lock to run the
  // step.
  host.WaitForAll(signals);
  HostLock lock(host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  if (!host.LockGlobalRequest()) return kernel::kCycleNotRunning;
  // The result is read first; if the cycle has stopped meanwhile, the success that
  // CompletePendingRequests stores is replaced by kCycleNotRunning.
  common::StatusCode result = global.requestResult;
  if (!host.IsCycleRunning()) {
    // Nothing steps the slot any more; it must not stay armed.
    global.stepFunction = nullptr;
    global.step = 0;
    result = kernel::kCycleNotRunning;
  }
  host.UnlockGlobalRequest();
  return result;
}

}  // namespace vantor::canopen
