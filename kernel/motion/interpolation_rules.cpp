/*
 * Holds the stateless rules the set-point interpolation applies per segment and per step. They
 * load a segment's length and limits into the velocity profile, derive start velocities and
 * velocities limited by axes off the path, test one step against software limits, convert set
 * positions to 32-bit drive values and find each axis's slot in the entries. Each function works
 * only on its arguments.
 */
#include "kernel/motion/interpolation_rules.h"

#include <cmath>

#include "kernel/motion/numeric.h"
#include "kernel/motion/tolerances.h"

namespace vantor::motion {

void StartSegmentProfile(PathVelocityProfile& profile, const PathSegment& segment,
                         double entryVelocity, double requestedVelocity) noexcept {
  profile.remaining = segment.length;
  profile.travelled = 0.0;
  profile.stepDistance = 0.0;
  profile.overrun = 0.0;
  profile.endReached = false;
  profile.jerk = segment.jerk;
  profile.maxAcceleration = segment.acceleration;
  profile.maxVelocity = segment.velocity;
  profile.requestedVelocity = requestedVelocity;
  profile.targetChanged = true;
  profile.endVelocityRequest = segment.exitVelocity;
  // Both the requested and the current end velocity start at the segment's committed exit
  // velocity.
  profile.endVelocity = segment.exitVelocity;
  profile.replan = false;
  profile.brakingPlanned = false;
  profile.settled = false;
  profile.cruiseAfterRamp = false;
  // The path never runs into a point where it must stand.
  profile.restWithinAcceleration = true;
  profile.acceleration = 0.0;
  profile.phase = ProfilePhase::kConstantVelocity;
  profile.velocity = entryVelocity;
  profile.targetVelocity = entryVelocity;
}

double SegmentStartVelocity(double v, const PathSegment* previous,
                            const PathSegment& next) noexcept {
  // Without a previous motion segment, the motion starts from rest.
  if (previous == nullptr) return 0.0;
  // A path segment keeps v only after another path segment; after a single-axis move it starts at
  // 0.
  if (next.isPath) return previous->isPath ? v : 0.0;
  const std::size_t axis = next.singleAxis;
  if (axis >= previous->axes.size()) return 0.0;
  const SegmentAxisPart& part = previous->axes[axis];
  // Along an arc the axis's share of the path velocity is its direction
  // component at the end, not the angle factor.
  const double share =
      part.shape == AxisShape::kCircular ? std::fabs(part.exitDirection) : std::fabs(part.factor);
  // For example, v = 10, share 0.6, next.velocity 8 and previous exit 5 give min(6, 8, 5) = 5.
  return MinOf3(std::fabs(v * share), next.velocity, previous->exitVelocity);
}

double LimitVelocityByAxes(double v, double linearLimit, double rotaryLimit,
                           const PathSegment& segment, std::span<const PathAxis> axes) noexcept {
  for (std::size_t i = 0; i < axes.size() && i < segment.axes.size(); ++i) {
    if (axes[i].onPath) continue;
    const double f = std::fabs(segment.axes[i].factor);
    if (f < kNegligibleMagnitude) continue;
    const double limit = axes[i].linear ? linearLimit : rotaryLimit;
    // For example, v = 100, f = 0.5 and limit 20 give 50 > 20, so v becomes 40.
    if (std::fabs(v * f) > limit) v = limit / f;
  }
  return std::fabs(v);
}

// With limits 0 and 10: a step from -5 to -2 passes, a step from -5 to 12 fails because it jumps
// past the range, a step from -5 to -6 fails, and any step ending inside the range passes.
bool IsStepWithinLimits(double lower, double upper, double previous, double next) noexcept {
  if (lower <= next && next <= upper) return true;
  if (lower <= previous && previous <= upper) return false;
  if (previous < lower) return previous <= next && next <= lower;
  return previous >= next && next >= upper;
}

std::int32_t DriveValueOf(double value) noexcept {
  // The interpolation never hands over a non-number; should one come, it
  // must not reach the conversion, whose result would be undefined.
  if (std::isnan(value)) return 0;
  // The clamp is symmetric at 2147483647, so -2147483648 is never produced.
  if (value >= kLargestDriveValue) return 2147483647;
  if (value <= -kLargestDriveValue) return -2147483647;
  return static_cast<std::int32_t>(value);
}

// For example, records {7, 3, 5} put axis 0 in slot 2. Axes with equal records share a slot, and
// an axis out of range gets slot 0.
std::size_t EntrySlotOfAxis(std::span<const std::uint32_t> sendRecords, std::size_t axis) noexcept {
  std::size_t slot = 0;
  if (axis >= sendRecords.size()) return slot;
  for (const std::uint32_t record : sendRecords) {
    if (record < sendRecords[axis]) ++slot;
  }
  return slot;
}

}  // namespace vantor::motion
