/*
 * Models one axis as a start time and state followed by up to kMaxPhases phases of constant
 * acceleration. Rest, Positioning, Rotation and Braking each plan a profile once: they set the
 * start, append phases through AddPhase, and then either record where the axis comes to rest or
 * mark the profile as holding its velocity. At replays the phases with Advance, clipped to the
 * time elapsed since the start. EndSeconds sums the phase durations, and EndedAt uses it so that a
 * finished resting profile reports its exact rest position.
 */
#include "platform/pivex/motion_profile.h"

#include <algorithm>
#include <cmath>

namespace vantor::pivex {

namespace {

// Applies constant-acceleration kinematics. Position is updated before velocity, so the position
// term uses the velocity at the start of the span.
AxisState Advance(AxisState state, double seconds, double acceleration) {
  state.position += state.velocity * seconds + 0.5 * acceleration * seconds * seconds;
  state.velocity += acceleration * seconds;
  return state;
}

}  // namespace

bool MotionProfile::AddPhase(double seconds, double acceleration) {
  // The test !(seconds > 0.0) rejects zero, negative and NaN durations. Because of this,
  // Positioning's zero-length cruise phase on a triangular move is quietly dropped, leaving two
  // phases.
  if (!(seconds > 0.0) || phaseCount_ == kMaxPhases) return false;
  phases_[phaseCount_++] = MotionPhase{seconds, acceleration};
  return true;
}

MotionProfile MotionProfile::Rest(double startSeconds, double position) {
  MotionProfile profile;
  profile.startSeconds_ = startSeconds;
  profile.start_ = AxisState{position, 0.0};
  profile.restPosition_ = position;
  return profile;
}

MotionProfile MotionProfile::Positioning(double startSeconds, double from, double to,
                                         double velocity, double acceleration) {
  MotionProfile profile = Rest(startSeconds, from);
  const double distance = std::fabs(to - from);
  // For degenerate input, the result is a rest at the target with no phases, so EndSeconds equals
  // startSeconds.
  if (distance == 0.0 || !(velocity > 0.0) || !(acceleration > 0.0)) return Rest(startSeconds, to);
  const double direction = to > from ? 1.0 : -1.0;
  // With peak = sqrt(distance*acceleration), the two ramps each cover peak²/(2a), which together
  // cover the whole distance. Example with distance 1, acceleration 1, velocity 1: peak = min(1,
  // 1) = 1, ramp 1 s, cruise 0, so the move takes 2 s. With distance 4: peak = min(1, 2) = 1, ramp
  // 1 s, cruise 3 s, so it takes 5 s.
  const double peak = std::min(velocity, std::sqrt(distance * acceleration));
  const double rampSeconds = peak / acceleration;
  // The two ramps together cover peak*rampSeconds. Whatever distance remains is crossed at peak
  // speed.
  const double cruiseSeconds = (distance - peak * rampSeconds) / peak;
  profile.AddPhase(rampSeconds, direction * acceleration);
  profile.AddPhase(cruiseSeconds, 0.0);
  profile.AddPhase(rampSeconds, -direction * acceleration);
  profile.restPosition_ = to;
  return profile;
}

MotionProfile MotionProfile::Rotation(double startSeconds, AxisState from, double velocity,
                                      double acceleration) {
  MotionProfile profile;
  profile.startSeconds_ = startSeconds;
  profile.start_ = from;
  profile.holdsVelocity_ = true;
  const double change = velocity - from.velocity;
  // Example: from rest to -4 at acceleration 2 gives one 2 s phase at -2. By 2 s the axis has
  // moved -4, and by 3 s it has moved -8. With no change, or with no usable acceleration, the
  // velocity is taken at once and there are no phases.
  if (change != 0.0 && acceleration > 0.0)
    profile.AddPhase(std::fabs(change) / acceleration, change > 0.0 ? acceleration : -acceleration);
  else
    profile.start_.velocity = velocity;
  return profile;
}

MotionProfile MotionProfile::Braking(double startSeconds, AxisState from, double deceleration) {
  MotionProfile profile = Rest(startSeconds, from.position);
  // An axis at standstill, or a deceleration that is not positive, yields a rest at the current
  // position that starts and ends at startSeconds.
  if (from.velocity == 0.0 || !(deceleration > 0.0)) return profile;
  profile.start_ = from;
  const double seconds = std::fabs(from.velocity) / deceleration;
  const double acceleration = from.velocity > 0.0 ? -deceleration : deceleration;
  profile.AddPhase(seconds, acceleration);
  // The rest position is found by the same integration that At uses. Example: starting at -8 with
  // velocity -4 and deceleration 8, the phase lasts 0.5 s at +8, giving -8 - 2 + 1 = -9.
  profile.restPosition_ = Advance(from, seconds, acceleration).position;
  return profile;
}

AxisState MotionProfile::At(double seconds) const {
  // Returning restPosition_ directly, rather than the integrated value, makes the final position
  // exactly the target despite rounding.
  if (EndedAt(seconds)) return AxisState{restPosition_, 0.0};
  // Queries before the start are clamped to zero elapsed time, so they return start_.
  double remaining = std::max(0.0, seconds - startSeconds_);
  AxisState state = start_;
  for (std::size_t i = 0; i < phaseCount_; ++i) {
    const double span = std::min(remaining, phases_[i].seconds);
    state = Advance(state, span, phases_[i].acceleration);
    remaining -= span;
    if (remaining <= 0.0) return state;
  }
  // Time beyond all phases is reached only by a rotation, which then continues at the velocity it
  // has reached.
  return Advance(state, remaining, 0.0);
}

double MotionProfile::EndSeconds() const {
  double end = startSeconds_;
  for (std::size_t i = 0; i < phaseCount_; ++i) end += phases_[i].seconds;
  return end;
}

}  // namespace vantor::pivex
