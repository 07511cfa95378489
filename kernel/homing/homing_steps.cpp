/*
 * Runs a per-node state machine that homes a drive over CANopen, advanced by HomingStep once per
 * cycle for each node in its request slot. Each step sends one SDO download or upload, or arms
 * reception of the first transmit PDO, stores the next step in node.request.step and returns. The
 * next call checks the answer: a pending answer returns until it arrives or the countdown runs
 * out. Failures end through FinishHomingFailed, preceded by a controlword halt when a run was
 * started outside test mode. In test mode the drive's method is read, forced and restored, and
 * kMethodChanged records when the drive may still hold the forced method.
 */
#include "kernel/homing/homing_steps.h"

#include <array>
#include <span>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/slot_sdo.h"

namespace vantor::canopen {

using common::StatusCode;
using kernel::StatusFlag;

namespace {

namespace step {
// Run order: 1, 2, 6, then in test mode 3 and either 4 or straight on, then 7, 8, 9 repeated while
// the run lasts, 10, in test mode possibly 5, then 11 or 12, then 13 or 14. Step 15 follows only a
// halt.
constexpr std::int32_t kArmStatus = 1;
constexpr std::int32_t kCheckStatus = 2;
constexpr std::int32_t kAfterMethodRead = 3;
constexpr std::int32_t kAfterMethodForced = 4;
constexpr std::int32_t kAfterMethodRestored = 5;
constexpr std::int32_t kAfterEnable = 6;
constexpr std::int32_t kAfterHomingMode = 7;
constexpr std::int32_t kAfterStart = 8;
constexpr std::int32_t kWatchRun = 9;
constexpr std::int32_t kAfterRunEnd = 10;
constexpr std::int32_t kAfterInterpolatedMode = 11;
constexpr std::int32_t kAfterProfileMode = 12;
constexpr std::int32_t kAfterInterpolatedEnable = 13;
constexpr std::int32_t kAfterProfileEnable = 14;
constexpr std::int32_t kAfterHalt = 15;
}  // namespace step

constexpr std::uint8_t kByte = 1;
constexpr std::uint8_t kWord = 2;
// The halt's answer may take longer: the drive brakes first.
constexpr std::int32_t kHaltCountdownFactor = 4;
// The first transmit PDO: position, statusword and a byte; the handwheel's
// time stamp adds one more.
constexpr std::uint8_t kTpdo1Length = 7;
constexpr std::uint8_t kTpdo1LengthWithHandwheel = 8;
// The statusword sits in bytes 4 and 5 of either frame, low byte first.
constexpr std::size_t kStatuswordByte = 4;
constexpr std::uint8_t kTpdoEverySync = 1;

bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

bool BreakSet(const CycleContext& cycle) noexcept {
  // Without a break signal object no break can ever be seen.
  return cycle.homing.breakSignal != nullptr && cycle.homing.breakSignal->IsSet();
}
bool TestMode(const CycleContext& cycle) noexcept { return cycle.homing.testMode != 0; }

std::uint8_t SavedMethod(const NodeObject& node) noexcept {
  // Meaningful only after step 3 stored it in test mode; Mark and AfterRunEnd test TestMode first,
  // so it is not read outside test mode.
  return node.request.requestRecord->Get(homing_request::kSavedMethod);
}

// In test mode the drive may now hold the forced method instead of its own.
void Mark(const CycleContext& cycle, NodeObject& node) noexcept {
  if (TestMode(cycle) && SavedMethod(node) != ds402::kHomeOnCurrentPosition) {
    node.request.requestRecord->Set(homing_request::kMethodChanged, 1);
  }
}

void FailWith(CycleContext& cycle, NodeObject& node, StatusCode result) noexcept {
  // The result is stored before FinishHomingFailed, so the request keeps it as the reason.
  node.request.requestResult = result;
  FinishHomingFailed(cycle, node);
}

void Download(CycleContext& cycle, NodeObject& node, std::uint16_t index, std::uint8_t size,
              std::uint32_t value, std::int32_t nextStep) noexcept {
  // Every download here uses subindex 0. If the frame cannot be placed, the step does not advance
  // and the sequence fails with kKernelCanMessageInvalid.
  if (!FrameSlotDownload(cycle, node, index, 0, size, value)) {
    FailWith(cycle, node, common::kKernelCanMessageInvalid);
    return;
  }
  node.request.step = nextStep;
}

// Asks the drive for its first transmit PDO; its answer is checked next.
void ArmStatusReception(CycleContext& cycle, NodeObject& node, std::int32_t nextStep) noexcept {
  // The countdown is reloaded before each arming, so every poll of the transmit PDO gets the full
  // timeout.
  node.request.countdown = node.countdownReload;
  if (!ArmFrameReception(cycle.exchange, MakeTpdoCobId(1, node.nodeId), node.answerRecord)) {
    FailWith(cycle, node, common::kKernelCanMessageInvalid);
    return;
  }
  node.request.step = nextStep;
}

// The transmit PDO's answer: pending, or done with the statusword in
// `statusword` and the outcome in the request result.
CheckState StatusReceived(CycleContext& cycle, NodeObject& node,
                          std::uint16_t& statusword) noexcept {
  // Zero-filled, so a pending answer yields statusword 0, which callers ignore because they return
  // on Pending first.
  std::array<std::uint8_t, kTpdo1LengthWithHandwheel> data{};
  const std::uint8_t length =
      cycle.homing.handwheelLinked != 0 ? kTpdo1LengthWithHandwheel : kTpdo1Length;
  const CheckState state =
      CheckFrameReceived(cycle.exchange, node.answerRecord, length, node.request.countdown,
                         node.request.requestResult, data);
  // Example: byte 4 = 0x37 and byte 5 = 0x06 give 0x0637.
  statusword = static_cast<std::uint16_t>(data[kStatuswordByte] | (data[kStatuswordByte + 1] << 8));
  return state;
}

// The drive is halted before the sequence fails with its present result;
// the halt's own outcome does not count.
void Halt(CycleContext& cycle, NodeObject& node) noexcept {
  // If the halt frame cannot be placed, the sequence fails at once and the result set earlier
  // stays.
  if (!FrameSlotDownload(cycle, node, object::kControlword, 0, kWord, ds402::kHalt)) {
    FinishHomingFailed(cycle, node);
    return;
  }
  // Example: a reload of 10 gives the halt's answer 40 polls.
  node.request.countdown = kHaltCountdownFactor * node.countdownReload;
  node.request.step = step::kAfterHalt;
}

void WriteWorkingMode(CycleContext& cycle, NodeObject& node, std::uint32_t nodeNumber) noexcept {
  // Node numbers up to interpolatedNodeCount, inclusive, go back to interpolated position mode
  // (step 11); higher ones go to profile position mode (step 12).
  if (nodeNumber <= cycle.homing.interpolatedNodeCount) {
    Download(cycle, node, object::kModesOfOperation, kByte, ds402::kInterpolatedPositionMode,
             step::kAfterInterpolatedMode);
  } else {
    Download(cycle, node, object::kModesOfOperation, kByte, ds402::kProfilePositionMode,
             step::kAfterProfileMode);
  }
}

// The answer to the download of the present step's object: true when it
// came and was good. A failure has ended the sequence, after `onFailure`.
template <typename OnFailure>
bool Accepted(CycleContext& cycle, NodeObject& node, std::uint16_t index,
              OnFailure&& onFailure) noexcept {
  // Pending leaves the step unchanged, so the next cycle asks again. On a failure onFailure runs
  // before the sequence ends, so it can still mark the request record.
  if (AwaitSlotDownload(cycle, node, index, 0) == CheckState::Pending) return false;
  if (!Failed(node.request.requestResult)) return true;
  onFailure();
  FinishHomingFailed(cycle, node);
  return false;
}
bool Accepted(CycleContext& cycle, NodeObject& node, std::uint16_t index) noexcept {
  return Accepted(cycle, node, index, [] {});
}

// Ends the sequence on a break; true when it did.
bool BrokenOff(CycleContext& cycle, NodeObject& node) noexcept {
  if (!BreakSet(cycle)) return false;
  FailWith(cycle, node, common::kKernelHomingBroken);
  return true;
}

void CheckStartState(CycleContext& cycle, NodeObject& node) noexcept {
  std::uint16_t statusword = 0;
  if (StatusReceived(cycle, node, statusword) == CheckState::Pending) return;
  // A missing or late frame leaves its error in requestResult and ends the sequence without a
  // halt, because the drive has not been started.
  if (Failed(node.request.requestResult)) {
    FinishHomingFailed(cycle, node);
    return;
  }
  if (BrokenOff(cycle, node)) return;
  // The drive must already be operation enabled; any other state ends the sequence with the mapped
  // result before anything is written.
  const StatusCode state = HomingStartStateResult(statusword);
  if (Failed(state)) {
    FailWith(cycle, node, state);
    return;
  }
  Download(cycle, node, object::kControlword, kWord, ds402::kEnableOperation, step::kAfterEnable);
}

void AfterMethodRead(CycleContext& cycle, NodeObject& node) noexcept {
  std::array<std::uint8_t, 1> method{};
  if (AwaitSlotUpload(cycle, node, object::kHomingMethod, 0, kByte, method) ==
      CheckState::Pending) {
    return;
  }
  if (Failed(node.request.requestResult)) {
    FinishHomingFailed(cycle, node);
    return;
  }
  if (BrokenOff(cycle, node)) return;
  // The drive's own method is saved before any write, so a later failure (through Mark) and step
  // 10 can tell whether it must be restored.
  node.request.requestRecord->Set(homing_request::kSavedMethod, method[0]);
  // A drive already on home-on-current-position needs no forced write, so it skips step 4; it also
  // skips step 5 later, because the saved method equals the forced one.
  if (method[0] == ds402::kHomeOnCurrentPosition) {
    Download(cycle, node, object::kModesOfOperation, kByte, ds402::kHomingMode,
             step::kAfterHomingMode);
  } else {
    Download(cycle, node, object::kHomingMethod, kByte, ds402::kHomeOnCurrentPosition,
             step::kAfterMethodForced);
  }
}

void AfterStart(CycleContext& cycle, NodeObject& node) noexcept {
  if (AwaitSlotDownload(cycle, node, object::kControlword, 0) == CheckState::Pending) return;
  // A failed start write may still have reached the drive, so in test mode the method change is
  // marked.
  if (Failed(node.request.requestResult)) Mark(cycle, node);
  // A break counts only outside test mode; there it becomes the result and leads to the halt
  // below.
  if (!Failed(node.request.requestResult) && BreakSet(cycle) && !TestMode(cycle)) {
    node.request.requestResult = common::kKernelHomingBroken;
  }
  if (!Failed(node.request.requestResult)) {
    ArmStatusReception(cycle, node, step::kWatchRun);
  } else if (TestMode(cycle)) {
    FinishHomingFailed(cycle, node);
  } else {
    Halt(cycle, node);
  }
}

void WatchRun(CycleContext& cycle, NodeObject& node) noexcept {
  std::uint16_t statusword = 0;
  if (StatusReceived(cycle, node, statusword) == CheckState::Pending) return;
  // Outside test mode a break or a failed poll halts the drive. In test mode a break is not looked
  // at, and a failed poll ends without a halt.
  if (!TestMode(cycle)) {
    if (!Failed(node.request.requestResult) && BreakSet(cycle)) {
      node.request.requestResult = common::kKernelHomingBroken;
    }
    if (Failed(node.request.requestResult)) {
      Halt(cycle, node);
      return;
    }
  } else if (Failed(node.request.requestResult)) {
    Mark(cycle, node);
    FinishHomingFailed(cycle, node);
    return;
  }
  // A homing error bit, or any state other than operation enabled, ends with
  // kKernelHomingInternalError, without a halt in either mode.
  if ((statusword & ds402::kHomingError) != 0 ||
      (statusword & ds402::kStateMask) != ds402::kOperationEnabled) {
    Mark(cycle, node);
    FailWith(cycle, node, common::kKernelHomingInternalError);
    return;
  }
  // Once homing is attained, operation enable is written and step 10 follows. Otherwise the PDO is
  // armed again, and step 9 repeats each cycle until attainment, an error, a break or a timeout.
  if ((statusword & ds402::kHomingAttained) != 0) {
    Download(cycle, node, object::kControlword, kWord, ds402::kEnableOperation, step::kAfterRunEnd);
    return;
  }
  ArmStatusReception(cycle, node, step::kWatchRun);
}

void AfterRunEnd(CycleContext& cycle, NodeObject& node, std::uint32_t nodeNumber) noexcept {
  if (!Accepted(cycle, node, object::kControlword, [&] { Mark(cycle, node); })) return;
  if (!TestMode(cycle) && BrokenOff(cycle, node)) return;
  // Only test mode changed the method, and only when the saved one differed; the saved method is
  // written back (step 5) before the working mode.
  if (TestMode(cycle) && SavedMethod(node) != ds402::kHomeOnCurrentPosition) {
    Download(cycle, node, object::kHomingMethod, kByte, SavedMethod(node),
             step::kAfterMethodRestored);
    return;
  }
  WriteWorkingMode(cycle, node, nodeNumber);
}

void AfterHalt(CycleContext& cycle, NodeObject& node) noexcept {
  // The halt's answer goes into scratch, so the sequence fails with the result that caused the
  // halt, whatever the halt's answer is.
  StatusCode scratch = common::kKernelSuccess;
  const SdoExpectation expected{true, object::kControlword, 0, node.answerRecord, 0};
  if (CheckSdoResponseWithRetry(cycle.exchange, cycle.nodes, expected, node.request.countdown,
                                scratch, {}) == CheckState::Pending) {
    return;
  }
  FinishHomingFailed(cycle, node);
}

void TpdoTransmissionStep(CycleContext& cycle, std::uint32_t nodeNumber,
                          std::uint8_t transmissionType) noexcept {
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  // Step 1 sends the transmission type and moves to step 2 through FrameOrFinish; step 2 finishes
  // the request once the answer is Done, whatever result it left.
  if (node->request.step == 1) {
    FrameOrFinish(*node,
                  FrameSlotDownload(cycle, *node, object::kTpdo1Communication,
                                    object::kTransmissionTypeSubindex, kByte, transmissionType),
                  2);
  } else if (node->request.step == 2) {
    if (AwaitSlotDownload(cycle, *node, object::kTpdo1Communication,
                          object::kTransmissionTypeSubindex) == CheckState::Done) {
      FinishNodeRequest(*node);
    }
  }
}

}  // namespace

StatusCode HomingStartStateResult(std::uint16_t statusword) noexcept {
  // Only the bits under kStateMask are compared; the other statusword bits do not matter here.
  switch (statusword & ds402::kStateMask) {
    case ds402::kOperationEnabled:
      return common::kKernelSuccess;
    case ds402::kQuickStopActive:
    case ds402::kReadyToSwitchOn:
    case ds402::kSwitchedOn:
    case ds402::kFault:
    case ds402::kSwitchOnDisabled:
      return common::kKernelNodeInErrorState;
    case ds402::kFaultReactionActive:
    case ds402::kFaultReactionNoVoltage:
      return common::kKernelExternalNodeControlForbidden;
    default:
      return common::kKernelNodeAnswerUnknown;
  }
}

void HomingStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* found = SteppedNode(cycle, nodeNumber);
  if (found == nullptr) return;
  NodeObject& node = *found;
  switch (node.request.step) {
    case step::kArmStatus:
      // kMethodChanged starts at 0 for each run; only failures in test mode set it again.
      node.request.requestRecord->Set(homing_request::kMethodChanged, 0);
      ArmStatusReception(cycle, node, step::kCheckStatus);
      return;
    case step::kCheckStatus:
      CheckStartState(cycle, node);
      return;
    case step::kAfterEnable:
      // Outside test mode the drive's method is left as it is and homing mode is written directly.
      if (!Accepted(cycle, node, object::kControlword) || BrokenOff(cycle, node)) return;
      if (TestMode(cycle)) {
        if (!FrameSlotUpload(cycle, node, object::kHomingMethod, 0)) {
          FailWith(cycle, node, common::kKernelCanMessageInvalid);
          return;
        }
        node.request.step = step::kAfterMethodRead;
      } else {
        Download(cycle, node, object::kModesOfOperation, kByte, ds402::kHomingMode,
                 step::kAfterHomingMode);
      }
      return;
    case step::kAfterMethodRead:
      AfterMethodRead(cycle, node);
      return;
    case step::kAfterMethodForced:
      // Step 4 is reached only in test mode with a differing method, so a failed forced write is
      // marked directly: the drive may hold the new method.
      if (!Accepted(cycle, node, object::kHomingMethod,
                    [&] { node.request.requestRecord->Set(homing_request::kMethodChanged, 1); })) {
        return;
      }
      Download(cycle, node, object::kModesOfOperation, kByte, ds402::kHomingMode,
               step::kAfterHomingMode);
      return;
    case step::kAfterHomingMode:
      if (!Accepted(cycle, node, object::kModesOfOperation, [&] { Mark(cycle, node); })) return;
      // In test mode a break is not looked at between homing mode and the start.
      if (!TestMode(cycle) && BrokenOff(cycle, node)) return;
      Download(cycle, node, object::kControlword, kWord, ds402::kStartHoming, step::kAfterStart);
      return;
    case step::kAfterStart:
      AfterStart(cycle, node);
      return;
    case step::kWatchRun:
      WatchRun(cycle, node);
      return;
    case step::kAfterRunEnd:
      AfterRunEnd(cycle, node, nodeNumber);
      return;
    case step::kAfterMethodRestored:
      if (!Accepted(cycle, node, object::kHomingMethod,
                    [&] { node.request.requestRecord->Set(homing_request::kMethodChanged, 1); })) {
        return;
      }
      WriteWorkingMode(cycle, node, nodeNumber);
      return;
    case step::kAfterInterpolatedMode:
    case step::kAfterProfileMode: {
      const std::int32_t next = node.request.step == step::kAfterInterpolatedMode
                                    ? step::kAfterInterpolatedEnable
                                    : step::kAfterProfileEnable;
      // The break is checked in test mode too after these last writes, so a break during the
      // return to working mode still ends the sequence as broken.
      if (!Accepted(cycle, node, object::kModesOfOperation) || BrokenOff(cycle, node)) return;
      Download(cycle, node, object::kControlword, kWord, ds402::kEnableOperation, next);
      return;
    }
    case step::kAfterInterpolatedEnable:
    case step::kAfterProfileEnable:
      if (!Accepted(cycle, node, object::kControlword) || BrokenOff(cycle, node)) return;
      FinishHomingDone(cycle, node);
      return;
    case step::kAfterHalt:
      AfterHalt(cycle, node);
      return;
    // Step 0 and any unknown step are ignored.
    default:
      return;
  }
}

void DisableCyclicTpdoStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  TpdoTransmissionStep(cycle, nodeNumber, transmission_type::kOnRequest);
}

void EnableCyclicTpdoStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  TpdoTransmissionStep(cycle, nodeNumber, kTpdoEverySync);
}

void FinishHomingDone(CycleContext& cycle, NodeObject& node) noexcept {
  // The drive's reference is now zero, and a later home shift starts without a carried remainder;
  // only the node's own remainder is cleared here.
  node.position = 0.0;
  node.homeShiftRemainder = 0;
  node.homedInTestMode = cycle.homing.testMode;
  node.SetFlagInBothRows(StatusFlag::Homed, true);
  node.current.Set(StatusFlag::NegativeLimitFree, true);
  node.current.Set(StatusFlag::PositiveLimitFree, true);
  FinishNodeRequest(node);
}

void FinishHomingFailed(CycleContext&, NodeObject& node) noexcept {
  node.SetFlagInBothRows(StatusFlag::Homed, false);
  FinishNodeRequest(node);
}

}  // namespace vantor::canopen
