#include "sim/drives/position_loop.h"

#include <algorithm>
#include <cmath>

namespace vantor::sim::drives {

namespace {
// Closer than this to a demand that stood still for a step, the loop has
// settled: the axis is put on the demand, so a standing axis reports its
// target exactly instead of creeping toward it for ever.
constexpr double kSettledIncrements = 0.05;

double Limited(double value, double limit) {
  return limit > 0.0 ? std::clamp(value, -limit, limit) : value;
}
}  // namespace

void PositionLoop::Place(double position) {
  position_ = position;
  velocity_ = 0.0;
}

void PositionLoop::Follow(double demand, const PositionLoopLimits& limits, double seconds) {
  FollowRamp(demand, 0.0, 0.0, limits, seconds);
}

void PositionLoop::FollowRamp(double demand, double velocity, double acceleration,
                              const PositionLoopLimits& limits, double seconds) {
  // The axis moves first and the loop then answers the error it sees, so
  // a steady ramp runs exactly v / kv behind.
  position_ += velocity_ * seconds;
  const double feedForward = velocity + parameters_.velocityLagSeconds * acceleration;
  const double command =
      Limited(feedForward + parameters_.kv * (demand - position_), limits.velocity);
  // The exact step of the first-order lag, so any step length stays stable.
  const double share = parameters_.velocityLagSeconds > 0.0
                           ? 1.0 - std::exp(-seconds / parameters_.velocityLagSeconds)
                           : 1.0;
  const double change = Limited(share * (command - velocity_), limits.acceleration * seconds);
  velocity_ += change;
  if (std::abs(demand - position_) <= kSettledIncrements &&
      std::abs(velocity_) <= parameters_.kv * kSettledIncrements * 2.0) {
    Place(demand);
  }
}

void PositionLoop::Coast(double seconds) {
  const double slowing = parameters_.frictionDeceleration * seconds;
  const double after = std::abs(velocity_) <= slowing ? 0.0
                                                      : velocity_ - std::copysign(slowing, velocity_);
  // The friction is constant, so the position changes by the mean velocity.
  position_ += 0.5 * (velocity_ + after) * seconds;
  velocity_ = after;
}

bool PositionLoop::SettledOn(double demand) const {
  return velocity_ == 0.0 && position_ == demand;
}

}  // namespace vantor::sim::drives
