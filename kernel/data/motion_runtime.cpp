/*
 * Keeps the motion record's run-time part in step with the configuration and the drives, mapping
 * coordinate k to node k throughout. SetUpMotionRuntime stops and empties the path, takes the
 * velocities, limits and averaging windows from the live settings, and builds the entry axes of
 * the interpolated drives. The set-position helpers copy or shift a coordinate's set position from
 * its node. MeasureDistance turns per-cycle distances into a windowed velocity. The segments the
 * cycle retires are freed either under the kernel data lock or after being spliced out of it.
 */
#include "kernel/data/motion_runtime.h"

#include <algorithm>
#include <cmath>

#include "kernel/data/kernel_data.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/motion/interpolation_rules.h"
#include "kernel/motion/path_interpolation.h"
#include "kernel/motion/tolerances.h"

namespace vantor::kernel {

namespace {

// A configured value the countdowns can use: finite and not negative.
double UsableOrZero(double value) noexcept {
  // NaN, infinities and negatives all give 0, e.g. -5.0 gives 0.0.
  return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// Coordinate k moves node k: the set position of node `nodeIndex`'s
// coordinate, or none.
motion::PathAxis* CoordinateOfNode(KernelData& data, std::uint32_t nodeIndex) noexcept {
  // `coordinateCount` is signed and clamped, so a count of -1 gives no coordinates and a count
  // above `kMaxCoordinates` gives `kMaxCoordinates`.
  const auto coordinates = static_cast<std::uint32_t>(
      std::clamp<std::int32_t>(data.coordinateCount, 0, motion::kMaxCoordinates));
  if (nodeIndex >= coordinates || data.nodeConfiguration.Node(nodeIndex) == nullptr) {
    return nullptr;
  }
  return &data.motionRuntime.path.axes[nodeIndex];
}

}  // namespace

void TakeNodePositionIntoSetPosition(KernelData& data, std::uint32_t nodeIndex) noexcept {
  if (motion::PathAxis* axis = CoordinateOfNode(data, nodeIndex)) {
    axis->setPosition = data.nodeConfiguration.Node(nodeIndex)->can->position;
  }
}

void TakeNodePositionsIntoSetPositions(KernelData& data) noexcept {
  // Runs over every possible coordinate; CoordinateOfNode skips those past the count or without a
  // node.
  for (std::uint32_t k = 0; k < motion::kMaxCoordinates; ++k) {
    TakeNodePositionIntoSetPosition(data, k);
  }
}

void MoveSetPositionWithHome(KernelData& data, std::uint32_t nodeIndex, double shift) noexcept {
  // A shift of 2.5 takes a set position of 10.0 to 7.5.
  if (motion::PathAxis* axis = CoordinateOfNode(data, nodeIndex)) axis->setPosition -= shift;
}

void SetUpMotionRuntime(KernelData& data) noexcept {
  MotionRuntime& runtime = data.motionRuntime;
  motion::PathMotion& path = runtime.path;
  motion::PathFlags flags;
  motion::DropPendingEvents(path);
  motion::StopPathAtOnce(path, flags);
  path.ramp = motion::PathVelocityProfile{};
  path.segmentFinished = true;
  path.newTarget = false;
  path.requestedVelocity = 0.0;
  path.programmedVelocity = 0.0;
  path.linearTeachInVelocity = data.motion.linearTeachInVelocity;
  path.rotaryTeachInVelocity = data.motion.rotaryTeachInVelocity;
  path.linearRapidVelocity = data.motion.linearRapidVelocity;
  path.rotaryRapidVelocity = data.motion.rotaryRapidVelocity;
  path.linearProcessVelocity = data.motion.linearProcessVelocity;
  path.rotaryProcessVelocity = data.motion.rotaryProcessVelocity;
  path.override = 1.0;
  path.maxOverride = data.motion.maxOverride;
  // Both the end and the reached waits take the configured maximum wait, with an unusable value
  // giving 0.
  path.endWait_ms = UsableOrZero(data.motion.moveEndMaxWaitTime);
  path.reachedWait_ms = path.endWait_ms;
  path.holdCounter = 0;
  path.headerMode = 0;
  path.queue.capacity = data.motion.segmentCapacity;

  const auto coordinates = static_cast<std::uint32_t>(
      std::clamp<std::int32_t>(data.coordinateCount, 0, motion::kMaxCoordinates));
  path.axisCount = coordinates;
  // Path axes past the clamped count keep their earlier settings.
  for (std::uint32_t i = 0; i < coordinates; ++i) {
    const CoordinateSettings& settings = data.coordinates[i].settings;
    motion::PathAxis& axis = path.axes[i];
    axis.onPath = settings.onPath != 0;
    axis.linear = settings.linear != 0;
    axis.limitsEnabled = settings.limitsEnabled != 0;
    axis.lowerLimit = settings.negativeLimit;
    axis.upperLimit = settings.positiveLimit;
    runtime.axes[i].measure.window_s = UsableOrZero(settings.averagingTimeSeconds);
  }

  // Coordinate i moves node i; the entries list the drives in the order of
  // their send records.
  const NodeConfiguration& nodes = data.nodeConfiguration;
  std::array<std::uint32_t, motion::kMaxInterpolatedAxes> sendRecords{};
  std::uint32_t interpolated = 0;
  for (; interpolated < nodes.interpolatedNodeCount && interpolated < motion::kMaxInterpolatedAxes;
       ++interpolated) {
    const NodeObject* node = nodes.Node(interpolated);
    // Counting stops at the first missing node. With three interpolated nodes and node 1 missing,
    // only one entry axis results.
    if (node == nullptr) break;
    sendRecords[interpolated] = node->can->sendRecord;
  }
  path.entryAxisCount = interpolated;
  for (std::uint32_t i = 0; i < interpolated; ++i) {
    // Never null here, because the loop above stopped before the first missing node.
    const canopen::NodeObject& node = *nodes.Node(i)->can;
    motion::EntryAxis& axis = path.entryAxes[i];
    axis.coordinate = i;
    axis.scalingEnabled = node.scalingOn != 0;
    axis.scalingFactor = node.scalingDivisor;
    axis.slot = static_cast<std::uint32_t>(motion::EntrySlotOfAxis(
        std::span<const std::uint32_t>(sendRecords.data(), interpolated), i));
  }
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    if (const NodeObject* node = nodes.Node(i)) {
      // Every node gets an averaging window, including the handling nodes after the interpolated
      // ones.
      runtime.nodes[i].measure.window_s = UsableOrZero(node->settings.averagingTimeSeconds);
    }
  }
  runtime.holdWord = 0;
  runtime.halting = 0;
  runtime.halted = 0;
}

void MeasureDistance(VelocityMeasure& measure, double change) noexcept {
  // The distance adds up regardless of direction, so the velocity taken is a speed. This function
  // never advances the clock.
  measure.distance += std::fabs(change);
  if (measure.clock_s >= measure.window_s) {
    // With a window of 0.1 s, a clock of 0.1 s and a distance of 0.5, the velocity is 5.0. A
    // window of 0 takes a velocity at every call.
    measure.velocity =
        measure.clock_s < motion::kNegligibleMagnitude ? 0.0 : measure.distance / measure.clock_s;
    measure.distance = 0.0;
    measure.clock_s = 0.0;
  }
}

void FreeRetiredSegments(KernelData& data, motion::PathEventCloser& events) noexcept {
  motion::FreeSegments(data.motionRuntime.path.retired, events);
}

void SweepRetiredSegments(KernelData& data, motion::PathEventCloser& events) noexcept {
  // Does nothing before the CNC initialisation or if the lock cannot be taken.
  if (!data.state.IsCncInitialised() || !LockKernelData(data)) return;
  motion::SegmentList taken;
  // The splice empties the retired list, so the cycle sees it empty as soon as the lock is
  // released.
  motion::SpliceSegments(taken, data.motionRuntime.path.retired);
  UnlockKernelData(data);
  motion::FreeSegments(taken, events);
}

}  // namespace vantor::kernel
