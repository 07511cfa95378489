/*
 * Gives the axis commands their view of the communication block payload: coordinate counts bounded
 * by the configuration, 32- and 64-bit payload values, the no-move test, and the result word.
 */
#include "kernel/commands/axis_command_support.h"

#include <algorithm>

#include "kernel/motion/motion_inputs.h"
#include "kernel/motion/wire_values.h"

namespace vantor::kernel {

namespace cb = common::communication_block;

std::uint32_t ConfiguredCoordinateCount(const KernelData& data) {
  // A negative count reads as zero, and one above motion::kMaxCoordinates reads as that maximum,
  // so the result can index the coordinate records.
  return static_cast<std::uint32_t>(
      std::clamp<std::int32_t>(data.coordinateCount, 0, motion::kMaxCoordinates));
}

std::uint32_t PayloadCoordinateCount(const Kernel& kernel) {
  return std::min(kernel.Block().Get(cb::kCurrentCoordinateCount),
                  ConfiguredCoordinateCount(kernel.data));
}

std::uint32_t PayloadWord(const Kernel& kernel, std::size_t offset) {
  // A load that yields no value reads as zero, here and in PayloadWireValue.
  return kernel.Block().Load<std::uint32_t>(cb::PayloadAt(offset)).value_or(0);
}

std::int64_t PayloadWireValue(const Kernel& kernel, std::size_t offset) {
  return kernel.Block().Load<std::int64_t>(cb::PayloadAt(offset)).value_or(0);
}

void PutPayloadWireValue(const Kernel& kernel, std::size_t offset, double value) {
  // The store's own result is discarded.
  static_cast<void>(
      kernel.Block().Store<std::int64_t>(cb::PayloadAt(offset), motion::RealToWireValue(value)));
}

bool IsNoMoveValue(std::int64_t value, bool int32Values) {
  return value == (int32Values ? std::int64_t{common::kNoMoveValue32} : common::kNoMoveWireValue);
}

void AnswerCommand(Kernel& kernel, common::StatusCode result) {
  kernel.Block().Set(cb::kResult, result);
}

}  // namespace vantor::kernel
