/*
 * Reads and writes the gear ratios of a single drive and of a node with slave drives, using the
 * payload layout below. Reads copy the node's ratio, and for a gantry each slave's ratio, into the
 * payload under the kernel data lock. Writes check the payload in ChangeOnDrives' check step,
 * write the drives through canopen, and then take the drive limits into planning. GearedNode
 * refuses an index whose node's having slaves does not match the command, so single and gantry
 * commands never act on each other's axes.
 */
#include "kernel/axes/gear_ratio_commands.h"

#include <array>

#include "kernel/commands/axis_command_support.h"
#include "kernel/commands/node_locked_drive_change.h"
#include "kernel/data/planning_limits.h"
#include "kernel/drives/axis_drive_settings.h"
#include "kernel/drives/drive_parameters.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
using common::StatusCode;
using G = MotionGuard;

// +0 the axis, +4 and +8 its ratio, then a ratio per slave drive.
constexpr std::size_t kRatio = 4;
// Slave k's ratio sits at 12 + 8k. For example, slave 0 is at 12 and slave 1 at 20.
constexpr std::size_t kSlaveRatios = 12;
constexpr std::size_t kRatioSize = 8;

// A gear change needs a running, healthy bus and ready nodes, and no motion, break, quick stop,
// handling move or path mode.
constexpr MotionGuard kGearChangeGuards[] = {
    G::CycleRunning, G::BusInOrder, G::SyncInOrder, G::PeripheryPdoInOrder, G::NoBreak,
    G::NoQuickStop,  G::NodesReady, G::NoMotion,    G::NoHandlingMove,      G::NoPathModeOrStart,
};

AfterCommand Answer(Kernel& kernel, StatusCode result) {
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

void PutWord(const Kernel& kernel, std::size_t offset, std::uint32_t value) {
  static_cast<void>(kernel.Block().Store<std::uint32_t>(cb::PayloadAt(offset), value));
}

enum class Slaves { None, Some };

// The node of axis `index` when it has (or has not) slave drives.
const canopen::NodeObject* GearedNode(const KernelData& data, std::uint32_t index, Slaves slaves) {
  const NodeObject* node = data.nodeConfiguration.Node(index);
  if (node == nullptr) return nullptr;
  // A node has slaves when its axisCount is above zero. For example, axisCount 0 asked with
  // Slaves::Some gives null, and the command answers an invalid axis number.
  const bool hasSlaves = node->can->axisCount > 0;
  return hasSlaves == (slaves == Slaves::Some) ? &*node->can : nullptr;
}

void PutRatio(const Kernel& kernel, std::size_t offset, const canopen::GearRatio& gear) {
  PutWord(kernel, offset, gear.numerator);
  // Each ratio takes two words: the numerator at offset, the denominator at offset + 4.
  PutWord(kernel, offset + 4, gear.denominator);
}

// Codes 54 and 74: the planning limits follow the node's new scaling.
template <typename Check, typename Write>
[[nodiscard]] StatusCode ChangeGear(Kernel& kernel, Check check, Write write) {
  // The last lambda hands TakeDriveLimitsIntoPlanning to ChangeOnDrives as the step that follows a
  // successful write.
  return ChangeOnDrives(kernel, kGearChangeGuards, check, write,
                        [](KernelData& data) { TakeDriveLimitsIntoPlanning(data); });
}

[[nodiscard]] StatusCode GetGearRatio(Kernel& kernel) {
  const std::uint32_t index = PayloadWord(kernel, 0);
  return UnderKernelLock(kernel, ResetGate::Check, {}, [&](KernelData& data) {
    const canopen::NodeObject* node = GearedNode(data, index, Slaves::None);
    if (node == nullptr) return common::kKernelAxisNumberInvalid;
    PutRatio(kernel, kRatio, node->gear);
    return common::kKernelSuccess;
  });
}

StatusCode SetGearRatio(Kernel& kernel) {
  const std::uint32_t index = PayloadWord(kernel, 0);
  const std::uint32_t numerator = PayloadWord(kernel, kRatio);
  // The payload words are read before ChangeOnDrives runs and before any lock is taken.
  const std::uint32_t denominator = PayloadWord(kernel, kRatio + 4);
  return ChangeGear(
      kernel,
      [&](KernelData& data) {
        if (GearedNode(data, index, Slaves::None) == nullptr) {
          return common::kKernelAxisNumberInvalid;
        }
        // A zero in either part is refused in the check step, before any drive is written.
        if (numerator == 0 || denominator == 0) return common::kKernelGearRatioInvalid;
        return common::kKernelSuccess;
      },
      [&](canopen::ServiceContext& context) {
        return canopen::SetGearRatio(context, index, numerator, denominator);
      });
}

[[nodiscard]] StatusCode GetGantryGearRatio(Kernel& kernel) {
  const std::uint32_t index = PayloadWord(kernel, 0);
  // The lock is taken here directly rather than through UnderKernelLock, so that a pending reset
  // answers kKernelGearRatioUnavailable.
  if (!kernel.data.state.IsCncInitialised()) return common::kKernelCncNotInitialized;
  KernelDataLock lock(kernel.data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  // Before the reset the drives' ratios are not known.
  if (kernel.data.state.resetPending != 0) return common::kKernelGearRatioUnavailable;
  const canopen::NodeObject* node = GearedNode(kernel.data, index, Slaves::Some);
  if (node == nullptr) return common::kKernelAxisNumberInvalid;
  PutRatio(kernel, kRatio, node->gear);
  // Both bounds apply. A node whose axisCount exceeds kMaxNodeAxes gets only kMaxNodeAxes slave
  // ratios written.
  for (std::uint32_t k = 0; k < node->axisCount && k < canopen::kMaxNodeAxes; ++k) {
    PutRatio(kernel, kSlaveRatios + kRatioSize * k, node->axes[k].gear);
  }
  return common::kKernelSuccess;
}

[[nodiscard]] StatusCode SetGantryGearRatio(Kernel& kernel) {
  const std::uint32_t index = PayloadWord(kernel, 0);
  // The node's factor first, then one per slave drive.
  std::array<canopen::PositionFactor, 1 + canopen::kMaxNodeAxes> factors{};
  // count is set in the check lambda and read in the write lambda, so the check must run first. A
  // refused check leaves count at the value it last set.
  std::size_t count = 0;
  return ChangeGear(
      kernel,
      [&](KernelData& data) {
        const canopen::NodeObject* node = GearedNode(data, index, Slaves::Some);
        if (node == nullptr) return common::kKernelAxisNumberInvalid;
        // The node's own numerator is taken unsigned, so any nonzero word passes.
        factors[0] = {PayloadWord(kernel, kRatio), PayloadWord(kernel, kRatio + 4)};
        if (factors[0].numerator == 0 || factors[0].divisor == 0) {
          return common::kKernelGearRatioInvalid;
        }
        count = 1;
        for (std::uint32_t k = 0; k < node->axisCount && k < canopen::kMaxNodeAxes; ++k) {
          const std::size_t at = kSlaveRatios + kRatioSize * k;
          // Slave numerators are read as signed, so a word with its top bit set counts as negative
          // and is refused, like zero.
          const auto numerator = static_cast<std::int32_t>(PayloadWord(kernel, at));
          const std::uint32_t divisor = PayloadWord(kernel, at + 4);
          if (numerator <= 0 || divisor == 0) return common::kKernelGearRatioInvalid;
          // count ends at 1 + the number of slaves checked. For example, two slaves give 3
          // factors.
          factors[count++] = {static_cast<std::uint32_t>(numerator), divisor};
        }
        return common::kKernelSuccess;
      },
      [&](canopen::ServiceContext& context) {
        // Only the first count factors are written: the node's factor, then one per slave in
        // order.
        return canopen::WritePositionFactorOnAxes(
            context, index, std::span<const canopen::PositionFactor>(factors.data(), count));
      });
}

}  // namespace

AfterCommand HandleGetAxisGearRatio(Kernel& kernel) { return Answer(kernel, GetGearRatio(kernel)); }
AfterCommand HandleSetAxisGearRatio(Kernel& kernel) { return Answer(kernel, SetGearRatio(kernel)); }
AfterCommand HandleGetSynAxisGearRatio(Kernel& kernel) {
  return Answer(kernel, GetGantryGearRatio(kernel));
}
AfterCommand HandleSetSynAxisGearRatio(Kernel& kernel) {
  return Answer(kernel, SetGantryGearRatio(kernel));
}

}  // namespace vantor::kernel
