// Preparation of an arc in the plane of two path axes, given by its end
// point or by its sweep angle, with a linear move of the other axes (a
// helix when a third path axis moves).
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "kernel/motion/arc_geometry.h"
#include "kernel/motion/numeric.h"
#include "kernel/motion/plane_rotation.h"
#include "kernel/motion/preparation_support.h"
#include "kernel/motion/segment_preparation.h"
#include "kernel/motion/segment_queue.h"
#include "kernel/motion/tolerances.h"

namespace vantor::motion {

namespace {

using detail::AxisLimit;
using detail::AxisLimitTable;
using AxisValues = std::array<double, kMaxCoordinates>;

// Fixed slots of move.values: two plane selectors, the direction, and, for a move given by its
// sweep, the sweep angle.
constexpr std::size_t kFirstAxisValue = 0;
constexpr std::size_t kSecondAxisValue = 1;
constexpr std::size_t kDirectionValue = 2;
constexpr std::size_t kSweepValue = 3;

// The first axis takes r cos of the angle and the second takes r sin.
struct PlaneAxes {
  std::size_t first = 0;   // the cosine axis
  std::size_t second = 0;  // the sine axis
};

// Index of the first centre value and of the first per-coordinate value.
std::size_t CentreValueIndex(const ArcMove& move) noexcept { return move.byEndPoint ? 3 : 4; }
// With an end point, the centre pair sits in slots 3-4 and the per-coordinate values start at slot
// 5; with a sweep, slot 3 holds the sweep, so these move on by one to 4-5 and 6.
std::size_t CoordinateValueIndex(const ArcMove& move) noexcept { return move.byEndPoint ? 5 : 6; }

// 0 selects X, 1 selects Y, any other value (after rounding) Z.
std::int32_t SelectAxis(double selector, const CartesianAxes& axes) noexcept {
  // A selector that does not round to an int32, such as NaN, falls through to Z.
  const auto rounded = RoundToInt32(selector);
  if (rounded && *rounded == 0) return axes.x;
  if (rounded && *rounded == 1) return axes.y;
  return axes.z;
}

// Refuses the plane when an axis index is negative or out of range, when both selectors give the
// same axis, or when either axis is off the path. With plane rotation on, the plane must also be
// the rotation plane, in either order, with a finite angle.
std::optional<PlaneAxes> SelectPlaneAxes(const ArcMove& move,
                                         const PlanningContext& context) noexcept {
  const CartesianAxes axes = AssignCartesianAxes(context.coordinates);
  const std::int32_t first = SelectAxis(move.values[kFirstAxisValue].value, axes);
  const std::int32_t second = SelectAxis(move.values[kSecondAxisValue].value, axes);
  const auto n = static_cast<std::int32_t>(context.coordinates.size());
  if (first < 0 || second < 0 || first >= n || second >= n || first == second) {
    return std::nullopt;
  }
  if (!context.coordinates[static_cast<std::size_t>(first)].onPath ||
      !context.coordinates[static_cast<std::size_t>(second)].onPath) {
    return std::nullopt;
  }
  if (context.rotation.IsOn()) {
    const PlaneRotation& rotation = context.rotation;
    const bool same = (first == rotation.axisA && second == rotation.axisB) ||
                      (first == rotation.axisB && second == rotation.axisA);
    if (!same || !std::isfinite(rotation.angle)) return std::nullopt;
  }
  return PlaneAxes{static_cast<std::size_t>(first), static_cast<std::size_t>(second)};
}

// Offset from the start of a programmed value: absolute values are targets
// (plus the zero offset), relative ones offsets, unprogrammed ones 0.
double OffsetOf(const CommandValue& value, bool absolute, double zeroOffset,
                double start) noexcept {
  if (!value.programmed) return 0.0;
  return absolute ? value.value + zeroOffset - start : value.value;
}

// The two values of the rotated plane, taken in rotated coordinates and
// turned back into an offset pair of the rotation axes A and B.
PlanePoint RotatedOffsets(const CommandValue& valueA, const CommandValue& valueB, bool absolute,
                          const AxisValues& start, const PlanningContext& context) noexcept {
  const PlaneRotation& rotation = context.rotation;
  const auto a = static_cast<std::size_t>(rotation.axisA);
  const auto b = static_cast<std::size_t>(rotation.axisB);
  // Zero offsets are taken off the start before it is unrotated, so absolute rotated values are
  // compared with the start in program coordinates; the offset pair is then rotated back into
  // machine axes A and B.
  const PlanePoint rotatedStart = UnrotateInPlane(
      {start[a] - context.coordinates[a].zeroOffset, start[b] - context.coordinates[b].zeroOffset},
      rotation);
  const auto offset = [&](const CommandValue& value, double rotatedStartComponent) {
    if (!value.programmed) return 0.0;
    return absolute ? value.value - rotatedStartComponent : value.value;
  };
  return RotateInPlane({offset(valueA, rotatedStart.x), offset(valueB, rotatedStart.y)}, rotation);
}

// Offsets of a value pair of the plane axes, in plane-axis order.
PlanePoint PlaneOffsets(const CommandValue& firstValue, const CommandValue& secondValue,
                        bool absolute, const PlaneAxes& plane, const AxisValues& start,
                        const PlanningContext& context) noexcept {
  if (!context.rotation.IsOn()) {
    return {OffsetOf(firstValue, absolute, context.coordinates[plane.first].zeroOffset,
                     start[plane.first]),
            OffsetOf(secondValue, absolute, context.coordinates[plane.second].zeroOffset,
                     start[plane.second])};
  }
  // RotatedOffsets works in A/B order, so the pair is swapped when the first plane axis is B.
  const bool firstIsA = static_cast<std::int32_t>(plane.first) == context.rotation.axisA;
  const CommandValue& valueA = firstIsA ? firstValue : secondValue;
  const CommandValue& valueB = firstIsA ? secondValue : firstValue;
  const PlanePoint turned = RotatedOffsets(valueA, valueB, absolute, start, context);
  return firstIsA ? turned : PlanePoint{turned.y, turned.x};
}

// Takes the least of several bounds. The first is kv times sqrt(2 r RadiusError), over
// circleVelFacInverse. The second is the chord bound: the angle 2 acos(1 - e/r) whose sagitta is
// e, times r per cycle; with r = 10, e = 0.01 and a 0.001 cycle, that is about 894. The rest are
// each plane axis's own velocity, sqrt(r a / 2) from acceleration, and cbrt(r² j / 3) from jerk.
double ArcVelocityLimit(double r, const PlaneAxes& plane, const AxisLimitTable& limits,
                        const PlanningContext& context) noexcept {
  const PathParameters& parameters = context.parameters;
  const AxisLimit& first = limits[plane.first];
  const AxisLimit& second = limits[plane.second];
  const double kv = MinOf(first.kv, second.kv);
  double limit =
      kv * std::sqrt(std::fabs(2.0 * r * parameters.RadiusError)) / parameters.circleVelFacInverse;
  const double chord =
      parameters.RadiusError < r
          ? 2.0 * r * std::acos(1.0 - parameters.RadiusError / r) / parameters.cycleTime
          : 2.0 * std::numbers::pi * r / parameters.cycleTime;
  limit = MinOf(limit, chord);
  for (const AxisLimit* axis : {&first, &second}) {
    limit = MinOf(limit, axis->velocity);
    limit = MinOf(limit, std::sqrt(std::fabs(r * axis->acceleration / 2.0)));
    limit = MinOf(limit, CubeRoot(std::fabs(r * r * axis->jerk / 3.0)));
  }
  return limit;
}

// The arc's own inputs must be usable before any geometry is computed.
bool ArcParametersUsable(const PlaneAxes& plane, const AxisLimitTable& limits,
                         const PlanningContext& context) noexcept {
  const PathParameters& parameters = context.parameters;
  // kv must be positive because it scales the velocity bound, and RadiusError must be positive
  // because the chord bound divides by r with it inside acos.
  return IsPositiveFinite(parameters.RadiusError) &&
         IsPositiveFinite(parameters.circleVelFacInverse) &&
         std::isfinite(parameters.RadiusRoundingError) &&
         std::isfinite(parameters.AngleRoundingError) &&
         detail::AxisLimitUsable(limits[plane.first]) &&
         detail::AxisLimitUsable(limits[plane.second]) &&
         IsPositiveFinite(limits[plane.first].kv) && IsPositiveFinite(limits[plane.second].kv);
}

// The offset from `start` to an end within kWholeUnitSnap_units of a whole
// unit, taken to that unit; any other end as it is.
double SnappedToWholeUnit(double start, double offset) noexcept {
  // For example, an end at 2.0000000001 becomes exactly 2 whenever that gap is below
  // kWholeUnitSnap_units; the returned value is still an offset from start.
  const double end = start + offset;
  const double whole = std::round(end);
  return std::fabs(end - whole) < kWholeUnitSnap_units ? whole - start : offset;
}

// Checks all four extreme points of the full circle, not only those the arc passes through.
// FitTargetIntoRange may adjust its target, so a local copy is passed and then discarded.
bool ArcExtentsInRange(const PlaneAxes& plane, double r, const AxisValues& centre,
                       const PlanningContext& context) noexcept {
  for (const std::size_t axis : {plane.first, plane.second}) {
    for (const double edge : {centre[axis] - r, centre[axis] + r}) {
      double target = edge;
      if (!detail::FitTargetIntoRange(axis, target, false, context)) return false;
    }
  }
  return true;
}

}  // namespace

// Checks the move and fills `segment` with per-axis circular or linear parts, the path length and
// velocity, acceleration and jerk limits, then hands it to FinishMotionSegment. On any refusal it
// returns false with segment.error set through detail::Refuse.
bool PrepareArcSegment(const ArcMove& move, PathSegment* queueTail, PathSegment& segment,
                       const PlanningContext& context) noexcept {
  // Clears any error left from an earlier use of the same segment.
  segment.error = SegmentError::kNone;
  const std::size_t n = context.coordinates.size();
  // The values must reach one past the last coordinate slot: for three coordinates by end point,
  // that means at least 8 values.
  if (!detail::ContextUsable(context) || move.values.size() < CoordinateValueIndex(move) + n) {
    return detail::Refuse(segment, SegmentError::kGeometryOrRange);
  }
  const AxisLimitTable limits = detail::ScaleAxisLimits(context, RampOverrideSet::kNormal);
  // An on-path axis that is not linear refuses the whole arc before any geometry is worked out.
  for (std::size_t i = 0; i < n; ++i) {
    if (context.coordinates[i].onPath && !context.coordinates[i].linear) {
      return detail::Refuse(segment, SegmentError::kCylinderArc);
    }
  }
  const auto plane = SelectPlaneAxes(move, context);
  if (!plane || !ArcParametersUsable(*plane, limits, context)) {
    return detail::Refuse(segment, SegmentError::kGeometryOrRange);
  }
  const CommandValue& direction = move.values[kDirectionValue];
  // Only a programmed value of exactly 0 makes the angle decrease; an unprogrammed direction or
  // any other value makes it increase.
  const bool decreasing = direction.programmed && direction.value == 0.0;

  double sweep = 0.0;
  if (!move.byEndPoint) {
    const CommandValue& sweepValue = move.values[kSweepValue];
    const double angleFactor = context.parameters.AngleToRadianFac;
    // A negative sweep is refused here; a zero sweep passes and is refused later as kZeroLength.
    if (!sweepValue.programmed || sweepValue.value < 0.0 || !IsPositiveFinite(angleFactor)) {
      return detail::Refuse(segment, SegmentError::kGeometryOrRange);
    }
    sweep = sweepValue.value * angleFactor;
  }

  // Start positions come from the newest motion segment in the queue, or from the context when
  // there is none.
  PathSegment* const newestMotion = NewestMotionSegment(queueTail);
  AxisValues start{};
  for (std::size_t i = 0; i < n; ++i) start[i] = detail::StartPosition(i, newestMotion, context);

  const std::size_t centreIndex = CentreValueIndex(move);
  const PlanePoint centreOffset =
      PlaneOffsets(move.values[centreIndex], move.values[centreIndex + 1], move.absolute, *plane,
                   start, context);
  const std::size_t valueIndex = CoordinateValueIndex(move);
  AxisValues distance{};
  for (std::size_t i = 0; i < n; ++i) {
    distance[i] = OffsetOf(move.values[valueIndex + i], move.absolute,
                           context.coordinates[i].zeroOffset, start[i]);
  }

  const double r = std::hypot(centreOffset.x, centreOffset.y);
  if (!(r > kNegligibleMagnitude) || !std::isfinite(r)) {
    return detail::Refuse(segment, SegmentError::kGeometryOrRange);
  }
  // The centre offset points from the start to the centre, so it is negated to give the start
  // point about the centre.
  const double startAngle = PointAngle(r, -centreOffset.x, -centreOffset.y);
  double endAngle = 0.0;
  if (move.byEndPoint) {
    const PlanePoint endOffset = PlaneOffsets(move.values[valueIndex + plane->first],
                                              move.values[valueIndex + plane->second],
                                              move.absolute, *plane, start, context);
    const double endDx = endOffset.x - centreOffset.x;
    const double endDy = endOffset.y - centreOffset.y;
    const double endRadius = std::hypot(endDx, endDy);
    // The end must lie on the start's circle within RadiusRoundingError; a NaN radius fails too,
    // because the comparison is negated.
    if (!(std::fabs(r - endRadius) < context.parameters.RadiusRoundingError)) {
      return detail::Refuse(segment, SegmentError::kGeometryOrRange);
    }
    endAngle = PointAngle(endRadius, endDx, endDy);
    sweep = ArcSweep(decreasing, context.parameters.AngleRoundingError, startAngle, endAngle);
    distance[plane->first] = endOffset.x;
    distance[plane->second] = endOffset.y;
  } else {
    // The end angle is left unreduced and may pass 2 pi or drop below 0; the cos and sin below do
    // not care.
    endAngle = decreasing ? startAngle - sweep : startAngle + sweep;
    // The end follows from the sweep; only the angle functions' rounding
    // is taken off an end next to a whole unit.
    distance[plane->first] =
        SnappedToWholeUnit(start[plane->first], centreOffset.x + r * std::cos(endAngle));
    distance[plane->second] =
        SnappedToWholeUnit(start[plane->second], centreOffset.y + r * std::sin(endAngle));
  }

  // A sweep of 0, or a full turn on a tiny radius, gives no length and is refused as kZeroLength
  // rather than as a range error.
  const double arcLength = std::fabs(r * sweep);
  if (!(arcLength > kNegligibleMagnitude))
    return detail::Refuse(segment, SegmentError::kZeroLength);
  double helix = 0.0;
  // Only the first on-path axis outside the plane counts as the helix lead; any further on-path
  // axes do not add to the length.
  for (std::size_t i = 0; i < n; ++i) {
    if (i != plane->first && i != plane->second && context.coordinates[i].onPath) {
      helix = distance[i];
      break;
    }
  }
  // For example, a quarter circle of r = 10 (arc length ≈ 15.71) with a 2 lead gives a length of
  // sqrt(246.7 + 4) ≈ 15.83.
  const double length = std::sqrt(arcLength * arcLength + helix * helix);

  AxisValues centre{};
  centre[plane->first] = start[plane->first] + centreOffset.x;
  centre[plane->second] = start[plane->second] + centreOffset.y;
  // Every end target must fit its range; after this, the circle's extremes are checked as well.
  for (std::size_t i = 0; i < n; ++i) {
    double target = start[i] + distance[i];
    if (!detail::FitTargetIntoRange(i, target, false, context)) {
      return detail::Refuse(segment, SegmentError::kGeometryOrRange);
    }
  }
  if (!ArcExtentsInRange(*plane, r, centre, context)) {
    return detail::Refuse(segment, SegmentError::kGeometryOrRange);
  }

  double velocity = ArcVelocityLimit(r, *plane, limits, context);
  double acceleration = INFINITY;
  double jerk = INFINITY;
  for (std::size_t i = 0; i < n; ++i) {
    SegmentAxisPart& part = segment.axes[i];
    part = SegmentAxisPart{};
    part.start = start[i];
    part.end = start[i] + distance[i];
    const AxisLimit& limit = limits[i];
    if (i == plane->first || i == plane->second) {
      part.shape = AxisShape::kCircular;
      // The factor turns path length into angle: dividing arc length by total length takes off the
      // helix share, and dividing by r converts arc to radians, so a flat arc gets 1/r.
      part.factor = (arcLength / length) / r;
      part.decreasing = decreasing;
      part.radius = r;
      part.startAngle = startAngle;
      part.cosineAxis = i == plane->first;
      part.centre = centre[i];
      // A plane axis allows half its acceleration, a bound derived from its jerk, and a third of
      // its jerk along the path.
      const double jerkShare = limit.jerk / 3.0;
      acceleration = MinOf(acceleration, limit.acceleration / 2.0);
      acceleration =
          MinOf(acceleration, jerkShare / (3.0 * CubeRoot(std::fabs(limit.jerk / (3.0 * r)))));
      jerk = MinOf(jerk, jerkShare);
      continue;
    }
    part.shape = AxisShape::kLinear;
    // A linear axis moves the fraction distance/length of each path unit; for the helix above, 2 /
    // 15.83 ≈ 0.126.
    part.factor = ZeroIfNegligible(distance[i] / length);
    const double factor = std::fabs(part.factor);
    // An axis that does not move adds no bound, and its limits are not required to be usable.
    if (factor == 0.0) continue;
    if (!detail::AxisLimitUsable(limit))
      return detail::Refuse(segment, SegmentError::kGeometryOrRange);
    velocity = MinOf(velocity, limit.velocity / factor);
    acceleration = MinOf(acceleration, limit.acceleration / factor);
    jerk = MinOf(jerk, limit.jerk / factor);
  }
  const PathParameters& parameters = context.parameters;
  // A path acceleration or jerk limit applies only when it is positive; 0 or less leaves the
  // axis-derived bound.
  if (parameters.pathAccelerationLimit > 0.0)
    acceleration = MinOf(acceleration, parameters.pathAccelerationLimit);
  if (parameters.pathJerkLimit > 0.0) jerk = MinOf(jerk, parameters.pathJerkLimit);
  // An infinite value here means no axis set a bound; that case is refused, like a zero or NaN
  // bound.
  if (!IsPositiveFinite(velocity) || !IsPositiveFinite(acceleration) || !IsPositiveFinite(jerk) ||
      !detail::TransitionInputsUsable(limits, context)) {
    return detail::Refuse(segment, SegmentError::kGeometryOrRange);
  }

  segment.velocity = velocity;
  segment.acceleration = acceleration;
  segment.jerk = jerk;
  segment.length = length;
  segment.isPath = true;
  segment.singleAxis = 0;
  // The end angle is passed on with the segment's limits and its predecessor so the segment can be
  // completed.
  detail::FinishMotionSegment(segment, newestMotion, endAngle, limits, context);
  return true;
}

}  // namespace vantor::motion
