/*
 * Decides whether a request to start the velocity-proportional output fits the cycle time, the
 * driver's fill level, the configured nodes, the CAN object list and the linked handwheel. The
 * rules run in a fixed order, and the first broken one gives 0. The delay bounds are cycle counts
 * converted to microseconds.
 */
#include "kernel/velocity_output/velocity_output_check.h"

#include <cmath>

#include "kernel/can_objects/can_object_admission.h"
#include "kernel/data/velocity_output.h"

namespace vantor::kernel {

namespace {

constexpr std::uint32_t kModeOne = 1;
constexpr std::uint32_t kModeTwo = 2;
// The object list counts its times in signed 32-bit words.
constexpr std::uint32_t kLongestTime = 0x7FFFFFFF;

// Accepts 1 to 0x7FFFFFFF; 0 and any value with the top bit set are refused.
bool IsTime(std::uint32_t value) noexcept { return value >= 1 && value <= kLongestTime; }

}  // namespace

std::uint32_t LargestVelocityOutputDelay(double cycleTimeSeconds) noexcept {
  return CyclesInMicroseconds(kMaxDelayCycles, cycleTimeSeconds);
}

std::uint32_t SmallestVelocityOutputDelay(std::uint16_t fillLevel,
                                          double cycleTimeSeconds) noexcept {
  return CyclesInMicroseconds(fillLevel, cycleTimeSeconds);
}

std::uint32_t CheckVelPropOutputParams(const VelocityOutputStart& start,
                                       const VelocityOutputContext& context) noexcept {
  // A zero, negative, infinite or NaN cycle time is refused before the delay bounds are computed
  // from it.
  if (!std::isfinite(context.cycleTimeSeconds) || context.cycleTimeSeconds <= 0.0) return 0;
  if (context.nodes == nullptr || context.canObjects == nullptr) return 0;
  if (start.mode != kModeOne && start.mode != kModeTwo) return 0;
  if (start.delayMicroseconds > LargestVelocityOutputDelay(context.cycleTimeSeconds)) return 0;
  if (start.delayMicroseconds <
      SmallestVelocityOutputDelay(context.fillLevel, context.cycleTimeSeconds)) {
    return 0;
  }
  if (start.guarding != 0 || start.direction == 0) return 0;
  if (!IsTime(start.period) || !IsTime(start.answerTimeout)) return 0;
  if (start.dataLength < kMinVelocityOutputLength || start.dataLength > kMaxVelocityOutputLength) {
    return 0;
  }
  if (canopen::IsUserCobIdFree(start.guarding, start.nodeId, start.cobId, *context.nodes,
                               *context.canObjects) == 0) {
    return 0;
  }
  // An empty optional never equals a node id, so without a linked handwheel this test passes.
  if (context.linkedHandwheelNode == start.nodeId) return 0;
  return 1;
}

}  // namespace vantor::kernel
