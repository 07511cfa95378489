/*
 * Computes the fill-level pairs and serves the two look-ahead commands. ChangeLookAhead picks the
 * configured or the enlarged pair for the normal or the teach-in set and stores it in
 * ChangeOnDrives' check step. It then writes the buffer depth to the drives, using the teach mode
 * read in that same step. GetLookAheadStatus compares the fill level in force with the enlarged
 * one and stores 1 or 0 at payload offset 4.
 */
#include "kernel/axes/look_ahead_commands.h"

#include "kernel/commands/axis_command_support.h"
#include "kernel/commands/node_locked_drive_change.h"
#include "kernel/data/configuration_check.h"
#include "kernel/drives/drive_parameters.h"

namespace vantor::kernel {

FillPair ConfiguredFillPair(const SetPointFill& configured, bool teach) noexcept {
  return {configured.FillLevelInForce(teach), configured.DriveBufferDepthInForce(teach)};
}

FillPair EnlargedFillPair(const SetPointFill& configured, bool teach) noexcept {
  // The enlarged teach-in pair is the configured normal pair, both values taken with teach false.
  if (teach) return ConfiguredFillPair(configured, false);
  // The enlarged normal pair is the fixed pair of maxima, narrowed to 16 bits.
  return {static_cast<std::uint16_t>(kMaxLookAheadEntries),
          static_cast<std::uint16_t>(kMaxDriveBufferDepth)};
}

namespace {

namespace cb = common::communication_block;
using common::StatusCode;
using G = MotionGuard;

// Break is not among these guards, unlike the gear change, but velocity output is.
constexpr MotionGuard kFillChangeGuards[] = {
    G::CycleRunning, G::BusInOrder, G::SyncInOrder,       G::PeripheryPdoInOrder, G::NoQuickStop,
    G::NodesReady,   G::NoMotion,   G::NoPathModeOrStart, G::NoVelocityOutput,
};

AfterCommand Answer(Kernel& kernel, StatusCode result) {
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

// The pair goes into the motion settings, its depth into what the drives
// are written.
void TakeFillPair(KernelData& data, bool teach, const FillPair& pair) {
  // The teach flag picks which field of each pair is written, and the other set is left as it was.
  SetPointFill& fill = data.motion.fill;
  (teach ? fill.teachFillLevel : fill.fillLevel) = pair.fillLevel;
  (teach ? fill.teachDriveBufferDepth : fill.driveBufferDepth) = pair.driveBufferDepth;
  (teach ? data.driveWorkingValues.teachInBufferDepth : data.driveWorkingValues.pathBufferDepth) =
      pair.driveBufferDepth;
}

[[nodiscard]] StatusCode ChangeLookAhead(Kernel& kernel) {
  const bool teach = PayloadWord(kernel, 0) != 0;
  const bool enlarged = PayloadWord(kernel, 4) != 0;
  std::uint32_t teachMode = 0;
  return ChangeOnDrives(
      kernel, kFillChangeGuards,
      [&](KernelData& data) {
        // Both pairs are derived from the saved configuration, not from the settings in force, so
        // repeating a command gives the same pair each time.
        const SetPointFill& configured = data.savedConfiguration.motion.fill;
        TakeFillPair(
            data, teach,
            enlarged ? EnlargedFillPair(configured, teach) : ConfiguredFillPair(configured, teach));
        // teachMode is copied in the check step for the write step to use.
        teachMode = data.state.teachMode;
        return common::kKernelSuccess;
      },
      [&](canopen::ServiceContext& context) {
        // The depth written is chosen by the current teach mode, not by the teach flag of the
        // request.
        return canopen::WriteBufferDepth(context, teachMode);
      },
      [](KernelData&) {});
}

[[nodiscard]] StatusCode GetLookAheadStatus(Kernel& kernel) {
  const bool teach = PayloadWord(kernel, 0) != 0;
  return UnderKernelLock(kernel, ResetGate::Skip, {}, [&](KernelData& data) {
    const SetPointFill& configured = data.savedConfiguration.motion.fill;
    // Only fill levels are compared. For example, if the configured normal level already equals
    // kMaxLookAheadEntries, the status reads enlarged even when the configured pair is in force.
    const bool enlarged = ConfiguredFillPair(data.motion.fill, teach).fillLevel ==
                          EnlargedFillPair(configured, teach).fillLevel;
    static_cast<void>(kernel.Block().Store<std::uint32_t>(cb::PayloadAt(4), enlarged ? 1 : 0));
    return common::kKernelSuccess;
  });
}

}  // namespace

AfterCommand HandleChangeLookAheadBuffer(Kernel& kernel) {
  return Answer(kernel, ChangeLookAhead(kernel));
}
AfterCommand HandleGetLookAheadBufferStatus(Kernel& kernel) {
  return Answer(kernel, GetLookAheadStatus(kernel));
}

}  // namespace vantor::kernel
