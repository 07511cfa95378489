/*
 * Finds the lowest and highest end velocity a jerk-limited braking ramp from velocity v can reach
 * over distance d, or nothing when d is too long. SolveBrakingVelocities checks the inputs, then
 * uses q = v - A²/J to choose between a ramp that never reaches the acceleration limit (the cubic)
 * and one with a constant-deceleration phase (the trapezoid). In the range where both apply, it
 * solves one case and takes the other bound from the other case.
 */
#include "kernel/motion/braking_solver.h"

#include <cmath>
#include <numbers>

#include "kernel/motion/numeric.h"

namespace vantor::motion {

namespace {

// Braking without a constant-deceleration phase: solves the cubic of the
// distance for the two end velocities.
std::optional<BrakingVelocities> CubicSolution(double J, double v, double d) noexcept {
  // The longest distance this braking shape covers. With J = 1 and v = 1 it is about 1.089; a
  // longer d returns nothing, and exactly that distance gives v/3 for both bounds.
  const double longest = std::sqrt(MaxOf(v, 0.0) / J) * std::sqrt(32.0 / 27.0) * v;
  if (longest < d) return std::nullopt;
  if (longest == d) return BrakingVelocities{v / 3.0, v / 3.0};
  const double k = std::sqrt(v * 8.0 / 27.0) * v;
  if (k <= 0.0) return BrakingVelocities{v, v};
  const double c = -std::sqrt(J) * d / (2.0 * k);
  // c is clamped before acos, so rounding just outside [-1, 1] cannot yield NaN.
  const double phi = c >= 1.0 ? 0.0 : (c <= -1.0 ? std::numbers::pi : std::acos(c));
  const double scale = 2.0 * CubeRoot(k);
  // Two roots of the cubic in trigonometric form, clamped at zero; each end velocity is v minus
  // its root squared.
  const double x1 = MaxOf(scale * std::cos(phi / 3.0), 0.0);
  const double x2 = MaxOf(scale * std::cos(phi / 3.0 + 4.0 * std::numbers::pi / 3.0), 0.0);
  const double first = v - x1 * x1;
  const double second = v - x2 * x2;
  return BrakingVelocities{MinOf(first, second), MaxOf(first, second)};
}

// Braking with a constant-deceleration phase.
std::optional<BrakingVelocities> TrapezoidSolution(double J, double A, double v,
                                                   double d) noexcept {
  // e is the trapezoid's braking distance minus d. With J = A = 1 and v = 2 that distance is 1.25
  // x 2.5 = 3.125, so d = 3.125 gives e = 0 and both bounds equal 0.5.
  const double e = (A / (4.0 * J) + v / (2.0 * A)) * (A * A / (2.0 * J) + v) - d;
  if (e < 0.0) return std::nullopt;
  const double middle = A * A / (2.0 * J);
  const double w = std::sqrt(2.0 * A * e);
  return BrakingVelocities{middle - w, middle + w};
}

}  // namespace

std::optional<BrakingVelocities> SolveBrakingVelocities(double J, double A, double v,
                                                        double d) noexcept {
  // v and d may be negative or zero; only their finiteness is checked.
  if (!IsPositiveFinite(J) || !IsPositiveFinite(A) || !std::isfinite(v) || !std::isfinite(d)) {
    return std::nullopt;
  }
  // With J = A = 1: v = 2 gives q = 1 and the trapezoid; v = 1.2 gives q = 0.2 and the mixed case;
  // v = 0.5 gives q < 0 and the cubic alone.
  const double q = v - A * A / J;
  if (q >= A * A / (2.0 * J)) {
    auto solution = TrapezoidSolution(J, A, v, d);
    if (!solution) return std::nullopt;
    // When the trapezoid's upper bound exceeds q, that bound is replaced by the cubic's upper
    // bound, if the cubic has a solution.
    if (q < solution->upper) {
      if (const auto cubic = CubicSolution(J, v, d)) solution->upper = cubic->upper;
    }
    return solution;
  }
  if (q < 0.0) return CubicSolution(J, v, d);
  auto solution = CubicSolution(J, v, d);
  if (!solution) return std::nullopt;
  // Symmetric to the case above: when the cubic's lower bound is at or below q, that bound comes
  // from the trapezoid.
  if (q >= solution->lower) {
    if (const auto trapezoid = TrapezoidSolution(J, A, v, d)) solution->lower = trapezoid->lower;
  }
  return solution;
}

}  // namespace vantor::motion
