/*
 * Runs the DS402 drive sequences as step functions. The node cycle calls one of them each cycle
 * for a node with an armed request. Each call switches on `node.request.step`, awaits the previous
 * SDO exchange or frames the next one, and names the step that will take its answer. Enable and
 * disable read the statusword, choose a controlword path by the state found, and end by reading
 * the state reached. Both handle a fault through the shared `LeaveFaultStep` and its timed wait.
 * The option sequences read the drive option, clear it only when it is set and the drive runs, and
 * report in the request record whether they changed it.
 */
#include "kernel/drives/drive_state_steps.h"

#include <algorithm>
#include <array>
#include <span>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/slot_sdo.h"

namespace vantor::canopen {

namespace {

using kernel::StatusFlag;

// Byte counts of the SDO transfers: the statusword and controlword take two bytes, while the drive
// option and the digital outputs take one.
constexpr std::uint8_t kWordSize = 2;
constexpr std::uint8_t kByteSize = 1;

// Step numbers of the enable and disable sequences.
namespace step {
// Enable uses every step but `kCheckDisabled`, and disable uses only 1 to 4, 9 and 11. Steps 9 and
// 11 fall to each sequence's default branch and so into `LeaveFaultStep`; step 10 and any other
// unknown step finish there as seriously failed.
constexpr std::int32_t kReadState = 1;
constexpr std::int32_t kDecide = 2;
constexpr std::int32_t kAfterDisableVoltage = 3;
constexpr std::int32_t kCheckDisabled = 4;
constexpr std::int32_t kAfterShutdown = 5;
constexpr std::int32_t kAfterSwitchOn = 6;
constexpr std::int32_t kAfterEnableOperation = 7;
constexpr std::int32_t kCheckEnabled = 8;
constexpr std::int32_t kAfterLeaveFault = 9;
constexpr std::int32_t kFaultResetWaiting = 11;
}  // namespace step

// Step numbers of the drive option sequence.
namespace option_step {
// `SetDriveOptionStep` uses the literals 1 and 2, which match `kReadOption` and `kDecide` here.
constexpr std::int32_t kReadOption = 1;
constexpr std::int32_t kDecide = 2;
constexpr std::int32_t kCheckRunning = 3;
constexpr std::int32_t kAfterClear = 4;
constexpr std::int32_t kAfterOutputs = 5;
}  // namespace option_step

// The framing result goes to `FrameOrFinish` together with `nextStep`, the step whose call will
// await this download's answer.
void WriteControlword(CycleContext& cycle, NodeObject& node, std::uint16_t controlword,
                      std::int32_t nextStep) noexcept {
  FrameOrFinish(node,
                FrameSlotDownload(cycle, node, object::kControlword, 0, kWordSize, controlword),
                nextStep);
}

void ReadStatusword(CycleContext& cycle, NodeObject& node, std::int32_t nextStep) noexcept {
  FrameOrFinish(node, FrameSlotUpload(cycle, node, object::kStatusword, 0), nextStep);
}

// Waits for the controlword's answer; true when it came and was good. A
// failed answer has finished the request.
bool ControlwordAccepted(CycleContext& cycle, NodeObject& node) noexcept {
  // While the answer is pending the caller returns and stays on its step, so the same await runs
  // again next cycle.
  if (AwaitSlotDownload(cycle, node, object::kControlword, 0) == CheckState::Pending) return false;
  if (node.request.requestResult != common::kKernelSuccess) {
    FinishNodeRequest(node);
    return false;
  }
  return true;
}

// The statusword's state bits once the answer came; nothing while pending
// or when the read failed (the request is then finished).
bool StateRead(CycleContext& cycle, NodeObject& node, std::uint16_t& state) noexcept {
  std::array<std::uint8_t, kWordSize> bytes{};
  if (AwaitSlotUpload(cycle, node, object::kStatusword, 0, kWordSize, bytes) ==
      CheckState::Pending) {
    return false;
  }
  if (node.request.requestResult != common::kKernelSuccess) {
    FinishNodeRequest(node);
    return false;
  }
  // Only the state bits are kept, so the result can be compared directly with the `ds402` state
  // constants.
  state = static_cast<std::uint16_t>(ValueOf(bytes) & ds402::kStateMask);
  return true;
}

// The state a sequence ends in, read after its last controlword: success
// where it is `wanted`, a drive in error for one of `errorStates`, and an
// unknown answer otherwise.
void FinishOnReachedState(CycleContext& cycle, NodeObject& node, std::uint16_t wanted,
                          std::span<const std::uint16_t> errorStates) noexcept {
  // `state` is only read after `StateRead` succeeded and filled it.
  std::uint16_t state = 0;
  if (!StateRead(cycle, node, state)) return;
  if (state == wanted) {
    FinishNodeRequestWith(node, common::kKernelSuccess);
  } else if (std::find(errorStates.begin(), errorStates.end(), state) != errorStates.end()) {
    FinishNodeRequestWith(node, common::kKernelNodeInErrorState);
  } else {
    FinishNodeRequestWith(node, common::kKernelNodeAnswerUnknown);
  }
}

// The steps both sequences share after a fault: once disable voltage is
// accepted, the fault reset is sent and the drive is given its time. The
// wait is counted in the driver's elapsed time in the record's
// `countdownField`; then the sequence takes the reset's answer as that of
// disable voltage. Any other step is a broken request.
template <typename CountdownField>
void LeaveFaultStep(CycleContext& cycle, NodeObject& node, CountdownField countdownField) noexcept {
  RequestRecord& record = *node.request.requestRecord;
  switch (node.request.step) {
    case step::kAfterLeaveFault:
      if (ControlwordAccepted(cycle, node)) {
        // The wait is armed with the fault reset's framing, so it counts from the cycle the reset
        // was sent.
        WriteControlword(cycle, node, ds402::kFaultReset, step::kFaultResetWaiting);
        record.Set(countdownField, kFaultResetWait);
      }
      return;
    case step::kFaultResetWaiting: {
      // Worked example: 100000 left with 1000 elapsed per cycle reaches 0 after 100 cycles, which
      // is not yet below zero. The 101st cycle stores -1000 and moves on.
      const std::int64_t left = static_cast<std::int64_t>(record.Get(countdownField)) -
                                static_cast<std::int64_t>(cycle.elapsedMicroseconds);
      // Clamping from below at -`kFaultResetWait` keeps the narrowing to 32 bits in range, however
      // large the elapsed time.
      const std::int32_t kept =
          left < -kFaultResetWait ? -kFaultResetWait : static_cast<std::int32_t>(left);
      record.Set(countdownField, kept);
      if (kept < 0) {
        // The request countdown restarts from the node's reload before the reset's answer is
        // awaited in the step that follows.
        node.request.countdown = node.countdownReload;
        node.request.step = step::kAfterDisableVoltage;
      }
      return;
    }
    default:
      FinishNodeRequestWith(node, common::kKernelOperationFailedSeriously);
      return;
  }
}

// The states after which enabling and disabling end with the drive in error.
constexpr std::array<std::uint16_t, 3> kEnableErrorStates{ds402::kFaultReactionActive,
                                                          ds402::kReadyToSwitchOn, ds402::kFault};
constexpr std::array<std::uint16_t, 2> kDisableErrorStates{ds402::kFaultReactionActive,
                                                           ds402::kFault};

}  // namespace

void DriveEnableStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* slot = SteppedNode(cycle, nodeNumber);
  if (slot == nullptr) return;
  NodeObject& node = *slot;
  RequestRecord& record = *node.request.requestRecord;
  // The flag is cleared on every call, so it stays 1 only when the last call finishes from
  // operation enabled.
  record.Set(enable_request::kAlreadyEnabled, 0);
  std::uint16_t state = 0;
  // A drive in switch-on disabled goes through shutdown, switch on and enable operation, and ends
  // with a statusword read. Each intermediate state enters that chain at its own point.
  switch (node.request.step) {
    case step::kReadState:
      ReadStatusword(cycle, node, step::kDecide);
      return;
    case step::kDecide:
      if (!StateRead(cycle, node, state)) return;
      switch (state) {
        // A quick stop is left through disable voltage, which puts the drive back at the start of
        // the shutdown chain.
        case ds402::kQuickStopActive:
          WriteControlword(cycle, node, ds402::kDisableVoltage, step::kAfterDisableVoltage);
          return;
        // While a fault reaction runs, the drive refuses control, so the request ends without any
        // write.
        case ds402::kFaultReactionActive:
        case ds402::kFaultReactionNoVoltage:
          FinishNodeRequestWith(node, common::kKernelExternalNodeControlForbidden);
          return;
        case ds402::kReadyToSwitchOn:
          WriteControlword(cycle, node, ds402::kSwitchOn, step::kAfterSwitchOn);
          return;
        case ds402::kSwitchedOn:
          WriteControlword(cycle, node, ds402::kEnableOperation, step::kAfterEnableOperation);
          return;
        case ds402::kOperationEnabled:
          record.Set(enable_request::kAlreadyEnabled, 1);
          FinishNodeRequestWith(node, common::kKernelSuccess);
          return;
        // A fault gets disable voltage first; the fault reset and its wait then follow in steps 9
        // and 11.
        case ds402::kFault:
          WriteControlword(cycle, node, ds402::kDisableVoltage, step::kAfterLeaveFault);
          return;
        case ds402::kSwitchOnDisabled:
          WriteControlword(cycle, node, ds402::kShutdown, step::kAfterShutdown);
          return;
        default:
          FinishNodeRequestWith(node, common::kKernelNodeAnswerUnknown);
          return;
      }
    // This step is reached directly from quick stop active, and after a fault once the reset wait
    // has run out.
    case step::kAfterDisableVoltage:
      if (ControlwordAccepted(cycle, node)) {
        WriteControlword(cycle, node, ds402::kShutdown, step::kAfterShutdown);
      }
      return;
    case step::kAfterShutdown:
      if (ControlwordAccepted(cycle, node)) {
        WriteControlword(cycle, node, ds402::kSwitchOn, step::kAfterSwitchOn);
      }
      return;
    case step::kAfterSwitchOn:
      if (ControlwordAccepted(cycle, node)) {
        WriteControlword(cycle, node, ds402::kEnableOperation, step::kAfterEnableOperation);
      }
      return;
    case step::kAfterEnableOperation:
      if (ControlwordAccepted(cycle, node)) {
        ReadStatusword(cycle, node, step::kCheckEnabled);
      }
      return;
    case step::kCheckEnabled:
      FinishOnReachedState(cycle, node, ds402::kOperationEnabled, kEnableErrorStates);
      return;
    // Steps 9 and 11, and any step not handled here.
    default:
      LeaveFaultStep(cycle, node, enable_request::kFaultResetCountdown);
      return;
  }
}

void DriveDisableStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* slot = SteppedNode(cycle, nodeNumber);
  if (slot == nullptr) return;
  NodeObject& node = *slot;
  std::uint16_t state = 0;
  switch (node.request.step) {
    case step::kReadState:
      ReadStatusword(cycle, node, step::kDecide);
      return;
    case step::kDecide:
      if (!StateRead(cycle, node, state)) return;
      switch (state) {
        // Every powered state is switched off with a single disable voltage, then checked by
        // reading the statusword.
        case ds402::kQuickStopActive:
        case ds402::kReadyToSwitchOn:
        case ds402::kSwitchedOn:
        case ds402::kOperationEnabled:
          WriteControlword(cycle, node, ds402::kDisableVoltage, step::kAfterDisableVoltage);
          return;
        case ds402::kFaultReactionActive:
        case ds402::kFaultReactionNoVoltage:
          FinishNodeRequestWith(node, common::kKernelExternalNodeControlForbidden);
          return;
        case ds402::kFault:
          WriteControlword(cycle, node, ds402::kDisableVoltage, step::kAfterLeaveFault);
          return;
        // A drive that is already disabled ends as success without any write.
        case ds402::kSwitchOnDisabled:
          FinishNodeRequestWith(node, common::kKernelSuccess);
          return;
        default:
          FinishNodeRequestWith(node, common::kKernelNodeAnswerUnknown);
          return;
      }
    // A fault path also lands here after its reset wait, so the reset's answer is taken in place
    // of disable voltage.
    case step::kAfterDisableVoltage:
      if (ControlwordAccepted(cycle, node)) {
        ReadStatusword(cycle, node, step::kCheckDisabled);
      }
      return;
    case step::kCheckDisabled:
      FinishOnReachedState(cycle, node, ds402::kSwitchOnDisabled, kDisableErrorStates);
      return;
    default:
      LeaveFaultStep(cycle, node, disable_request::kFaultResetCountdown);
      return;
  }
}

void ClearDriveOptionStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* slot = SteppedNode(cycle, nodeNumber);
  if (slot == nullptr) return;
  NodeObject& node = *slot;
  RequestRecord& record = *node.request.requestRecord;
  // `finish` keeps `node.request.requestResult` as the request's result. A failed read therefore
  // ends with its failure, while an unset option ends with the read's success and a change of 0.
  auto finish = [&](bool changed) {
    record.Set(option_request::kOptionChanged, changed ? 1u : 0u);
    FinishNodeRequest(node);
  };
  // The option read fills only the first byte of `bytes`, and the statusword read fills both.
  std::array<std::uint8_t, kWordSize> bytes{};
  switch (node.request.step) {
    case option_step::kReadOption:
      FrameOrFinish(
          node, FrameSlotUpload(cycle, node, object::kDriveOptions, object::kDriveOptionSubindex),
          option_step::kDecide);
      return;
    case option_step::kDecide:
      if (AwaitSlotUpload(cycle, node, object::kDriveOptions, object::kDriveOptionSubindex,
                          kByteSize, std::span(bytes).first(kByteSize)) == CheckState::Pending) {
        return;
      }
      // A zero option byte means the option is not set, so there is nothing to clear.
      if (node.request.requestResult != common::kKernelSuccess || bytes[0] == 0) {
        finish(false);
        return;
      }
      ReadStatusword(cycle, node, option_step::kCheckRunning);
      return;
    case option_step::kCheckRunning:
      if (AwaitSlotUpload(cycle, node, object::kStatusword, 0, kWordSize, bytes) ==
          CheckState::Pending) {
        return;
      }
      // Only the low statusword byte, minus the ignored bits, must equal operation enabled. A
      // stopped drive or a failed read leaves the option untouched.
      if (node.request.requestResult == common::kKernelSuccess &&
          (bytes[0] & ~ds402::kOptionStateIgnoredBits) == ds402::kOperationEnabled) {
        FrameOrFinish(node,
                      FrameSlotDownload(cycle, node, object::kDriveOptions,
                                        object::kDriveOptionSubindex, kByteSize, 0),
                      option_step::kAfterClear);
        return;
      }
      finish(false);
      return;
    case option_step::kAfterClear:
      if (AwaitSlotDownload(cycle, node, object::kDriveOptions, object::kDriveOptionSubindex) ==
          CheckState::Pending) {
        return;
      }
      // If clearing failed, `RunEnabled` is still cleared in both rows, but the request reports no
      // change and ends with the download's failure.
      if (node.request.requestResult != common::kKernelSuccess) {
        node.SetFlagInBothRows(StatusFlag::RunEnabled, false);
        finish(false);
        return;
      }
      // Once the option is cleared, the digital outputs object gets the value 1.
      FrameOrFinish(node, FrameSlotDownload(cycle, node, object::kDigitalOutputs, 0, kByteSize, 1),
                    option_step::kAfterOutputs);
      return;
    case option_step::kAfterOutputs:
      // When the outputs answer arrives it ends the sequence whatever its result. `RunEnabled` is
      // cleared in both rows and a change is recorded, while `requestResult` keeps the outputs
      // download's result.
      if (AwaitSlotDownload(cycle, node, object::kDigitalOutputs, 0) == CheckState::Pending) return;
      node.SetFlagInBothRows(StatusFlag::RunEnabled, false);
      finish(true);
      return;
    default:
      FinishNodeRequestWith(node, common::kKernelOperationFailedSeriously);
      return;
  }
}

void SetDriveOptionStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* slot = SteppedNode(cycle, nodeNumber);
  if (slot == nullptr) return;
  NodeObject& node = *slot;
  // Step 1 writes 1 to the drive option. Every later call awaits that download and finishes with
  // its result once it is done.
  if (node.request.step == 1) {
    FrameOrFinish(node,
                  FrameSlotDownload(cycle, node, object::kDriveOptions,
                                    object::kDriveOptionSubindex, kByteSize, 1),
                  2);
    return;
  }
  if (AwaitSlotDownload(cycle, node, object::kDriveOptions, object::kDriveOptionSubindex) ==
      CheckState::Done) {
    FinishNodeRequest(node);
  }
}

}  // namespace vantor::canopen
