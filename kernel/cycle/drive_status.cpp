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

bool RowReady(const NodeStatusRow& row, const StopAllowance& allowance) noexcept {
  if (!row.Has(F::A) || !row.Has(F::B) || !row.Has(F::C) || !row.Has(F::I)) return false;
  if (allowance.powerOff ? row.Has(F::H) : !row.Has(F::G)) return false;
  if (!row.Has(F::J) || !row.Has(F::K) || !row.Has(F::L)) return false;
  if (!allowance.limitSwitchBridge && !allowance.testMode && (!row.Has(F::F) || !row.Has(F::E))) {
    return false;
  }
  return true;
}

bool RowGood(const NodeStatusRow& row, bool powerOff) noexcept {
  for (const F flag : {F::A, F::B, F::C, F::I, F::J, F::L, F::E, F::F, F::D, F::M}) {
    if (!row.Has(flag)) return false;
  }
  return powerOff ? !row.Has(F::H) : row.Has(F::G);
}

}  // namespace

DriveStatusOutcome EvaluateDriveStatus(const DriveAnswer& answer, NodeStatusRow& latched,
                                       NodeStatusRow& current) noexcept {
  DriveStatusOutcome outcome;
  if (answer.answerResult != 0 || answer.driveError || answer.nodeCheckFailed) {
    Fail(latched, current, F::A);
    Fail(latched, current, F::D);
  }
  Check(latched, current, F::B, answer.sendResult == 0);
  Check(latched, current, F::C, answer.answerResult == 0);
  const common::StatuswordChecks checks =
      common::CheckStatusword(answer.statusword, answer.inputByte);
  if (current.Has(F::C)) {
    Check(latched, current, F::E, checks.negativeLimitFree);
    Check(latched, current, F::F, checks.positiveLimitFree);
    Check(latched, current, F::G, checks.operationEnabled);
    Check(latched, current, F::H, checks.notSwitchOnDisabled);
    outcome.faultReactionEntered = !checks.noFaultReaction && current.Has(F::I);
    Check(latched, current, F::I, checks.noFaultReaction);
    Check(latched, current, F::J, checks.amplifierEnabled);
    Check(latched, current, F::K, checks.noWarning);
    Check(latched, current, F::L, checks.mainVoltage);
    Check(latched, current, F::M, checks.noFollowingError);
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
  if (!RowReady(current, allowance) || !RowReady(latched, allowance)) return false;
  if (!(inMotion || allowance.testMode || current.Has(F::M)) || !current.Has(F::N)) return false;
  return latched.Has(F::N);
}

}  // namespace vantor::kernel
