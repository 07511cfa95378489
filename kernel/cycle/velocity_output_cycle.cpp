/*
 * Ties the velocity-proportional output into the motion processing. VelocityOutputEntries serves
 * the interpolation as its observer: it writes the start entries from each axis's set position and
 * pushes each entry's path velocity. The free functions run at fixed points of the cycle: Begin
 * before the tail, FollowMotionTail after it, BeforeInterpolation after the resumption and End
 * last. All of them work on data.velocityOutput and data.velocityOutputBookkeeping, trimming or
 * draining against the normal drive buffer depth.
 */
#include "kernel/cycle/velocity_output_cycle.h"

#include <algorithm>
#include <array>
#include <limits>

#include "kernel/data/kernel_data.h"

namespace vantor::kernel {

namespace {

namespace xb = common::exchange_buffer;

// The ring follows the drives' own buffer at its normal depth, in teach
// mode too: the output's delay was set against it.
std::uint16_t NormalDriveBufferDepth(const KernelData& data) noexcept {
  return data.motion.fill.DriveBufferDepthInForce(false);
}

}  // namespace

std::int32_t VelocityOutputEntries::WriteStartEntries(common::ExchangeBuffer& exchange,
                                                      std::int32_t room) noexcept {
  motion::PathMotion& path = data_.motionRuntime.path;
  // The delay sets how many start entries go out, limited by the room: a delay of 20 with room 12
  // writes 12, and a negative room writes none and returns 0.
  const std::int32_t count =
      std::clamp<std::int32_t>(data_.velocityOutput.delayCycles, 0, std::max(room, 0));
  if (count == 0) return 0;
  std::array<FinalPositionAxis, motion::kMaxInterpolatedAxes> axes{};
  // The axes array holds kMaxInterpolatedAxes entries, so entry axes beyond that count are not
  // written.
  const std::uint32_t axisCount =
      std::min<std::uint32_t>(path.entryAxisCount, motion::kMaxInterpolatedAxes);
  for (std::uint32_t k = 0; k < axisCount; ++k) {
    const motion::EntryAxis& entry = path.entryAxes[k];
    // An axis without a coordinate keeps the value it was sent last.
    const double position = entry.coordinate < path.axisCount
                                ? path.axes[entry.coordinate].setPosition
                                : std::numeric_limits<double>::quiet_NaN();
    axes[k] = FinalPositionAxis{position, entry.scalingEnabled, entry.scalingFactor, entry.slot,
                                entry.lastSent};
  }
  // FillFinalPositions writes count entries from index 0 for the first axisCount axes and leaves
  // each axis's last written value in lastWritten.
  FillFinalPositions(0, static_cast<std::uint32_t>(count), std::span(axes).first(axisCount),
                     data_.velocityOutput, exchange);
  // lastSent then matches what the start entries left, for whatever reads it next.
  for (std::uint32_t k = 0; k < axisCount; ++k) path.entryAxes[k].lastSent = axes[k].lastWritten;
  return count;
}

void VelocityOutputEntries::EntryWritten(double pathVelocity) noexcept {
  PushPathVelocity(pathVelocity, data_.velocityOutput);
}

void VelocityOutputEntries::WindDown() noexcept {
  // Drains the same way as the tail's kAwaitingDrives case, against the normal depth.
  DrainDriveBuffer(NormalDriveBufferDepth(data_), data_.velocityOutputBookkeeping,
                   data_.velocityOutput);
}

void BeginVelocityOutputCycle(KernelData& data, std::int16_t reportedQueued,
                              const common::ExchangeBuffer& exchange) noexcept {
  CountStalledSetpoints(reportedQueued, exchange.Get(xb::kRingControl),
                        data.velocityOutputBookkeeping, data.velocityOutput);
}

void FollowMotionTail(KernelData& data, motion::TailAction action,
                      std::int16_t reportedQueued) noexcept {
  using motion::TailAction;
  // Held or still-queued entries trim the ring to the driver's queued count, awaited drives drain
  // it, and settling or an ended motion resets it. The interpolation case is left to
  // BeforeInterpolation.
  switch (action) {
    case TailAction::kHeldUntilStarted:
    case TailAction::kEntriesStillQueued:
      TrimToQueuedSetpoints(reportedQueued, NormalDriveBufferDepth(data), data.velocityOutput);
      break;
    case TailAction::kAwaitingDrives:
      DrainDriveBuffer(NormalDriveBufferDepth(data), data.velocityOutputBookkeeping,
                       data.velocityOutput);
      break;
    case TailAction::kSettling:
    case TailAction::kMotionEnded:
      ResetVelocityOutputIndexes(data.velocityOutput);
      break;
    case TailAction::kNothing:
    case TailAction::kInterpolate:
      break;
  }
}

void BeforeInterpolation(KernelData& data, std::int16_t reportedQueued,
                         const common::ExchangeBuffer& exchange) noexcept {
  // A ring being started restarts the output, a running one trims to the queued count, and a ring
  // not in use is left alone.
  const std::uint8_t ring = exchange.Get(xb::kRingControl);
  if (ring == xb::kRingStart) {
    RestartWithRing(data.velocityOutputBookkeeping, data.velocityOutput);
  } else if (ring != xb::kRingNotInUse) {
    TrimToQueuedSetpoints(reportedQueued, NormalDriveBufferDepth(data), data.velocityOutput);
  }
}

void EndVelocityOutputCycle(KernelData& data, bool motionEnded,
                            std::uint32_t entriesWritten) noexcept {
  if (motionEnded) ResetVelocityOutputIndexes(data.velocityOutput);
  // Runs whether or not the motion ended, so the bookkeeping always takes in this cycle's entries.
  FinishVelocityOutputCycle(data.state.motionActive != 0, entriesWritten,
                            data.velocityOutputBookkeeping);
}

void StopVelocityOutputAtDriveStop(KernelData& data) noexcept {
  ResetVelocityOutputIndexes(data.velocityOutput);
  // The bookkeeping returns to its defaults, so the next start counts from nothing.
  data.velocityOutputBookkeeping = VelocityOutputBookkeeping{};
}

}  // namespace vantor::kernel
