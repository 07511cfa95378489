/*
 * Plans how fast the newest queued line or arc may pass into a new segment. The new segment's
 * entry directions are compared with the negated exit directions stored on the previous one. A
 * corner limit from the angle between them and a per-axis jump limit from one cycle of
 * acceleration are combined, the smaller winning, with a fallback from the segment velocities when
 * neither applies. Each call also stores the new segment's exit direction, which the next call
 * reads from the then previous segment.
 */
#include "kernel/motion/segment_transition.h"

#include <cmath>
#include <optional>

#include "kernel/motion/numeric.h"
#include "kernel/motion/tolerances.h"

namespace vantor::motion {

namespace {

// Path length per unit of a linear part's axis: 1, or for a rotational
// coordinate its cylinder radius in path units per angle unit.
double PathScale(std::size_t axis, const PlanningContext& context) noexcept {
  const CoordinateInput& coordinate = context.coordinates[axis];
  // For a rotational coordinate, a cylinder radius 50 with a factor of 0.01 gives 0.5 path units
  // per angle unit.
  if (coordinate.linear) return 1.0;
  return coordinate.cylinderRadius * context.parameters.AngleToRadianFac;
}

// Direction of a circular part at angle phi, per unit path velocity.
double CircularDirection(const SegmentAxisPart& part, double phi) noexcept {
  // The cosine axis sits at centre + r·cos(phi), so its rate is -r·sin(phi); the sine axis gives
  // r·cos(phi). Both are scaled by the factor (swept angle per path length) and negated for a
  // decreasing arc.
  const double along = part.cosineAxis ? -std::sin(phi) : std::cos(phi);
  const double component = along * part.radius * part.factor;
  return part.decreasing ? -component : component;
}

bool AllZero(const DirectionVector& vector) noexcept {
  for (const double component : vector) {
    if (component != 0.0) return false;
  }
  return true;
}

DirectionVector ExitDirectionOf(const PathSegment& segment, const PlanningContext& context) noexcept {
  DirectionVector vector{};
  for (std::size_t i = 0; i < context.coordinates.size(); ++i) {
    if (context.coordinates[i].onPath) vector[i] = segment.axes[i].exitDirection;
  }
  return vector;
}

double SmallestPathGain(const detail::AxisLimitTable& limits, const PlanningContext& context) noexcept {
  // Stays infinite with no path coordinate, but CornerVelocity returns before using it then, since
  // the entry vector is all zero.
  double smallest = INFINITY;
  for (std::size_t i = 0; i < context.coordinates.size(); ++i) {
    if (context.coordinates[i].onPath) smallest = MinOf(smallest, limits[i].kv);
  }
  return smallest;
}

std::optional<double> CornerVelocity(const DirectionVector& entry, const DirectionVector& exit,
                                     const detail::AxisLimitTable& limits,
                                     const PlanningContext& context) noexcept {
  // With no path motion on either side, for example a single-axis move, there is no corner to
  // limit.
  if (AllZero(entry) || AllZero(exit)) return std::nullopt;
  // exit holds the negated direction: c = 1 - cos(theta).
  double c = 1.0;
  // For unit vectors a straight continuation has exit = -entry and c falls to 0; a right angle
  // gives 1 and a reversal 2.
  for (std::size_t i = 0; i < entry.size(); ++i) c += exit[i] * entry[i];
  // Nearly straight transitions get no corner limit, which also keeps c away from zero in the
  // division below.
  if (c <= kNegligibleMagnitude) return std::nullopt;
  const PathParameters& parameters = context.parameters;
  // A right angle (c = 1) gives kv·1.414·PathError and a reversal (c = 2) kv·PathError, each then
  // divided by pathVelFacInverse.
  return SmallestPathGain(limits, context) * std::sqrt(2.0 / c) * parameters.PathError /
         parameters.pathVelFacInverse;
}

// Velocity change per unit path velocity that each axis takes at the
// transition, or a negative value where the axis is not compared.
DirectionVector AxisVelocityJumps(const PathSegment& segment, const PathSegment& previous,
                                  const DirectionVector& entry, const DirectionVector& exit,
                                  const PlanningContext& context) noexcept {
  DirectionVector jumps;
  // -1 marks an axis that is not compared; JumpVelocity skips it.
  jumps.fill(-1.0);
  const std::size_t n = context.coordinates.size();
  for (std::size_t i = 0; i < n; ++i) {
    const bool onPath = context.coordinates[i].onPath;
    const double newFactor = segment.axes[i].factor;
    const double oldFactor = previous.axes[i].factor;
    // A new single-axis move: path axes must shed the previous direction entirely; other axes jump
    // by the old speed on the moving axis times the new factor, less the old factor.
    if (!segment.isPath) {
      const double oldOnAxis = std::fabs(previous.axes[segment.singleAxis].factor);
      jumps[i] = onPath ? std::fabs(exit[i]) : std::fabs(oldOnAxis * newFactor - oldFactor);
    } else if (previous.isPath) {
      jumps[i] = onPath ? std::fabs(exit[i] + entry[i]) : std::fabs(newFactor - oldFactor);
    } else if (!onPath) {
      jumps[i] = std::fabs(oldFactor);
    }
  }
  return jumps;
}

std::optional<double> JumpVelocity(const DirectionVector& jumps,
                                   const detail::AxisLimitTable& limits,
                                   const PlanningContext& context) noexcept {
  const PathParameters& parameters = context.parameters;
  // A CarryAxisVelFac of zero or below counts as 1.
  const double carry = parameters.CarryAxisVelFac > 0.0 ? parameters.CarryAxisVelFac : 1.0;
  std::optional<double> smallest;
  for (std::size_t i = 0; i < context.coordinates.size(); ++i) {
    // The negated test also skips NaN jumps.
    if (!(jumps[i] > kNegligibleMagnitude)) continue;
    // Acceleration 1000, cycle 0.001 and jump 0.5 give 2; the smallest over the compared axes
    // wins.
    const double candidate = limits[i].acceleration * parameters.cycleTime / jumps[i] * carry;
    smallest = smallest ? MinOf(*smallest, candidate) : candidate;
  }
  if (!smallest) return std::nullopt;
  return *smallest / parameters.pathVelFacInverse;
}

// Transition velocity when neither a corner nor an axis jump limits it.
double UnlimitedTransitionVelocity(const PathSegment& segment, const PathSegment& previous) noexcept {
  // Path after path takes the slower segment; a path segment after a single-axis move starts from
  // rest.
  if (segment.isPath) return previous.isPath ? MinOf(previous.velocity, segment.velocity) : 0.0;
  // A single-axis move after any move: the previous segment's speed on that
  // axis, capped by the new segment's velocity, in the previous path's terms.
  const double oldOnAxis = previous.axes[segment.singleAxis].factor;
  // A negligible or negative share on the axis gives 0 and avoids dividing by it.
  if (!(oldOnAxis > kNegligibleMagnitude)) return 0.0;
  // Previous velocity 100 with factor 0.5 moves the axis at 50; a new velocity of 30 caps it,
  // giving 30 / 0.5 = 60 on the previous path.
  return MinOf(std::fabs(previous.velocity * oldOnAxis), segment.velocity) / oldOnAxis;
}

}  // namespace

DirectionVector EntryDirection(const PathSegment& segment, const PlanningContext& context) noexcept {
  DirectionVector vector{};
  for (std::size_t i = 0; i < context.coordinates.size(); ++i) {
    if (!context.coordinates[i].onPath) continue;
    const SegmentAxisPart& part = segment.axes[i];
    const double component = part.shape == AxisShape::kCircular
                                 ? CircularDirection(part, part.startAngle)
                                 : part.factor * PathScale(i, context);
    vector[i] = ZeroIfNegligible(component);
  }
  return vector;
}

void StoreExitDirection(PathSegment& segment, double endAngle,
                        const PlanningContext& context) noexcept {
  for (std::size_t i = 0; i < context.coordinates.size(); ++i) {
    SegmentAxisPart& part = segment.axes[i];
    if (!context.coordinates[i].onPath) {
      part.exitDirection = 0.0;
      continue;
    }
    const double direction = part.shape == AxisShape::kCircular
                                 ? CircularDirection(part, endAngle)
                                 : part.factor * PathScale(i, context);
    // Stored negated, so adding the next segment's entry gives the direction change directly.
    part.exitDirection = ZeroIfNegligible(-direction);
  }
}

ReachConstants ReachConstantsOf(double jerk, double acceleration, double length) noexcept {
  const double J = jerk;
  const double A = acceleration;
  const double L = length;
  ReachConstants reach;
  reach.twoAOverJ = 2.0 * A / J;
  reach.aCubedOverJSquared = A * A * A / (J * J);
  reach.aSquaredOverTwoJ = A * A / (2.0 * J);
  reach.trapezoidConstant = A * A * A * A / (4.0 * J * J) + 2.0 * L * A;
  reach.aSquaredOverJ = A * A / J;
  reach.lSquaredJOverFour = L * L * J / 4.0;
  reach.sqrtJLOverTwo = std::sqrt(J) * L / 2.0;
  reach.length = L;
  return reach;
}

void ComputeReachConstants(PathSegment& segment) noexcept {
  segment.reach = ReachConstantsOf(segment.jerk, segment.acceleration, segment.length);
}

double ReachableEndVelocity(const ReachConstants& reach, double v) noexcept {
  double result = 0.0;
  // Deceleration can reach a constant phase when v·2A/J + A³/J² < L. For example, v = 0, J = 1, A
  // = 1, L = 10 gives sqrt(0.25 + 20) - 0.5 = 4.
  if (v * reach.twoAOverJ + reach.aCubedOverJSquared < reach.length) {
    result = ClampedSqrt(v * v + reach.trapezoidConstant - v * reach.aSquaredOverJ) -
             reach.aSquaredOverTwoJ;
  } else {
    // Otherwise the ramp is jerk only. For example, v = 0, J = 1, A = 1, L = 0.5 gives u =
    // cbrt(0.5) ≈ 0.794 and a result of u² ≈ 0.63.
    const double u =
        CubeRoot(std::sqrt(std::fabs(8.0 / 27.0 * v * v * v + reach.lSquaredJOverFour)) +
                 reach.sqrtJLOverTwo);
    // Drops w when u is negligible instead of dividing by nearly zero.
    const double w = std::fabs(u) < kNegligibleMagnitude ? 0.0 : -(2.0 / 3.0) * v / u;
    result = (u + w) * (u + w) + v;
  }
  return result > 0.0 ? result : 0.0;
}

void PlanSegmentTransition(PathSegment& segment, PathSegment* previous, double endAngle,
                           const detail::AxisLimitTable& limits,
                           const PlanningContext& context) noexcept {
  // The exit is stored even without a previous segment, so the next transition finds it.
  const DirectionVector entry = EntryDirection(segment, context);
  StoreExitDirection(segment, endAngle, context);
  if (previous == nullptr) return;

  const DirectionVector exit = ExitDirectionOf(*previous, context);
  const auto corner = CornerVelocity(entry, exit, limits, context);
  const auto jump =
      JumpVelocity(AxisVelocityJumps(segment, *previous, entry, exit, context), limits, context);
  if (corner && jump) {
    previous->endVelocity = MinOf(*corner, *jump);
  } else if (corner) {
    previous->endVelocity = *corner;
  } else if (jump) {
    previous->endVelocity = *jump;
  } else {
    // Neither limit applies, for example on a straight continuation with equal factors.
    previous->endVelocity = UnlimitedTransitionVelocity(segment, *previous);
  }
}

}  // namespace vantor::motion
