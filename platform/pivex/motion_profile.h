// The kinematic model of one handling axis: a start state followed by up to
// three phases of constant acceleration, then rest or, for rotation, the
// velocity reached. Planned once per command, evaluated on every query.
#pragma once

#include <array>
#include <cstddef>

namespace vantor::pivex {

struct AxisState {
  double position = 0.0;  // micrometres
  double velocity = 0.0;  // micrometres per second
};

struct MotionPhase {
  double seconds = 0.0;
  double acceleration = 0.0;  // micrometres per second squared, signed
};

class MotionProfile {
 public:
  // Standing still at a position from a time on.
  static MotionProfile Rest(double startSeconds, double position);
  // Rest to rest from `from` to `to` with a trapezoidal (or, when the way is
  // too short to reach the velocity, triangular) velocity profile.
  static MotionProfile Positioning(double startSeconds, double from, double to, double velocity,
                                   double acceleration);
  // From a state to a signed velocity that is then held.
  static MotionProfile Rotation(double startSeconds, AxisState from, double velocity,
                                double acceleration);
  // From a state to rest with the given deceleration.
  static MotionProfile Braking(double startSeconds, AxisState from, double deceleration);

  AxisState At(double seconds) const;
  // When the profile comes to rest (or reaches the held velocity).
  double EndSeconds() const;
  // True once a profile that comes to rest has done so; a rotation never ends.
  bool EndedAt(double seconds) const { return !holdsVelocity_ && seconds >= EndSeconds(); }
  bool holdsVelocity() const { return holdsVelocity_; }

 private:
  static constexpr std::size_t kMaxPhases = 3;
  bool AddPhase(double seconds, double acceleration);

  double startSeconds_ = 0.0;
  AxisState start_;
  std::array<MotionPhase, kMaxPhases> phases_{};
  std::size_t phaseCount_ = 0;
  double restPosition_ = 0.0;  // where a profile that comes to rest ends
  bool holdsVelocity_ = false;
};

}  // namespace vantor::pivex
