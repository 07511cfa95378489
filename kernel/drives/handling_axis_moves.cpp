/*
 * Sends fixed sequences of single SDO transfers to one node to set up handling axis moves.
 * WriteInTurn sends a list of downloads in order and stops at the first result that is not
 * success. The public functions combine it with halt, mode and profile writes to hold a drive at
 * its demanded position, park it halted in velocity mode, or start a position or velocity move.
 */
#include "kernel/drives/handling_axis_moves.h"

#include <initializer_list>

#include "kernel/canopen/canopen_constants.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

// One download to sub-index 0: an object index, its size in bytes, and a value widened to 32 bits.
struct Write {
  std::uint16_t index;
  std::uint8_t size;
  std::uint32_t value;
};

// The writes in order; the first one that fails ends the sequence.
[[nodiscard]] StatusCode WriteInTurn(ServiceContext& context, std::uint32_t nodeIndex,
                                     std::initializer_list<Write> writes) noexcept {
  // Writes after a failing one are never sent; for example, if the halt fails, the mode is never
  // written.
  for (const Write& write : writes) {
    const StatusCode result =
        SdoDownloadToNode(context, nodeIndex, write.index, 0, write.size, write.value);
    if (result != common::kKernelSuccess) return result;
  }
  return common::kKernelSuccess;
}

// Keeps the two's complement bit pattern; for example, -1 goes out as 0xFFFFFFFF.
std::uint32_t AsWire(std::int32_t value) noexcept { return static_cast<std::uint32_t>(value); }

}  // namespace

StatusCode HoldAtPositionDemand(ServiceContext& context, std::uint32_t nodeIndex,
                                std::uint32_t& demand) noexcept {
  // Halt and mode come first, so the demand read afterwards is the one under profile-position
  // mode.
  const StatusCode halted =
      WriteInTurn(context, nodeIndex,
                  {{object::kControlword, 2, ds402::kHalt},
                   {object::kModesOfOperation, 1, ds402::kProfilePositionMode}});
  if (halted != common::kKernelSuccess) return halted;
  const StatusCode read =
      SdoUploadFromNode(context, nodeIndex, object::kPositionDemand, 0, 4, demand);
  if (read != common::kKernelSuccess) return read;
  // Writing the read demand back as the target makes the drive hold where it demanded to be at the
  // moment of the read.
  return SdoDownloadToNode(context, nodeIndex, object::kTargetPosition, 0, 4, demand);
}

StatusCode SetVelocityModeHalted(ServiceContext& context, std::uint32_t nodeIndex) noexcept {
  // The target velocity is set to 0 before the mode switch, so the drive enters velocity mode with
  // nothing to run.
  return WriteInTurn(context, nodeIndex,
                     {{object::kControlword, 2, ds402::kHalt},
                      {object::kTargetVelocity, 4, 0},
                      {object::kModesOfOperation, 1, ds402::kProfileVelocityMode}});
}

StatusCode StartProfilePositionMove(ServiceContext& context, std::uint32_t nodeIndex,
                                    std::uint32_t acceleration, std::uint32_t velocity,
                                    std::int32_t target) noexcept {
  // All profile parameters and the target are in place before any controlword is sent.
  const StatusCode parameters = WriteInTurn(context, nodeIndex,
                                            {{object::kProfileAcceleration, 4, acceleration},
                                             {object::kProfileVelocity, 4, velocity},
                                             {object::kEndVelocity, 4, 0},
                                             {object::kTargetPosition, 4, AsWire(target)}});
  if (parameters != common::kKernelSuccess) return parameters;
  // A drive already in operation may refuse the plain enable; the start of
  // the move tells whether it runs.
  const StatusCode enabled =
      SdoDownloadToNode(context, nodeIndex, object::kControlword, 0, 2, ds402::kEnableOperation);
  // The enable's failure is ignored unless the cycle stopped; the start command's result decides.
  if (enabled == kernel::kCycleNotRunning) return enabled;
  return SdoDownloadToNode(context, nodeIndex, object::kControlword, 0, 2,
                           ds402::kStartAbsoluteMoveNow);
}

StatusCode StartProfileVelocityMove(ServiceContext& context, std::uint32_t nodeIndex,
                                    std::uint32_t acceleration, std::int32_t velocity) noexcept {
  // A signed velocity such as -500 goes out as 0xFFFFFE0C.
  return WriteInTurn(context, nodeIndex,
                     {{object::kProfileAcceleration, 4, acceleration},
                      {object::kTargetVelocity, 4, AsWire(velocity)},
                      {object::kControlword, 2, ds402::kEnableOperation}});
}

}  // namespace vantor::canopen
