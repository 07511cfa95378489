/*
 * Remembers the position demand of drives that hold their position over a reset and moves them
 * back afterwards. ReadHoldPositions picks, under the host lock, the nodes that are enabled and
 * homed in both status rows. It reads their demand in one masked upload and fills HeldPositions.
 * RestoreHeldPositions narrows that mask to nodes still homed, moves them through the host's
 * profile-mode setup, and writes the positions into the nodes and axis records.
 */
#include "kernel/drives/held_positions.h"

#include <algorithm>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"

namespace vantor::canopen {

using common::StatusCode;
using kernel::StatusFlag;

namespace {

// A flag counts only when it is set in both the latched and the current row.
bool InBothRows(const NodeObject& node, StatusFlag flag) noexcept {
  return node.latched.Has(flag) && node.current.Has(flag);
}

constexpr NodeMask Bit(std::uint32_t k) noexcept { return NodeMask{1} << k; }

}  // namespace

StatusCode ReadHoldPositions(ServiceContext& context, HeldPositions& held) noexcept {
  // Cleared first, so any early return leaves `held` empty.
  held = HeldPositions{};
  NodeMask mask = 0;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // With stop-on-input or the handwheel set up, every node qualifies; otherwise only nodes with
    // an active regulator do.
    const bool modeHolds = context.host.StopOnInputOrHandwheelInitialised();
    // Only the first six table entries are checked; with eight nodes, indices 6 and 7 are never
    // held.
    const std::uint32_t count = std::min(context.nodes.Count(), kMaxHeldNodes);
    for (std::uint32_t k = 0; k < count; ++k) {
      const NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr || !(modeHolds || node->regulatorActive != 0)) continue;
      if (InBothRows(*node, StatusFlag::OperationEnabled) && InBothRows(*node, StatusFlag::Homed))
        mask |= Bit(k);
    }
  }
  if (mask == 0) return common::kKernelSuccess;
  SdoRecords records;
  // Every entry gets the same request; only the masked entries are used.
  records.fill(MakeSdoRecord(object::kPositionDemand, 0, 4));
  const StatusCode read = SdoUploadFromNodes(context, mask, records);
  if (read != common::kKernelSuccess) return read;
  // The mask is set only after the read succeeds, so a failed read never leaves a partly filled
  // result.
  held.mask = mask;
  for (std::uint32_t k = 0; k < kMaxNodes; ++k) {
    if ((mask & Bit(k)) != 0) {
      held.positions[k] = static_cast<std::int32_t>(records[k].Get(sdo_request::kValue));
    }
  }
  return common::kKernelSuccess;
}

StatusCode RestoreHeldPositions(ServiceContext& context, const HeldPositions& held) noexcept {
  if (held.mask == 0) return common::kKernelSuccess;
  NodeMask mask = 0;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      const NodeObject* node = context.nodes.nodes[k];
      // Nodes that lost Homed during the reset are dropped from the restore.
      if (node != nullptr && (held.mask & Bit(k)) != 0 && InBothRows(*node, StatusFlag::Homed)) {
        mask |= Bit(k);
      }
    }
  }
  if (mask == 0) return common::kKernelSuccess;
  const StatusCode moved = context.host.SetupAxesProfileMode(true, mask, held.positions);
  if (moved != common::kKernelSuccess) return moved;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node != nullptr && (mask & Bit(k)) != 0) {
      node->position = static_cast<double>(held.positions[k]);
    }
  }
  // Runs after all node positions are set, so the axis records take the restored values.
  context.host.TakeNodePositionsIntoAxisRecords();
  return common::kKernelSuccess;
}

}  // namespace vantor::canopen
