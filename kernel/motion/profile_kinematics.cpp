/*
 * Closed-form advances of a jerk-limited path-velocity profile over a time slice, and the path
 * lengths of ramps used to decide whether braking must start. Each advance adds its distance
 * through AddDistance, which keeps travelled, stepDistance and remaining in step and stops the
 * path at its end, then sets velocity and acceleration and takes the slice from timeLeft. The
 * distance functions are pure; BrakingDistance is the building block the others combine, adding or
 * taking off the stretch covered while an acceleration of magnitude a ramps to 0 over a/J.
 */
#include "kernel/motion/profile_kinematics.h"

#include <cmath>

#include "kernel/motion/numeric.h"

namespace vantor::motion {

void AddDistance(PathVelocityProfile& profile, double distance) noexcept {
  // The path never runs past its end point: a profile whose end velocity
  // was lowered too late for braking ends its path here.
  if (distance >= profile.remaining) {
    const double end = MaxOf(profile.remaining, 0.0);
    profile.overrun += distance - end;
    distance = end;
    profile.endReached = true;
  }
  profile.travelled += distance;
  profile.stepDistance += distance;
  profile.remaining -= distance;
}

namespace {

void UseTime(PathVelocityProfile& profile, double t) noexcept {
  // A slice longer than the time left empties it instead of going negative.
  profile.timeLeft = MaxOf(profile.timeLeft - t, 0.0);
}

// The acceleration never leaves [-A, A], whatever rounding did.
double ClampAcceleration(const PathVelocityProfile& profile, double a) noexcept {
  const double limit = profile.maxAcceleration;
  return a > limit ? limit : (a < -limit ? -limit : a);
}

}  // namespace

void AdvanceRisingJerk(PathVelocityProfile& profile, double t) noexcept {
  const double J = profile.jerk;
  const double a = profile.acceleration;
  const double v = profile.velocity;
  // Horner form of v t + a t^2/2 + J t^3/6; velocity is v + a t + J t^2/2.
  AddDistance(profile, ((J * t / 6.0 + a / 2.0) * t + v) * t);
  profile.velocity = MaxOf((J * t / 2.0 + a) * t + v, 0.0);
  profile.acceleration = ClampAcceleration(profile, J * t + a);
  UseTime(profile, t);
}

void AdvanceEndingDeceleration(PathVelocityProfile& profile, double t) noexcept {
  const double J = profile.jerk;
  const double a = profile.acceleration;
  const double v = profile.velocity;
  // The distance is floored at 0 so this phase never moves the path backwards.
  const double distance = MaxOf(((J * t / 6.0 + a / 2.0) * t + v) * t, 0.0);
  AddDistance(profile, distance);
  profile.velocity = MaxOf((J * t / 2.0 + a) * t + v, 0.0);
  profile.acceleration = MinOf(J * t + a, 0.0);
  UseTime(profile, t);
}

void AdvanceConstantAcceleration(PathVelocityProfile& profile, double t) noexcept {
  const double a = profile.acceleration;
  const double v = profile.velocity;
  AddDistance(profile, (a * t / 2.0 + v) * t);
  profile.velocity = MaxOf(a * t + v, 0.0);
  UseTime(profile, t);
}

void AdvanceFallingJerk(PathVelocityProfile& profile, double t, bool stopAtZero) noexcept {
  const double J = profile.jerk;
  const double a = profile.acceleration;
  const double v = profile.velocity;
  // With jerk -J the distance is v t + a t^2/2 - J t^3/6 and the velocity v + a t - J t^2/2.
  AddDistance(profile, (a * t / 2.0 + v) * t - J * t * t * t / 6.0);
  profile.velocity = MaxOf(v + a * t - J * t * t / 2.0, 0.0);
  const double next = a - J * t;
  profile.acceleration = ClampAcceleration(profile, stopAtZero ? MaxOf(next, 0.0) : next);
  UseTime(profile, t);
}

void AdvanceConstantVelocity(PathVelocityProfile& profile, double t) noexcept {
  AddDistance(profile, profile.velocity * t);
  UseTime(profile, t);
}

double BrakingDistance(double J, double A, double v1, double v2) noexcept {
  // Below A^2/J + v2 the ramp never reaches A and the distance is (v1 + v2) sqrt((v1 - v2)/J);
  // with J = 10, A = 2, v1 = 0.2, v2 = 0 that is 0.2 times 0.141, about 0.028.
  if (v1 < A * A / J + v2) return (v1 + v2) * ClampedSqrt((v1 - v2) / J);
  // Otherwise the ramp holds A between its jerk phases; with J = 10, A = 2, v1 = 1, v2 = 0 this
  // gives (0.25 + 0.1) times 1 = 0.35.
  return ((v1 - v2) / (2.0 * A) + A / (2.0 * J)) * (v1 + v2);
}

double StoppingDistance(double J, double accelerationMagnitude, double A, double v,
                        double vEnd) noexcept {
  const double a = accelerationMagnitude;
  // Over t = a/J the acceleration falls to 0, covering v t + a t^2/2 - J t^3/6 = a^3/(3J^2) + v
  // a/J and ending at v0.
  const double toZeroAcceleration = a * a * a / (3.0 * J * J) + v * a / J;
  const double v0 = v + a * a / (2.0 * J);
  // When v0 is already at or below vEnd nothing remains to brake.
  if (v0 <= vEnd) return toZeroAcceleration;
  if (v0 <= A * A / J + vEnd) {
    return ClampedSqrt((v0 - vEnd) / J) * (v0 + vEnd) + toZeroAcceleration;
  }
  return ((v0 - vEnd) / (2.0 * A) + A / (2.0 * J)) * (v0 + vEnd) + toZeroAcceleration;
}

double RampEndVelocityUp(double J, double accelerationMagnitude, double v) noexcept {
  // Ending acceleration a with jerk J gains a^2/(2J); with J = 10 and a = 2 that is 0.2.
  return v + accelerationMagnitude * accelerationMagnitude / (2.0 * J);
}

double RampEndVelocityDown(double J, double accelerationMagnitude, double v) noexcept {
  return MaxOf(v - accelerationMagnitude * accelerationMagnitude / (2.0 * J), 0.0);
}

double TwoStepDistance(double J, double A, double v, double v1, double v2) noexcept {
  double distance = BrakingDistance(J, A, v, v1);
  // The second leg counts only as a further descent; otherwise the first ramp's distance stands.
  if (v1 > v2) distance += BrakingDistance(J, A, v1, v2);
  return distance;
}

double RampTwoStepDistance(double J, double A, double accelerationMagnitude, double v, double v1,
                           double v2) noexcept {
  const double a = accelerationMagnitude;
  const double rampEnd = v + a * a / (2.0 * J);
  const double rampRest = a * a * a / (3.0 * J * J) + a * v / J;
  // rampRest is the distance covered while the rising acceleration falls to 0; it comes off the
  // braking distance from rampEnd, floored at 0.
  double distance = MaxOf(BrakingDistance(J, A, rampEnd, v1) - rampRest, 0.0);
  if (v1 > v2) distance += BrakingDistance(J, A, v1, v2);
  return distance;
}

double DecelerationTailDistance(double J, double A, double accelerationMagnitude, double v,
                                double vEnd) noexcept {
  const double a = accelerationMagnitude;
  // Over t = a/J a deceleration of a falls to 0, covering v t - a t^2/2 + J t^3/6 = a v/J -
  // a^3/(3J^2).
  double distance = a * v / J - a * a * a / (3.0 * J * J);
  const double rampEnd = v - a * a / (2.0 * J);
  if (rampEnd > vEnd) distance += BrakingDistance(J, A, rampEnd, vEnd);
  return distance;
}

double BrakingOnDistance(double J, double A, double decelerationMagnitude, double v,
                         double vEnd) noexcept {
  const double a = decelerationMagnitude;
  if (RampEndVelocityDown(J, a, v) <= vEnd) return DecelerationTailDistance(J, A, a, v, vEnd);
  // The braking ramp from the velocity at which this deceleration would
  // have begun, less the part of it that lies behind.
  const double start = v + a * a / (2.0 * J);
  const double behind = a / J;
  // behind = a/J is how long the deceleration has been building from start with jerk -J; it
  // covered (start - J behind^2/6) times behind, which is taken off the full braking distance.
  return MaxOf(BrakingDistance(J, A, start, vEnd) - (start - J * behind * behind / 6.0) * behind,
               0.0);
}

}  // namespace vantor::motion
