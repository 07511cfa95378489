/*
 * Derives the measured path velocity from the axes' measured velocities. Interpolated path axes
 * with valid, finite velocities are combined; when there is no such axis, the first off-path axis
 * with a valid velocity is used instead.
 */
#include "kernel/path/path_velocity.h"

#include <algorithm>
#include <cmath>

#include "kernel/motion/tolerances.h"

namespace vantor::kernel {

namespace {

bool HasVelocity(const PathVelocityAxis& axis) noexcept {
  return axis.velocityValid && std::isfinite(axis.measuredVelocity);
}

}  // namespace

MeasuredPathVelocity GetPathVelocity(std::span<const PathVelocityAxis> axes,
                                     std::uint32_t interpolatedCount) noexcept {
  MeasuredPathVelocity result;
  // The clamp keeps axes.first in range: a count of 6 over a single axis uses that one axis.
  const std::size_t interpolated = std::min<std::size_t>(interpolatedCount, axes.size());
  bool anyPathAxis = false;
  double sum = 0.0;
  for (const PathVelocityAxis& axis : axes.first(interpolated)) {
    if (!axis.onPath || !HasVelocity(axis)) continue;
    anyPathAxis = true;
    sum += axis.measuredVelocity * axis.measuredVelocity;
  }
  if (anyPathAxis) {
    // For example, 3 and -4 sum to 25 and give 5. A sum under the threshold leaves 0 and still
    // returns, so the fallback is skipped.
    if (sum >= motion::kNegligibleMagnitude) result.pathVelocity = std::sqrt(sum);
    return result;
  }
  // The fallback scans every axis, not only the interpolated ones.
  for (const PathVelocityAxis& axis : axes) {
    if (axis.onPath || !HasVelocity(axis)) continue;
    if (axis.handlingAxis != 0) {
      result.pathVelocity = axis.measuredVelocity;
    } else {
      result.rotaryVelocity = axis.measuredVelocity;
    }
    break;
  }
  return result;
}

}  // namespace vantor::kernel
