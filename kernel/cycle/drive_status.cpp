/*
 * Turns one cyclic drive answer into the node's two status rows, and judges from those rows
 * whether the drive may run or move. EvaluateDriveStatus writes both rows: the current row follows
 * each check, while the latched row is only ever cleared here, so a failure once seen stays in it.
 * AllDriveFlagsOk and NodeAllowsMotion then read both rows, so a drive passes only if neither row
 * shows a failure.
 */
#include "kernel/cycle/drive_status.h"

#include "common/drive_statusword.h"

namespace vantor::kernel {

namespace {

using F = StatusFlag;

// A failed check clears both rows; a passed one sets the current flag.
void Check(NodeStatusRow& latched, NodeStatusRow& current, F flag, bool good) noexcept {
  if (good) {
    current.Set(flag, true);
  } else {
    current.Set(flag, false);
    latched.Set(flag, false);
  }
}

void Fail(NodeStatusRow& latched, NodeStatusRow& current, F flag) noexcept {
  Check(latched, current, flag, false);
}

// The motion test's row check. It counts the current-limit warning, which RowGood ignores. It does
// not look at Homed or NoFollowingError.
bool RowReady(const NodeStatusRow& row, const StopAllowance& allowance) noexcept {
  if (!row.Has(F::Started) || !row.Has(F::RequestsSent) || !row.Has(F::AnswersReceived) ||
      !row.Has(F::NoFaultReaction)) {
    return false;
  }
  // With powerOff the drive must be switch-on-disabled, so the row fails when NotSwitchOnDisabled
  // is set; otherwise the row fails unless OperationEnabled is set.
  if (allowance.powerOff ? row.Has(F::NotSwitchOnDisabled) : !row.Has(F::OperationEnabled)) {
    return false;
  }
  if (!row.Has(F::AmplifierEnabled) || !row.Has(F::NoCurrentLimitWarning) ||
      !row.Has(F::MainVoltagePresent)) {
    return false;
  }
  // The limit switch flags are waived while the limit switches are bridged or test mode is on.
  if (!allowance.limitSwitchBridge && !allowance.testMode &&
      (!row.Has(F::PositiveLimitFree) || !row.Has(F::NegativeLimitFree))) {
    return false;
  }
  return true;
}

// Lists ten flags; NoCurrentLimitWarning is not among them, which is the "warnings aside" of
// AllDriveFlagsOk.
bool RowGood(const NodeStatusRow& row, bool powerOff) noexcept {
  for (const F flag : {F::Started, F::RequestsSent, F::AnswersReceived, F::NoFaultReaction,
                       F::AmplifierEnabled, F::MainVoltagePresent, F::NegativeLimitFree,
                       F::PositiveLimitFree, F::Homed, F::NoFollowingError}) {
    if (!row.Has(flag)) return false;
  }
  return powerOff ? !row.Has(F::NotSwitchOnDisabled) : row.Has(F::OperationEnabled);
}

}  // namespace

DriveStatusOutcome EvaluateDriveStatus(const DriveAnswer& answer, NodeStatusRow& latched,
                                       NodeStatusRow& current) noexcept {
  DriveStatusOutcome outcome;
  // A failed answer, a drive error or a failed node check clears Started and Homed in both rows.
  // Nothing in this function ever sets them again.
  if (answer.answerResult != 0 || answer.driveError || answer.nodeCheckFailed) {
    Fail(latched, current, F::Started);
    Fail(latched, current, F::Homed);
  }
  Check(latched, current, F::RequestsSent, answer.sendResult == 0);
  Check(latched, current, F::AnswersReceived, answer.answerResult == 0);
  const common::StatuswordChecks checks =
      common::CheckStatusword(answer.statusword, answer.inputByte);
  // The check just above sets the current AnswersReceived flag only when answerResult is 0.
  // Without an answer this cycle, the content flags keep their previous values.
  if (current.Has(F::AnswersReceived)) {
    Check(latched, current, F::NegativeLimitFree, checks.negativeLimitFree);
    Check(latched, current, F::PositiveLimitFree, checks.positiveLimitFree);
    Check(latched, current, F::OperationEnabled, checks.operationEnabled);
    Check(latched, current, F::NotSwitchOnDisabled, checks.notSwitchOnDisabled);
    // This is read before NoFaultReaction is updated, so it is true only on the cycle the flag
    // turns from set to clear. The caller therefore clears the enable words once for each fault
    // entry.
    outcome.faultReactionEntered = !checks.noFaultReaction && current.Has(F::NoFaultReaction);
    Check(latched, current, F::NoFaultReaction, checks.noFaultReaction);
    Check(latched, current, F::AmplifierEnabled, checks.amplifierEnabled);
    Check(latched, current, F::NoCurrentLimitWarning, checks.noWarning);
    Check(latched, current, F::MainVoltagePresent, checks.mainVoltage);
    Check(latched, current, F::NoFollowingError, checks.noFollowingError);
  }
  outcome.targetReached = !answer.handlingAxis || checks.targetReached;
  return outcome;
}

bool AllDriveFlagsOk(const NodeStatusRow& latched, const NodeStatusRow& current,
                     bool powerOff) noexcept {
  return RowGood(current, powerOff) && RowGood(latched, powerOff);
}

bool NodeAllowsMotion(const NodeStatusRow& latched, const NodeStatusRow& current, bool inMotion,
                      const StopAllowance& allowance) noexcept {
  // Both rows must be ready. A following error is then ignored only while the node moves or test
  // mode is on, and RunEnabled must be set in both rows.
  if (!RowReady(current, allowance) || !RowReady(latched, allowance)) return false;
  if (!(inMotion || allowance.testMode || current.Has(F::NoFollowingError)) ||
      !current.Has(F::RunEnabled)) {
    return false;
  }
  return latched.Has(F::RunEnabled);
}

}  // namespace vantor::kernel
