/*
 * Angle helpers for arc preparation. PointAngle places a point about a centre in [0, 2 pi), using
 * asin of |dy|/r and then choosing the quadrant from the signs. ArcSweep turns two such angles
 * into a sweep in the direction of travel, and AdvanceAngle adds a turn to an angle or subtracts
 * it.
 */
#include "kernel/motion/arc_geometry.h"

#include <cmath>
#include <numbers>

#include "kernel/motion/tolerances.h"

namespace vantor::motion {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
}  // namespace

double PointAngle(double r, double dx, double dy) noexcept {
  const double ax = std::fabs(dx);
  const double ay = std::fabs(dy);
  if (dy > 0.0 && (ay >= r || ax <= kNegligibleMagnitude)) return kPi / 2.0;
  if (dy < 0.0 && (ay >= r || ax <= kNegligibleMagnitude)) return 3.0 * kPi / 2.0;
  if (dx > 0.0 && (ax >= r || ay <= kNegligibleMagnitude)) return 0.0;
  if (dx < 0.0 && (ax >= r || ay <= kNegligibleMagnitude)) return kPi;
  // Only reached when neither component dominates; a zero, negative or NaN radius would make asin
  // meaningless, so 0 is returned.
  if (!(r > 0.0)) return 0.0;
  const double g = std::asin(std::fmin(ay / r, 1.0));
  if (dx >= 0.0 && dy >= 0.0) return g;
  if (dx < 0.0 && dy >= 0.0) return kPi - g;
  if (dx < 0.0) return kPi + g;
  return kTwoPi - g;
}

double ArcSweep(bool decreasing, double tolerance, double phi0, double phi1) noexcept {
  const double d = phi1 - phi0;
  // Ends that coincide, or lie a whole turn apart, give a full circle, never a sweep of zero.
  if (std::fabs(d) <= tolerance || std::fabs(std::fabs(d) - kTwoPi) <= tolerance) return kTwoPi;
  // For example, phi0 = 3 and phi1 = 1 give d = -2, so the sweep is 2 when decreasing and -2 + 2
  // pi ≈ 4.28 when increasing.
  if (phi0 > phi1) return decreasing ? -d : d + kTwoPi;
  return decreasing ? kTwoPi - d : d;
}

double AdvanceAngle(bool decreasing, double a, double b) noexcept {
  return decreasing ? b - a : a + b;
}

}  // namespace vantor::motion
