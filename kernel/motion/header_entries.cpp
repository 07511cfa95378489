/*
 * Writes the two header entries that open a segment's set-points. The first holds the marker in
 * each interpolated axis's slot; the second holds that axis's velocity along the head segment.
 * HeaderVelocityValue derives each velocity from the axis's part of the segment, the programmed
 * velocity and the largest override, and each value is stored at the axis's slot through the
 * exchange buffer.
 */
#include "kernel/motion/header_entries.h"

#include <cmath>

#include "kernel/motion/interpolation_rules.h"
#include "kernel/motion/tolerances.h"

namespace vantor::motion {

namespace {

namespace xb = common::exchange_buffer;

void StoreValue(common::ExchangeBuffer& exchange, std::int32_t entry, std::uint32_t slot,
                std::int32_t value) noexcept {
  // The result of Store is discarded, so a store that does not take effect goes unreported.
  static_cast<void>(exchange.Store<std::int32_t>(
      xb::SetpointValueOffset(static_cast<std::size_t>(entry), slot), value));
}

}  // namespace

std::int32_t HeaderVelocityValue(const EntryAxis& axis, const SegmentAxisPart& part,
                                 double programmedVelocity, double maxOverride) noexcept {
  const double direction = part.shape == AxisShape::kCircular ? 1.0 : part.factor;
  double velocity = direction * programmedVelocity * maxOverride;
  // For example, a factor of 0.5 at 60 with override 1.2 gives 36; a unit of 60 turns that into
  // 0.6, and a velocity factor of 1000 then gives 600.
  if (std::fabs(axis.velocityUnit) >= kNegligibleMagnitude) velocity /= axis.velocityUnit;
  velocity = std::fabs(velocity * axis.velocityFactor) + std::fabs(axis.velocityOffset);
  if (axis.scalingEnabled) velocity *= std::fabs(axis.scalingFactor);
  // A NaN velocity is written as 0 rather than passed on to the conversion.
  return std::isnan(velocity) ? 0 : DriveValueOf(velocity);
}

void WriteHeaderEntries(const PathMotion& motion, common::ExchangeBuffer& exchange,
                        std::int32_t entry) noexcept {
  const PathSegment* head = motion.queue.head;
  // The loop also stops at kMaxInterpolatedAxes, however large entryAxisCount is.
  for (std::uint32_t k = 0; k < motion.entryAxisCount && k < kMaxInterpolatedAxes; ++k) {
    const EntryAxis& axis = motion.entryAxes[k];
    StoreValue(exchange, entry, axis.slot, kHeaderMarker);
    // Every axis gets the marker, but an axis with no head segment, or whose coordinate is out of
    // range, gets velocity 0.
    const bool onSegment = head != nullptr && axis.coordinate < motion.axisCount;
    const std::int32_t velocity =
        onSegment ? HeaderVelocityValue(axis, head->axes[axis.coordinate],
                                        motion.programmedVelocity, motion.maxOverride)
                  : 0;
    StoreValue(exchange, entry + 1, axis.slot, velocity);
  }
}

}  // namespace vantor::motion
