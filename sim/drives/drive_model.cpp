/*
 * Runs the simulated DS402 drive. Written objects such as the controlword and the mode call hooks
 * that move the state machine and set the motion demand. The clock then drives the axis through
 * AdvanceTo, which takes fixed motion steps and fires the sync-loss deadline. The demand lives in
 * axis_; loop_ is the position loop whose position, less the homing reference zero_, is reported.
 * Each step runs the mode's motion, then the limit switches, software limits, power stage,
 * position window and following-error check, and publishes. Schedule arms a step only while
 * Moving() says something can still change.
 */
#include "sim/drives/drive_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/canopen/pdo_engine.h"
#include "sim/drives/drive_dictionary.h"

namespace vantor::sim::drives {

namespace {

using canopen::ObjectEntry;
using canopen::SdoAbortCode;
using canopen::WriteOrigin;

// A following error window with all bits set turns the check in CheckFollowingError off.
constexpr std::uint32_t kFollowingErrorCheckOff = 0xFFFFFFFFu;

// Sign-extends a little-endian value from its own width: the single byte 0xFE gives 254, bit 7 is
// set, the upper bits are filled and the result is -2. An empty span gives 0; only the first 8
// bytes are read.
std::int64_t LittleEndianSigned(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
    value |= std::uint64_t{bytes[i]} << (8 * i);
  const unsigned bits = static_cast<unsigned>(bytes.size() * 8);
  if (bits > 0 && bits < 64 && (value & (std::uint64_t{1} << (bits - 1))) != 0) {
    value |= ~std::uint64_t{0} << bits;
  }
  return static_cast<std::int64_t>(value);
}

// The switch has no default, so only the listed modes give true; any other number falls through to
// false.
bool IsKnownMode(std::int64_t mode) {
  switch (static_cast<OperationMode>(mode)) {
    case OperationMode::kLeaveLimitSwitch:
    case OperationMode::kNone:
    case OperationMode::kProfilePosition:
    case OperationMode::kProfileVelocity:
    case OperationMode::kHoming:
    case OperationMode::kInterpolatedPosition:
      return true;
  }
  return false;
}

}  // namespace

// Rounds half away from zero and clamps to the signed 32-bit range, so 3.5e9 gives 2147483647
// rather than an out-of-range cast.
std::int32_t ToIncrements(double value) {
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::clamp(std::round(value), kMin, kMax));
}

// Order matters: the objects must exist before HookObjects registers callbacks on them, and the
// loop is placed at the start position before a configuration error can enter the fault.
DriveModel::DriveModel(canopen::CanopenNode& node, const DriveConfig& config,
                       std::string configurationError)
    : node_(node), config_(config), configurationError_(std::move(configurationError)) {
  AddDriveObjects(Objects(), config_);
  HookObjects();
  axis_.position = config_.startPosition;
  loop_ = PositionLoop(config_.servo.loop);
  loop_.Place(axis_.position);
  if (!configurationError_.empty()) EnterFault(emergency::kParameterError);
  Publish();
}

// A missing object reads as 0, so a variant without an object acts as if it held zero.
std::int64_t DriveModel::SignedValue(std::uint16_t index, std::uint8_t sub) const {
  const ObjectEntry* entry = Objects().Find(index, sub);
  return entry == nullptr ? 0 : entry->Signed();
}

double DriveModel::UnsignedValue(std::uint16_t index, std::uint8_t sub) const {
  return static_cast<double>(Objects().Unsigned(index, sub));
}

OperationMode DriveModel::Mode() const {
  return static_cast<OperationMode>(SignedValue(object::kModesOfOperation, 0));
}

// With the loop at 1000.4 and zero_ at 200, the reported position is 800.
std::int32_t DriveModel::ReportedPosition() const {
  return ToIncrements(loop_.Position() - zero_);
}

void DriveModel::HookObjects() {
  canopen::ObjectDictionary& objects = Objects();
  objects.OnWritten(object::kControlword, 0,
                    [this](const ObjectEntry&, WriteOrigin) { OnControlword(); });
  // The check runs on the raw bytes of a write; a mode outside IsKnownMode is refused with a
  // value-range abort.
  objects.OnWriteCheck(object::kModesOfOperation, 0, [](std::span<const std::uint8_t> value) {
    return IsKnownMode(LittleEndianSigned(value)) ? SdoAbortCode::kNone : SdoAbortCode::kValueRange;
  });
  objects.OnWritten(object::kModesOfOperation, 0,
                    [this](const ObjectEntry&, WriteOrigin) { OnModeChanged(); });
  objects.OnWriteCheck(object::kHomingMethod, 0, [](std::span<const std::uint8_t> value) {
    return IsSupportedHomingMethod(static_cast<std::int8_t>(value[0])) ? SdoAbortCode::kNone
                                                                       : SdoAbortCode::kValueRange;
  });
  // States 0 to 2 are accepted; elsewhere 1 marks a gantry slave (FollowsHandwheelFrames), and any
  // nonzero state lets homing use gantry phases.
  objects.OnWriteCheck(object::kAxisChain, chain::kState, [](std::span<const std::uint8_t> value) {
    return value[0] <= 2 ? SdoAbortCode::kNone : SdoAbortCode::kValueRange;
  });
  objects.OnWriteCheck(object::kInterpolationPeriod, 1, [](std::span<const std::uint8_t> value) {
    return LittleEndianSigned(value) != 0 ? SdoAbortCode::kNone : SdoAbortCode::kValueRange;
  });
  // Only microseconds and milliseconds make sense for a servo cycle.
  objects.OnWriteCheck(object::kInterpolationPeriod, 2, [](std::span<const std::uint8_t> value) {
    const auto exponent = static_cast<std::int8_t>(value[0]);
    return exponent == -6 || exponent == -3 ? SdoAbortCode::kNone : SdoAbortCode::kValueRange;
  });
  // Writing 0 to sub 6 drops every buffered set-point; any other value only republishes.
  objects.OnWritten(object::kInterpolationBuffer, 6, [this](const ObjectEntry& entry, WriteOrigin) {
    if (entry.Unsigned() == 0) setPoints_.clear();
    Publish();
  });
  // The master's mark is read only at the next reset, and only when the drive does not report its
  // own homed state.
  objects.OnWritten(
      object::kHomedMark, homedmark::kMark,
      [this](const ObjectEntry& entry, WriteOrigin) { keepZeroOnReset_ = entry.Unsigned() != 0; });
  // Only some variants carry the home shift trigger, so its hook is added only when the object
  // exists.
  if (objects.Find(object::kHomeShift, homeshift::kTrigger) != nullptr) {
    objects.OnWritten(object::kHomeShift, homeshift::kTrigger,
                      [this](const ObjectEntry&, WriteOrigin) { OnHomeShiftTrigger(); });
  }
  HookStopOnInput();
  HookAnalogueInput();
  HookHandwheel();
  // These writes change what Moving() sees; Schedule arms a step, so an idle drive notices a new
  // target velocity or bridge.
  for (const std::uint16_t index : {object::kTargetVelocity, object::kLimitSwitchBridge}) {
    objects.OnWritten(index, 0, [this](const ObjectEntry&, WriteOrigin) {
      Schedule();
      Publish();
    });
  }
}

void DriveModel::OnResetApplication(SimTime now) {
  now_ = now;
  // A reset node that met the drive stopping on its own lets the stop end
  // first: cutting the power stage would let the axis run on.
  resetAfterStop_ = resetNodeArrived_ && StopRampRunning();
  resetNodeArrived_ = false;
  // While a stop ramp still runs, device control is reset later, in Step, once StopRampRunning
  // turns false.
  if (!resetAfterStop_) ResetDeviceControl();
  controlword_ = 0;
  halted_ = false;
  homingAttained_ = false;
  homingError_ = false;
  followingError_ = false;
  followingErrorSeconds_ = 0.0;
  homeShiftTrigger_ = 0;
  handwheelCounter_.reset();
  handwheelButtons_ = 0;
  handwheelLatched_ = false;
  stoppedOnInput_ = false;
  // A drive that knows itself homed keeps its zero; one without that
  // knowledge keeps it when the master marked it as homed before the
  // reset. Any other starts counting from the encoder again.
  const bool keepZero = config_.reportsHomedState ? homed_ : keepZeroOnReset_;
  if (!keepZero) {
    zero_ = 0.0;
    homed_ = false;
  }
  // The mark serves a single reset; the next reset needs a new one.
  keepZeroOnReset_ = false;
  nextStep_ = kNever;
  syncDeadline_ = kNever;
  // An axis still running coasts on, or ends the stop it is on.
  Schedule();
  Publish();
}

void DriveModel::ResetDeviceControl() {
  resetAfterStop_ = false;
  stateMachine_.Reset();
  StopMotion();
  faultReactionRamp_ = false;
  if (!configurationError_.empty()) EnterFault(emergency::kParameterError);
}

void DriveModel::OnControlword() {
  const std::uint16_t previous = controlword_;
  // previous keeps the former word, so a rising edge of bit 4 can be told apart below.
  controlword_ = static_cast<std::uint16_t>(Objects().Unsigned(object::kControlword, 0));
  const DriveState before = stateMachine_.State();
  DriveState after = stateMachine_.ApplyControlword(controlword_, Conditions());
  // Leaving fault is undone while a configuration error stands; otherwise the latched following
  // error, the fault reaction and the emergencies are cleared.
  if (before == DriveState::kFault && after != DriveState::kFault) {
    if (!configurationError_.empty()) {
      stateMachine_.EnterFault();
      after = DriveState::kFault;
    } else {
      followingError_ = false;
      followingErrorSeconds_ = 0.0;
      faultReactionRamp_ = false;
      node_.ClearEmergencies();
    }
  }
  const bool wasRunning =
      before == DriveState::kOperationEnabled || before == DriveState::kQuickStopActive;
  const bool running =
      after == DriveState::kOperationEnabled || after == DriveState::kQuickStopActive;
  if (wasRunning && !running) StopMotion();
  if (after == DriveState::kOperationEnabled && before != DriveState::kOperationEnabled) {
    // Enabled from standstill: the demand starts where the axis stands.
    StopMotion();
  }
  // A quick stop entered from operation enabled ramps down from the loop's current velocity;
  // SettleQuickStop is checked on every controlword while in quick stop.
  if (after == DriveState::kQuickStopActive) {
    if (before == DriveState::kOperationEnabled) RampFromTheAxis();
    SettleQuickStop();
  }
  halted_ = (controlword_ & controlword::kHalt) != 0;
  if (after == DriveState::kOperationEnabled) {
    // Only a 0-to-1 change of bit 4 starts something; a word that keeps bit 4 set starts nothing
    // new.
    const bool risingStart = (controlword_ & controlword::kNewSetPoint) != 0 &&
                             (previous & controlword::kNewSetPoint) == 0;
    switch (Mode()) {
      case OperationMode::kProfilePosition:
        // End move drops both the current and the waiting target before a rising bit 4 can take a
        // new one.
        if ((controlword_ & controlword::kEndMove) != 0) {
          profileTarget_.reset();
          pendingTarget_.reset();
        }
        if (risingStart) TakeProfileSetPoint();
        // The handshake ends once the master drops bit 4 and no set-point
        // waits any more.
        if ((controlword_ & controlword::kNewSetPoint) == 0 && !pendingTarget_) {
          setPointAcknowledged_ = false;
        }
        break;
      case OperationMode::kHoming:
        if (risingStart) StartHoming();
        break;
      case OperationMode::kLeaveLimitSwitch:
        if (risingStart) StartLeaveMove();
        break;
      case OperationMode::kInterpolatedPosition:
      case OperationMode::kProfileVelocity:
      case OperationMode::kNone:
        break;
    }
  }
  // Runs after the state change, so entering or leaving interpolation arms or clears the sync
  // deadline.
  UpdateSyncWatch();
  Schedule();
  Publish();
}

void DriveModel::OnModeChanged() {
  // A mode change ends whatever the previous mode was doing.
  profileTarget_.reset();
  pendingTarget_.reset();
  homing_.reset();
  leaving_ = false;
  setPoints_.clear();
  segment_.reset();
  setPointAcknowledged_ = false;
  homingAttained_ = false;
  homingError_ = false;
  UpdateSyncWatch();
  Schedule();
  Publish();
}

void DriveModel::OnHomeShiftTrigger() {
  const auto trigger =
      static_cast<std::uint8_t>(Objects().Unsigned(object::kHomeShift, homeshift::kTrigger));
  // Only a 0-to-1 edge shifts the zero, so writing 1 twice adds the shift once; zero_ at 100 with
  // a shift of 50 gives 150, and reported positions drop by 50.
  if (homeShiftTrigger_ == 0 && trigger == 1) {
    zero_ += static_cast<double>(SignedValue(object::kHomeShift, homeshift::kIncrements));
    homed_ = true;
  }
  homeShiftTrigger_ = trigger;
  Publish();
}

void DriveModel::EnterFault(std::uint16_t emergencyCode) {
  stateMachine_.EnterFault();
  StartFaultReaction();
  node_.RaiseEmergency(emergencyCode, emergency::kGenericErrorBit);
  Publish();
}

void DriveModel::InjectFault(std::uint16_t emergencyCode) { EnterFault(emergencyCode); }

void DriveModel::InjectFollowingError() {
  followingError_ = true;
  EnterFault(emergency::kFollowingError);
}

void DriveModel::SetSilent(bool silent) { node_.Faults().SilenceAll(silent); }

void DriveModel::SetUserInputs(std::uint8_t bits) {
  userInputs_ = bits & inputs::kUserInputsMask;
  Publish();
}

void DriveModel::StopMotion() {
  // The demand is pulled back to where the loop stands, so the next move starts there; every
  // mode's pending work is dropped, and the sync watch is checked again.
  axis_.position = loop_.Position();
  axis_.velocity = 0.0;
  profileTarget_.reset();
  pendingTarget_.reset();
  homing_.reset();
  leaving_ = false;
  setPoints_.clear();
  segment_.reset();
  UpdateSyncWatch();
}

void DriveModel::RampFromTheAxis() {
  StopMotion();
  // A stalled axis ramps from zero velocity rather than from the loop's velocity.
  if (!stalled_) axis_.velocity = loop_.Velocity();
}

void DriveModel::TakeProfileSetPoint() {
  if (stoppedOnInput_) return;
  // One set-point waits at most; a further one is not taken (and not
  // acknowledged) until it has started.
  if (pendingTarget_) return;
  const bool immediately = (controlword_ & controlword::kChangeImmediately) != 0;
  // A set-point starts at once with change immediately set or with the current target reached;
  // otherwise it waits in pendingTarget_ and is acknowledged already.
  if (immediately || ProfileTargetReached()) {
    StartProfileMove();
    return;
  }
  const double target = static_cast<double>(SignedValue(object::kTargetPosition, 0));
  const bool relative = (controlword_ & controlword::kRelative) != 0;
  // A relative set-point counts from the target it follows.
  pendingTarget_ = relative ? *profileTarget_ + target : target + zero_;
  setPointAcknowledged_ = true;
}

void DriveModel::StartProfileMove() {
  const double target = static_cast<double>(SignedValue(object::kTargetPosition, 0));
  const bool relative = (controlword_ & controlword::kRelative) != 0;
  const double base = profileTarget_ ? *profileTarget_ : axis_.position;
  // Absolute targets are moved by zero_ into axis coordinates; with zero_ at 1000, an absolute 200
  // becomes 1200. Relative ones add to the current target, or to the axis position when there is
  // none.
  profileTarget_ = relative ? base + target : target + zero_;
  setPointAcknowledged_ = true;
}

void DriveModel::StartPendingProfileMove() {
  // Called each step in profile position: the waiting target takes over once the current one is
  // reached, and the acknowledge drops only if the master has already released bit 4.
  if (!pendingTarget_ || !ProfileTargetReached()) return;
  profileTarget_ = pendingTarget_;
  pendingTarget_.reset();
  if ((controlword_ & controlword::kNewSetPoint) == 0) setPointAcknowledged_ = false;
}

bool DriveModel::ProfileTargetReached() const {
  return !profileTarget_ ||
         (std::abs(axis_.velocity) <= kStandstillVelocity &&
          std::abs(*profileTarget_ - axis_.position) <= kTargetToleranceIncrements);
}

void DriveModel::StartHoming() {
  HomingParameters parameters;
  parameters.method = static_cast<std::int8_t>(SignedValue(object::kHomingMethod, 0));
  parameters.switchSearchSpeed = UnsignedValue(object::kHomingSpeeds, 1);
  parameters.zeroSearchSpeed = UnsignedValue(object::kHomingSpeeds, 2);
  parameters.acceleration = UnsignedValue(object::kHomingAcceleration, 0);
  parameters.homeOffset = static_cast<double>(SignedValue(object::kHomeOffset, 0));
  // Gantry phases need both the configured PDO homing and a nonzero chain state.
  parameters.gantryPhases =
      config_.gantryPdoHoming && Objects().Unsigned(object::kAxisChain, chain::kState) != 0;
  homingAttained_ = false;
  homingError_ = false;
  // The search replaces the reference; until it attains there is none.
  homed_ = false;
  homing_.emplace(parameters, config_, axis_.position);
  // The first status is checked at once, so a method that attains without moving finishes here.
  FinishHoming(homing_->Status());
}

void DriveModel::FinishHoming(HomingStatus status) {
  // Attaining makes the current axis position the new zero; an error leaves homed_ false, as
  // StartHoming set it. A status still running changes nothing.
  if (status == HomingStatus::kAttained) {
    axis_.velocity = 0.0;
    zero_ = axis_.position;
    homingAttained_ = true;
    homed_ = true;
    homing_.reset();
  } else if (status == HomingStatus::kError) {
    axis_.velocity = 0.0;
    homingError_ = true;
    homing_.reset();
  }
}

void DriveModel::StartLeaveMove() {
  // The direction leads away from the active limit, the negative one checked first; with neither
  // active, nothing moves.
  if (NegativeLimitActive()) {
    leaveDirection_ = 1.0;
  } else if (PositiveLimitActive()) {
    leaveDirection_ = -1.0;
  } else {
    leaving_ = false;
    return;
  }
  leaving_ = true;
}

void DriveModel::Schedule() {
  // A step is armed only when none is pending, so repeated calls never move an armed step.
  if (nextStep_ == kNever && Moving()) nextStep_ = now_ + kMotionStep;
}

void DriveModel::AdvanceTo(SimTime now) {
  for (;;) {
    // Deadlines up to now run in time order; when the sync deadline and a step fall on the same
    // time, the fault is entered first and the step runs in the fault state.
    const SimTime next = std::min(nextStep_, syncDeadline_);
    if (next > now) break;
    now_ = next;
    if (syncDeadline_ == next) {
      syncDeadline_ = kNever;
      EnterFault(emergency::kSyncLoss);
    }
    if (nextStep_ == next) {
      Step(static_cast<double>(kMotionStep) * kSecondsPerNanosecond);
      // The chain of steps ends once Moving() turns false; a later Schedule arms it again from
      // now_.
      nextStep_ = Moving() ? next + kMotionStep : kNever;
    }
  }
  now_ = std::max(now_, now);
}

void DriveModel::RefreshReadings(SimTime now) {
  PublishHandwheelPair();
  // The clock wraps as a 32-bit microsecond count does.
  Objects().SetUnsigned(
      object::kDriveClock, 0,
      static_cast<std::uint32_t>(std::max(now_, now) / kNanosecondsPerMicrosecond));
}

SimTime DriveModel::NextDeadline() const { return std::min(nextStep_, syncDeadline_); }

bool DriveModel::Moving() const {
  // Leftover velocity, a loop not yet on the demand, a fault reaction or a deferred reset count as
  // moving in any state; only after them does the mode decide, and only in operation enabled.
  if (std::abs(axis_.velocity) > kStandstillVelocity) return true;
  // A stalled axis counts as moving while demand and loop stand apart; one that is not stalled
  // counts as moving until the loop settles on the demand.
  if (stalled_ && std::abs(axis_.position - loop_.Position()) > kTargetToleranceIncrements) {
    return true;
  }
  if (!stalled_ && !loop_.SettledOn(axis_.position)) return true;
  if (faultReactionRamp_ || resetAfterStop_) return true;
  const DriveState state = stateMachine_.State();
  if (state != DriveState::kOperationEnabled) return false;
  switch (Mode()) {
    case OperationMode::kProfilePosition:
      // Without a profile velocity the axis cannot move toward its target.
      return profileTarget_ && std::abs(*profileTarget_ - axis_.position) > 0.0 &&
             ProfileLimits().velocity > 0.0;
    case OperationMode::kProfileVelocity:
      return SignedValue(object::kTargetVelocity, 0) != 0 && !halted_;
    case OperationMode::kHoming:
      return homing_.has_value();
    case OperationMode::kLeaveLimitSwitch:
      return leaving_;
    case OperationMode::kInterpolatedPosition:
      return segment_.has_value();
    case OperationMode::kNone:
      return false;
  }
  return false;
}

void DriveModel::Step(double seconds) {
  const double before = axis_.position;
  // The velocity from before the step goes to the power stage.
  const double velocityBefore = axis_.velocity;
  switch (stateMachine_.State()) {
    case DriveState::kOperationEnabled:
      StepOperation(seconds);
      break;
    case DriveState::kQuickStopActive:
      StepTowardVelocity(axis_, 0.0, QuickStopDeceleration(), seconds);
      SettleQuickStop();
      break;
    case DriveState::kFault:
      StepFaultReaction(seconds);
      break;
    default:
      axis_.velocity = 0.0;
      break;
  }
  // Limit switches are left out only while homing runs in operation enabled.
  if (Mode() != OperationMode::kHoming || stateMachine_.State() != DriveState::kOperationEnabled) {
    ApplyLimitSwitches(before);
  }
  if (SoftwareLimitsApply()) ApplySoftwareLimits(before);
  StepPowerStage(velocityBefore, seconds);
  WatchPositionWindow(seconds);
  CheckFollowingError(seconds);
  // The reset deferred in OnResetApplication completes at the first step after the stop ramp ends.
  if (resetAfterStop_ && !StopRampRunning()) ResetDeviceControl();
  Publish();
}

void DriveModel::StepOperation(double seconds) {
  // A stop on input overrides every mode.
  if (stoppedOnInput_) {
    StepStopOnInput(seconds);
    return;
  }
  const double acceleration = UnsignedValue(object::kProfileAcceleration, 0);
  const double deceleration = UnsignedValue(object::kProfileDeceleration, 0);
  switch (Mode()) {
    case OperationMode::kProfilePosition:
      // Halt, or no target, brakes at the profile deceleration.
      if (halted_ || !profileTarget_) {
        StepTowardVelocity(axis_, 0.0, deceleration, seconds);
      } else {
        StepTowardPosition(axis_, *profileTarget_, ClippedProfileLimits(), seconds);
        StartPendingProfileMove();
      }
      break;
    case OperationMode::kProfileVelocity: {
      const double velocity = halted_ ? 0.0 : ClippedTargetVelocity();
      StepTowardVelocity(axis_, velocity, acceleration, seconds);
      break;
    }
    case OperationMode::kHoming:
      if (homing_ && !halted_) {
        // The phase bytes are read again at every step, so a change during homing takes effect.
        homing_->SetPhaseBytes(Objects().Unsigned(object::kAxisChain, chain::kPhaseByteA) != 0,
                               Objects().Unsigned(object::kAxisChain, chain::kPhaseByteB) != 0);
        FinishHoming(homing_->Step(axis_, seconds));
      } else {
        StepTowardVelocity(axis_, 0.0, UnsignedValue(object::kHomingAcceleration, 0), seconds);
      }
      break;
    case OperationMode::kLeaveLimitSwitch: {
      const double speed =
          leaving_ && !halted_ ? leaveDirection_ * UnsignedValue(object::kHomingSpeeds, 2) : 0.0;
      StepTowardVelocity(axis_, speed, UnsignedValue(object::kHomingAcceleration, 0), seconds);
      // Leaving ends, with the velocity set to zero at once, at the first step where neither limit
      // is active.
      if (leaving_ && !NegativeLimitActive() && !PositiveLimitActive()) {
        leaving_ = false;
        axis_.velocity = 0.0;
      }
      break;
    }
    case OperationMode::kInterpolatedPosition:
      StepInterpolation();
      break;
    case OperationMode::kNone:
      break;
  }
}

void DriveModel::ApplyLimitSwitches(double before) {
  // Only motion toward a switch is stopped. With the negative limit at 0, a step from 5 to -3 ends
  // at min(5, 0) = 0; an axis already at -10 that steps to -12 is held at -10.
  if (LimitsBridged() || Mode() == OperationMode::kLeaveLimitSwitch) return;
  bool stopped = false;
  if (config_.negativeLimit && axis_.position < before && axis_.position < *config_.negativeLimit) {
    axis_.position = std::min(before, static_cast<double>(*config_.negativeLimit));
    stopped = true;
  }
  if (config_.positiveLimit && axis_.position > before && axis_.position > *config_.positiveLimit) {
    axis_.position = std::max(before, static_cast<double>(*config_.positiveLimit));
    stopped = true;
  }
  if (stopped) {
    // The switch stops the axis where it is; a profile move ends there.
    axis_.velocity = 0.0;
    // A profile target is moved to the stop position, so the move counts as reached there.
    if (profileTarget_) profileTarget_ = axis_.position;
  }
}

void DriveModel::CheckFollowingError(double seconds) {
  const auto window =
      static_cast<std::uint32_t>(Objects().Unsigned(object::kFollowingErrorWindow, 0));
  // Outside operation enabled, or with the check off, the accumulated time starts again from zero.
  if (window == kFollowingErrorCheckOff || stateMachine_.State() != DriveState::kOperationEnabled) {
    followingErrorSeconds_ = 0.0;
    return;
  }
  if (std::abs(axis_.position - loop_.Position()) <= window) {
    followingErrorSeconds_ = 0.0;
    return;
  }
  followingErrorSeconds_ += seconds;
  // The time-out is in milliseconds: 10 gives 0.010 s, and the first step that takes the
  // accumulated time above it faults; with 0, the first step outside the window faults.
  const double limit = UnsignedValue(object::kFollowingErrorTimeOut, 0) * 1e-3;
  if (followingErrorSeconds_ > limit) {
    followingError_ = true;
    EnterFault(emergency::kFollowingError);
  }
}

}  // namespace vantor::sim::drives
