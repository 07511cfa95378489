// The servo side of the drive: the position loop moves the axis after the
// demand the modes compute while the power stage drives it, and lets it
// coast when the power stage is off; a fault stops the axis as 0x605E
// says; the drive holds the demand within its software position limits
// 0x607D and its velocities within its own maxima.
#include <algorithm>
#include <cmath>

#include "sim/drives/drive_model.h"

namespace vantor::sim::drives {

namespace {
// Slower than this (increments per second) the axis counts as standing
// when a stop ends and the power stage may switch off.
constexpr double kStandingVelocity = 100.0;

namespace fault_reaction {
constexpr std::int16_t kSwitchOff = 0;
constexpr std::int16_t kProfileDeceleration = 1;
constexpr std::int16_t kQuickStopDeceleration = 2;
}  // namespace fault_reaction
}  // namespace

bool DriveModel::PowerStageDriving() const {
  switch (stateMachine_.State()) {
    case DriveState::kOperationEnabled:
    case DriveState::kQuickStopActive:
      return true;
    case DriveState::kFault:
      return faultReactionRamp_;
    default:
      return false;
  }
}

void DriveModel::StepPowerStage(double velocityBefore, double seconds) {
  if (stalled_) {
    // The axis is blocked where it stands, whatever the demand.
    loop_.Place(loop_.Position());
    return;
  }
  if (PowerStageDriving()) {
    if (StopRampRunning()) {
      loop_.FollowRamp(axis_.position, axis_.velocity, (axis_.velocity - velocityBefore) / seconds,
                       LoopLimits(), seconds);
    } else {
      loop_.Follow(axis_.position, LoopLimits(), seconds);
    }
    return;
  }
  loop_.Coast(seconds);
  // Nothing is demanded of a drive that does not drive: its demand is
  // where the axis is.
  axis_.position = loop_.Position();
  axis_.velocity = 0.0;
}

void DriveModel::StartFaultReaction() {
  const auto code = static_cast<std::int16_t>(SignedValue(object::kFaultReactionOptionCode, 0));
  faultReactionRamp_ = code != fault_reaction::kSwitchOff && !stalled_;
  if (faultReactionRamp_) {
    RampFromTheAxis();
    // An axis that stands has nothing to stop: the reaction ends at once.
    faultReactionRamp_ = !AxisStands();
  } else {
    StopMotion();
  }
  Schedule();
}

void DriveModel::StepFaultReaction(double seconds) {
  if (!faultReactionRamp_) {
    axis_.velocity = 0.0;
    return;
  }
  const auto code = static_cast<std::int16_t>(SignedValue(object::kFaultReactionOptionCode, 0));
  double deceleration = UnsignedValue(object::kMaxAcceleration, 0);
  if (code == fault_reaction::kProfileDeceleration) {
    deceleration = UnsignedValue(object::kProfileDeceleration, 0);
  } else if (code == fault_reaction::kQuickStopDeceleration) {
    deceleration = UnsignedValue(object::kQuickStopDeceleration, 0);
  }
  StepTowardVelocity(axis_, 0.0, deceleration, seconds);
  // Once the axis stands the power stage switches off.
  if (AxisStands()) {
    faultReactionRamp_ = false;
    axis_.velocity = 0.0;
  }
}

bool DriveModel::AxisStands() const {
  return std::abs(axis_.velocity) <= kStandstillVelocity &&
         std::abs(loop_.Velocity()) <= kStandingVelocity;
}

bool DriveModel::StopRampRunning() const {
  switch (stateMachine_.State()) {
    case DriveState::kQuickStopActive:
      return !AxisStands();
    case DriveState::kFault:
      return faultReactionRamp_;
    default:
      return false;
  }
}

bool DriveModel::AxisSettled() const { return loop_.SettledOn(axis_.position); }

// A blocked axis stands where it is blocked; any other once it settled on
// its demand.
bool DriveModel::AxisAtRest() const { return stalled_ || AxisSettled(); }

bool DriveModel::AxisInPositionWindow() const {
  if (AxisSettled()) return true;
  const double window = UnsignedValue(object::kPositionWindow, 0);
  const auto time = static_cast<SimTime>(Objects().Unsigned(object::kPositionWindowTime, 0)) *
                    kNanosecondsPerMillisecond;
  return std::abs(axis_.position - loop_.Position()) <= window && inPositionWindowFor_ >= time;
}

void DriveModel::WatchPositionWindow(double seconds) {
  const double window = UnsignedValue(object::kPositionWindow, 0);
  const bool inside = std::abs(axis_.velocity) <= kStandstillVelocity &&
                      std::abs(axis_.position - loop_.Position()) <= window;
  inPositionWindowFor_ =
      inside ? inPositionWindowFor_ +
                   static_cast<SimTime>(std::llround(seconds / kSecondsPerNanosecond))
             : 0;
}

PositionLoopLimits DriveModel::LoopLimits() const {
  return {UnsignedValue(object::kMaxVelocity, 0), UnsignedValue(object::kMaxAcceleration, 0)};
}

double DriveModel::VelocityLimit() const {
  return std::min(UnsignedValue(object::kMaxProfileVelocity, 0),
                  UnsignedValue(object::kMaxVelocity, 0));
}

RampLimits DriveModel::ClippedProfileLimits() const {
  RampLimits limits = ProfileLimits();
  limits.velocity = std::min(limits.velocity, VelocityLimit());
  return limits;
}

double DriveModel::ClippedTargetVelocity() const {
  const double limit = VelocityLimit();
  return std::clamp(static_cast<double>(SignedValue(object::kTargetVelocity, 0)), -limit, limit);
}

bool DriveModel::SoftwareLimitsApply() const {
  // A homing run searches its switches wherever they are: the limits only
  // mean something once the zero is found.
  return stateMachine_.State() == DriveState::kOperationEnabled &&
         Mode() != OperationMode::kHoming;
}

void DriveModel::ApplySoftwareLimits(double before) {
  const double lower = static_cast<double>(SignedValue(object::kSoftwarePositionLimit, 1)) + zero_;
  const double upper = static_cast<double>(SignedValue(object::kSoftwarePositionLimit, 2)) + zero_;
  bool stopped = false;
  // Only a move outward is held: an axis beyond a limit may come back.
  if (axis_.position < before && axis_.position < lower) {
    axis_.position = std::min(before, lower);
    stopped = true;
  }
  if (axis_.position > before && axis_.position > upper) {
    axis_.position = std::max(before, upper);
    stopped = true;
  }
  if (stopped) {
    axis_.velocity = 0.0;
    if (profileTarget_) profileTarget_ = axis_.position;
    pendingTarget_.reset();
  }
}

bool DriveModel::SoftwareLimitActive() const {
  if (!SoftwareLimitsApply()) return false;
  const double demand = axis_.position - zero_;
  return demand <= static_cast<double>(SignedValue(object::kSoftwarePositionLimit, 1)) ||
         demand >= static_cast<double>(SignedValue(object::kSoftwarePositionLimit, 2));
}

}  // namespace vantor::sim::drives
