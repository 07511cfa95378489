// What the drive reports: statusword, inputs, positions and velocity.
#include "sim/drives/drive_model.h"

#include <cmath>

namespace vantor::sim::drives {

// Active once the actual position (the loop's position, not the demand) is at or below the
// configured switch; with no switch configured it never reads active.
bool DriveModel::NegativeLimitActive() const {
  return config_.negativeLimit && loop_.Position() <= *config_.negativeLimit;
}

bool DriveModel::PositiveLimitActive() const {
  return config_.positiveLimit && loop_.Position() >= *config_.positiveLimit;
}

// Any nonzero value bridges the switches, which only keeps them from setting the internal limit
// bit in the statusword; the input bits and the software limits are unaffected.
bool DriveModel::LimitsBridged() const {
  return Objects().Unsigned(object::kLimitSwitchBridge, 0) != 0;
}

std::uint8_t DriveModel::Inputs() const {
  // The interlock bit is always reported on top of whatever user inputs are set.
  std::uint8_t bits = userInputs_ | inputs::kInterlock;
  if (NegativeLimitActive()) bits |= inputs::kNegativeLimit;
  if (PositiveLimitActive()) bits |= inputs::kPositiveLimit;
  if (config_.homeSwitch) {
    // The homing method picks the side of the edge on which the switch reads active. Both
    // comparisons include the edge, so with the switch at 1000 and the axis at 1000 the bit is set
    // either way.
    const auto method = static_cast<std::int8_t>(SignedValue(object::kHomingMethod, 0));
    const bool active = HomeSwitchActiveBelowEdge(method) ? loop_.Position() <= *config_.homeSwitch
                                                          : loop_.Position() >= *config_.homeSwitch;
    if (active) bits |= inputs::kHomeSwitch;
  }
  return bits;
}

std::uint16_t DriveModel::ComposeStatusword() const {
  const DriveState state = stateMachine_.State();
  std::uint16_t word = StateBits(state) | statusword::kRemote;
  // A bridged pair of switches never counts as being on a limit here.
  const bool onLimit = !LimitsBridged() && (NegativeLimitActive() || PositiveLimitActive());
  // A halt or a leave ends once the axis itself stands, not when its
  // demand stopped.
  const bool standing = std::abs(axis_.velocity) <= kStandstillVelocity && AxisAtRest();
  // Starts from the hardware switches; the homing case clears it because bit 11 carries other
  // meanings there.
  bool internalLimit = onLimit;
  if (state == DriveState::kOperationEnabled) {
    switch (Mode()) {
      case OperationMode::kProfilePosition: {
        // A real drive reports the target reached once the axis itself
        // stood within the position window for the window time, not when
        // its demand got there.
        const bool reached = ProfileTargetReached() && !pendingTarget_ && AxisInPositionWindow();
        if (reached || (halted_ && standing)) word |= statusword::kTargetReached;
        if (setPointAcknowledged_) word |= statusword::kModeSpecific12;
        break;
      }
      case OperationMode::kProfileVelocity: {
        // While halted the goal is zero. Example: target 500 with the axis at 500 is reached at
        // once, while target 0 also needs AxisAtRest.
        const double target =
            halted_ ? 0.0 : static_cast<double>(SignedValue(object::kTargetVelocity, 0));
        // A stop is reached once the axis itself stands.
        if (std::abs(axis_.velocity - target) <= kStandstillVelocity &&
            (target != 0.0 || AxisAtRest())) {
          word |= statusword::kTargetReached;
        }
        break;
      }
      case OperationMode::kHoming: {
        // A run, or one of its phases, ends once the axis itself stands
        // where the run put its demand.
        const bool settled = AxisSettled();
        // With no homing run in progress, the bit follows AxisSettled alone; during a run only a
        // halt with the axis standing sets it.
        if ((!homing_ && settled) || (halted_ && standing)) word |= statusword::kTargetReached;
        if (homingAttained_ && settled) word |= statusword::kModeSpecific12;
        if (homingError_ && settled) word |= statusword::kModeSpecific13;
        // Bits 11 and 15 carry the gantry phases while homing.
        internalLimit = false;
        // Neither gantry phase bit is shown while the axis is still moving, even if a phase is
        // waiting.
        if (!settled) {
        } else if (homing_ && homing_->Status() == HomingStatus::kWaitingPhaseA) {
          word |= statusword::kInternalLimit;
        } else if (homing_ && homing_->Status() == HomingStatus::kWaitingPhaseB) {
          word |= statusword::kInternalLimit | statusword::kBufferEmpty;
        }
        break;
      }
      case OperationMode::kInterpolatedPosition:
        if ((controlword_ & controlword::kNewSetPoint) != 0) word |= statusword::kModeSpecific12;
        // The buffer counts as full from BufferedDepth entries up.
        if (setPoints_.size() >= BufferedDepth()) word |= statusword::kBufferFull;
        if (setPoints_.empty()) word |= statusword::kBufferEmpty;
        // Target reached only when both the queue and the running segment are exhausted.
        if (setPoints_.empty() && !segment_) word |= statusword::kTargetReached;
        break;
      case OperationMode::kLeaveLimitSwitch: {
        const bool onSwitch = NegativeLimitActive() || PositiveLimitActive();
        // The leaving bit stays set while the axis is on either switch, even if no leave is
        // running; target reached needs the axis off both switches and standing.
        if (leaving_ || onSwitch) {
          word |= statusword::kLeaving;
        } else if (standing) {
          word |= statusword::kTargetReached;
        }
        break;
      }
      case OperationMode::kNone:
        break;
    }
  } else if (Mode() == OperationMode::kInterpolatedPosition && setPoints_.empty()) {
    word |= statusword::kBufferEmpty;
  }
  // SoftwareLimitActive reads false outside operation enabled and during homing, so a disabled
  // drive never reports it.
  if (internalLimit || SoftwareLimitActive()) word |= statusword::kInternalLimit;
  if (followingError_) word |= statusword::kModeSpecific13;
  return word;
}

// Every call recomposes the whole statusword, mirrors it and the actual position into the axis
// chain, and ends with WatchStopInput. That call copies Inputs() into the stop-on-input byte and
// may trigger StopOnInput, so each publish also checks the stop condition.
void DriveModel::Publish() {
  canopen::ObjectDictionary& objects = Objects();
  const std::uint16_t word = ComposeStatusword();
  objects.SetUnsigned(object::kStatusword, 0, word);
  objects.SetUnsigned(object::kAxisChain, chain::kStatuswordMirror, word);
  objects.SetUnsigned(object::kModesOfOperationDisplay, 0,
                      static_cast<std::uint8_t>(SignedValue(object::kModesOfOperation, 0)));
  // The demand is reported relative to zero_, the same offset the software limits use.
  const auto demand = static_cast<std::uint32_t>(ToIncrements(axis_.position - zero_));
  const auto actual = static_cast<std::uint32_t>(ReportedPosition());
  objects.SetUnsigned(object::kPositionDemand, 0, demand);
  objects.SetUnsigned(object::kPositionActual, 0, actual);
  objects.SetUnsigned(object::kAxisChain, chain::kPositionMirror, actual);
  objects.SetUnsigned(object::kVelocityActual, 0,
                      static_cast<std::uint32_t>(ToIncrements(loop_.Velocity())));
  // Following error is the demand minus the loop's actual position.
  objects.SetUnsigned(object::kFollowingErrorActual, 0,
                      static_cast<std::uint32_t>(ToIncrements(axis_.position - loop_.Position())));
  objects.SetUnsigned(object::kDigitalInputs, 0, Inputs());
  objects.SetUnsigned(object::kHandwheel, handwheel::kFlagByte, HandwheelFlags());
  PublishHandwheelPair();
  objects.SetUnsigned(object::kHomedMark, homedmark::kHomedState, homed_ ? 1 : 0);
  WatchStopInput();
}

}  // namespace vantor::sim::drives
