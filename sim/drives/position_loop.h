// The drive's position loop: the actual position follows the demand
// through a velocity command of kv times the following error, and the
// velocity loop answers that command as a first-order lag, within the
// drive's own maximum velocity and acceleration. With the power stage off
// nothing drives the axis: it coasts and slows by friction alone.
#pragma once

namespace vantor::sim::drives {

struct PositionLoopParameters {
  double kv = 25.0;                       // velocity command per following error, 1/s
  double velocityLagSeconds = 0.002;      // time constant of the velocity loop
  double frictionDeceleration = 500000.0; // increments per second squared while coasting
};

// The drive's own limits on what the loop commands; 0 sets no limit.
struct PositionLoopLimits {
  double velocity = 0.0;      // increments per second
  double acceleration = 0.0;  // increments per second squared
};

class PositionLoop {
 public:
  explicit PositionLoop(const PositionLoopParameters& parameters = {}) : parameters_(parameters) {}

  // The axis stands at `position`.
  void Place(double position);
  // One step of `seconds` under control toward `demand`.
  void Follow(double demand, const PositionLoopLimits& limits, double seconds);
  // The same for a ramp the drive runs on its own (a quick stop, a fault
  // reaction): the ramp's velocity and acceleration are commanded to the
  // velocity loop ahead of its lag, so an axis that starts on the ramp
  // stays on it instead of falling v / kv behind.
  void FollowRamp(double demand, double velocity, double acceleration,
                  const PositionLoopLimits& limits, double seconds);
  // One step of `seconds` with the power stage off.
  void Coast(double seconds);

  double Position() const { return position_; }
  double Velocity() const { return velocity_; }
  // The axis stands on `demand` (it was placed there, or it settled).
  bool SettledOn(double demand) const;

 private:
  PositionLoopParameters parameters_;
  double position_ = 0.0;  // increments
  double velocity_ = 0.0;  // increments per second
};

}  // namespace vantor::sim::drives
