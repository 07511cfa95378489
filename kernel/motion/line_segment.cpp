// Preparation of a linear move: a path move over the path axes, or a move
// of one axis that is not on the path.
#include <array>
#include <cmath>

#include "kernel/motion/numeric.h"
#include "kernel/motion/plane_rotation.h"
#include "kernel/motion/preparation_support.h"
#include "kernel/motion/segment_preparation.h"
#include "kernel/motion/segment_queue.h"
#include "kernel/motion/tolerances.h"

namespace vantor::motion {

namespace {

using detail::AxisLimitTable;

using AxisValues = std::array<double, kMaxCoordinates>;

// Programmed coordinates of the two rotation axes are taken in the rotated
// plane; the distance pair is turned back into machine coordinates.
void ApplyPlaneRotation(const LinearMove& move, const AxisValues& start, AxisValues& distance,
                        const PlanningContext& context) noexcept {
  const PlaneRotation& rotation = context.rotation;
  const auto a = static_cast<std::size_t>(rotation.axisA);
  const auto b = static_cast<std::size_t>(rotation.axisB);
  // The start is made relative to the zero offsets and turned into the rotated plane, so an
  // absolute value there is measured against it without adding the offset again.
  const PlanePoint rotatedStart = UnrotateInPlane(
      {start[a] - context.coordinates[a].zeroOffset, start[b] - context.coordinates[b].zeroOffset},
      rotation);
  const auto rotatedDistance = [&](std::size_t axis, double rotatedStartComponent) {
    const CommandValue& value = move.values[axis];
    if (!value.programmed) return 0.0;
    return move.absolute ? value.value - rotatedStartComponent : value.value;
  };
  // Unprogrammed axes contribute 0, and the rotated distance pair overwrites only the two rotation
  // axes.
  const PlanePoint turned =
      RotateInPlane({rotatedDistance(a, rotatedStart.x), rotatedDistance(b, rotatedStart.y)}, rotation);
  distance[a] = turned.x;
  distance[b] = turned.y;
}

// Both axes must be distinct indices among the coordinates, and the angle must be finite.
bool RotationAxesValid(const PlanningContext& context) noexcept {
  const PlaneRotation& rotation = context.rotation;
  const auto n = static_cast<std::int32_t>(context.coordinates.size());
  return rotation.axisA >= 0 && rotation.axisA < n && rotation.axisB >= 0 && rotation.axisB < n &&
         rotation.axisA != rotation.axisB && std::isfinite(rotation.angle);
}

// Path length contribution of an axis distance.
double PathDistance(std::size_t axis, double distance, const PlanningContext& context) noexcept {
  const CoordinateInput& coordinate = context.coordinates[axis];
  if (coordinate.linear) return distance;
  // A rotary axis contributes its distance as arc length on the cylinder radius.
  return distance * coordinate.cylinderRadius * context.parameters.AngleToRadianFac;
}

void SetPathLimits(PathSegment& segment, const LinearMove& move, const AxisLimitTable& limits,
                   const PlanningContext& context) noexcept {
  // Each moving axis caps the path limit at its own limit over |factor|. For example, an axis
  // limit of 100 at factor 0.5 allows 200 along the path. With no moving axis the limits stay
  // infinite and the segment is refused below.
  double velocity = INFINITY;
  double acceleration = INFINITY;
  double jerk = INFINITY;
  for (std::size_t i = 0; i < context.coordinates.size(); ++i) {
    const double factor = std::fabs(segment.axes[i].factor);
    if (factor == 0.0) continue;
    velocity = MinOf(velocity, limits[i].velocity / factor);
    acceleration = MinOf(acceleration, limits[i].acceleration / factor);
    jerk = MinOf(jerk, limits[i].jerk / factor);
  }
  // Clamp and rapid moves keep only the axis limits; a path or rotary limit of zero or less adds
  // no cap.
  if (!move.clampMode && !move.rapid) {
    const PathParameters& parameters = context.parameters;
    const bool singleRotary =
        !segment.isPath && !context.coordinates[segment.singleAxis].linear;
    const double accelerationLimit = singleRotary ? parameters.singleRotaryAccelerationLimit
                                                  : parameters.pathAccelerationLimit;
    const double jerkLimit = singleRotary ? parameters.singleRotaryJerkLimit : parameters.pathJerkLimit;
    if (accelerationLimit > 0.0) acceleration = MinOf(acceleration, accelerationLimit);
    if (jerkLimit > 0.0) jerk = MinOf(jerk, jerkLimit);
  }
  segment.velocity = velocity;
  segment.acceleration = acceleration;
  segment.jerk = jerk;
}

}  // namespace

bool PrepareLinearSegment(const LinearMove& move, PathSegment* queueTail, PathSegment& segment,
                          const PlanningContext& context) noexcept {
  // Cleared first, so a reused segment does not keep an earlier error.
  segment.error = SegmentError::kNone;
  if (!detail::ContextUsable(context) || move.values.size() < context.coordinates.size()) {
    return detail::Refuse(segment, SegmentError::kGeometryOrRange);
  }
  const std::size_t n = context.coordinates.size();
  // Clamp mode takes precedence over rapid when choosing the override set.
  const RampOverrideSet set = move.clampMode ? RampOverrideSet::kClamp
                              : move.rapid   ? RampOverrideSet::kRapid
                                             : RampOverrideSet::kNormal;
  const AxisLimitTable limits = detail::ScaleAxisLimits(context, set);
  PathSegment* const newestMotion = NewestMotionSegment(queueTail);

  AxisValues start{};
  AxisValues distance{};
  for (std::size_t i = 0; i < n; ++i) {
    start[i] = detail::StartPosition(i, newestMotion, context);
    const CommandValue& value = move.values[i];
    if (!value.programmed) continue;
    // For example, start 10, zero offset 5 and an absolute value of 20 give a distance of 15; the
    // same value incremental gives 20.
    distance[i] = move.absolute ? value.value + context.coordinates[i].zeroOffset - start[i]
                                : value.value;
  }
  // Clamp moves ignore the plane rotation; any other move with invalid rotation axes is refused.
  if (context.rotation.IsOn() && !move.clampMode) {
    if (!RotationAxesValid(context)) return detail::Refuse(segment, SegmentError::kGeometryOrRange);
    ApplyPlaneRotation(move, start, distance, context);
  }

  for (std::size_t i = 0; i < n; ++i) {
    double target = start[i] + distance[i];
    // The target may be adjusted to fit the range, so the distance is recomputed from the fitted
    // target.
    if (!detail::FitTargetIntoRange(i, target, move.clampMode, context)) {
      return detail::Refuse(segment, SegmentError::kGeometryOrRange);
    }
    distance[i] = target - start[i];
  }

  // The length covers only on-path axes. For example, distances 3 and 4 give 5.
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!context.coordinates[i].onPath) continue;
    const double pathDistance = PathDistance(i, distance[i], context);
    sum += pathDistance * pathDistance;
  }
  double length = 0.0;
  // The threshold applies to the sum of squares, not to the length.
  if (sum > kNegligibleMagnitude) {
    length = std::sqrt(sum);
    segment.isPath = true;
    segment.singleAxis = 0;
  } else {
    // The first axis off the path that really moves; selecting it by the
    // same test that accepts it keeps a real move on a later axis from
    // being dropped behind a negligible one.
    std::size_t axis = n;
    for (std::size_t i = 0; i < n && axis == n; ++i) {
      if (!context.coordinates[i].onPath && distance[i] * distance[i] > kNegligibleMagnitude) axis = i;
    }
    if (axis == n) return detail::Refuse(segment, SegmentError::kZeroLength);
    // A single-axis move takes that axis's absolute distance as its length, so its factor is plus
    // or minus 1.
    length = std::fabs(distance[axis]);
    segment.isPath = false;
    segment.singleAxis = static_cast<std::uint32_t>(axis);
  }

  for (std::size_t i = 0; i < n; ++i) {
    SegmentAxisPart& part = segment.axes[i];
    part = SegmentAxisPart{};
    part.shape = AxisShape::kLinear;
    // For example, distances 3 and 4 over length 5 give factors 0.6 and 0.8.
    part.factor = ZeroIfNegligible(distance[i] / length);
    part.start = start[i];
    part.end = start[i] + distance[i];
    // Only an axis that moves needs usable limits; a resting axis with broken limits is accepted.
    if (part.factor != 0.0 && !detail::AxisLimitUsable(limits[i])) {
      return detail::Refuse(segment, SegmentError::kGeometryOrRange);
    }
  }
  segment.length = length;
  SetPathLimits(segment, move, limits, context);
  // Returning true requires finite positive velocity, acceleration and jerk, and usable transition
  // inputs.
  if (!IsPositiveFinite(segment.velocity) || !IsPositiveFinite(segment.acceleration) ||
      !IsPositiveFinite(segment.jerk) || !detail::TransitionInputsUsable(limits, context)) {
    return detail::Refuse(segment, SegmentError::kGeometryOrRange);
  }
  detail::FinishMotionSegment(segment, newestMotion, 0.0, limits, context);
  return true;
}

}  // namespace vantor::motion
