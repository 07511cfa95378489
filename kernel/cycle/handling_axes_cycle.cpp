/*
 * Covers the nodes from the interpolated count up to the node count, which the cycle does not
 * interpolate. MeasureHandlingAxisVelocities measures their velocities and copies each node's
 * inMotion and targetReached, set earlier in the cycle, into its motion record.
 * SignalHandlingAxesStopped then reads those inMotion flags to release a request waiting for its
 * selected nodes to stand.
 */
#include "kernel/cycle/handling_axes_cycle.h"

#include <algorithm>
#include <cmath>

#include "platform/os/wait.h"

namespace vantor::kernel {

namespace {

constexpr double kNoPositionReport = 2147483647.0;

std::uint32_t NodeCount(const KernelData& data) noexcept {
  return data.nodeConfiguration.BoundedNodeCount();
}

std::uint32_t InterpolatedCount(const KernelData& data) noexcept {
  return std::min(data.nodeConfiguration.interpolatedNodeCount, NodeCount(data));
}

bool IsSignalled(const os::Event& event) noexcept {
  return os::WaitForOne(event, 0).kind == os::WaitKind::Signalled;
}

}  // namespace

bool HandlingAxisWithoutPosition(const KernelData& data, std::uint32_t nodeIndex) noexcept {
  // Interpolated nodes never qualify, and neither do indexes at or past the node count.
  if (nodeIndex < InterpolatedCount(data) || nodeIndex >= NodeCount(data)) return false;
  const NodeObject* node = data.nodeConfiguration.Node(nodeIndex);
  return node != nullptr && node->can->handlingMode == 0 &&
         std::fabs(data.motionRuntime.nodes[nodeIndex].actual) == kNoPositionReport;
}

double MoveEndMaxWaitMs(const KernelData& data) noexcept {
  const double wait = data.motion.moveEndMaxWaitTime;
  // NaN or infinity gives 0, and a negative wait is clamped to 0, so -5 becomes 0.
  return std::isfinite(wait) ? std::max(wait, 0.0) : 0.0;
}

void MeasureHandlingAxisVelocities(KernelData& data) noexcept {
  MotionRuntime& runtime = data.motionRuntime;
  for (std::uint32_t i = InterpolatedCount(data); i < NodeCount(data); ++i) {
    NodeObject* node = data.nodeConfiguration.Node(i);
    if (node == nullptr) continue;
    NodeAxisRuntime& axis = runtime.nodes[i];
    if (HandlingAxisWithoutPosition(data, i)) {
      const double commanded = node->motion.commandedVelocity;
      // Without a position, the speed is the magnitude of the command (a non-finite command counts
      // as 0). The measuring window restarts from zero each cycle.
      axis.measure.velocity = std::isfinite(commanded) ? std::fabs(commanded) : 0.0;
      axis.measure.distance = 0.0;
      axis.measure.clock_s = 0.0;
    } else {
      MeasureDistance(axis.measure, axis.change);
    }
    node->motion.measuredVelocity = axis.measure.velocity;
    node->motion.inMotion = axis.inMotion;
    node->motion.standing = axis.targetReached;
  }
}

void SignalHandlingAxesStopped(KernelData& data) noexcept {
  os::Event& stopped = data.nodeConfiguration.motionDoneEvent;
  HandlingAxesWait& wait = data.motionRuntime.handlingWait;
  if (!stopped.valid()) return;
  // While the event is signalled, the countdown is reloaded, so the next wait starts with the full
  // time.
  if (IsSignalled(stopped)) {
    wait.settle_ms = MoveEndMaxWaitMs(data);
    return;
  }
  // cycleTime is in seconds, so a 0.004 s cycle takes 4 ms off the countdown each cycle.
  wait.settle_ms -= data.motion.path.cycleTime * 1000.0;
  bool selectedMoving = false;
  for (std::uint32_t i = InterpolatedCount(data); i < NodeCount(data); ++i) {
    // `selected` holds bit i for node index i.
    const bool selected = (wait.selected & (canopen::NodeMask{1} << i)) != 0;
    if (selected && data.motionRuntime.nodes[i].inMotion != 0) selectedMoving = true;
  }
  // Once the event is set, later cycles only reload the countdown until a waiter resets the event.
  if (!selectedMoving || wait.settle_ms <= 0.0) static_cast<void>(stopped.Set());
}

}  // namespace vantor::kernel
