/*
 * Removes, for every guarded node and every guarded axis in the node table, the guarding object
 * kept under that node id's heartbeat identifier. Identifiers whose entry is missing or is not
 * marked as guarding are left alone.
 */
#include "kernel/can_objects/node_can_objects.h"

#include <algorithm>

#include "kernel/canopen/cob_id.h"

namespace vantor::canopen {

namespace {

void DropGuardingObject(CanObjectList& list, std::uint32_t nodeId) noexcept {
  const std::uint16_t cobId = MakeHeartbeatCobId(nodeId);
  const CanObjectEntry* entry = FindCanObject(cobId, list);
  // The identifier alone is not enough: the entry must also be marked as guarding before it is
  // removed, so any other entry on that identifier stays.
  if (entry != nullptr && entry->IsGuarding()) {
    static_cast<void>(RemoveCanObject(KeepEntry::No, cobId, list));
  }
}

}  // namespace

void DropNodeCanObjects(CanObjectList& list, const NodeTable& nodes) noexcept {
  // Node numbers run from 1 to Count() inclusive. Empty slots come back as null and are skipped.
  for (std::uint32_t number = 1; number <= nodes.Count(); ++number) {
    const NodeObject* node = nodes.ByNumber(number);
    if (node == nullptr) continue;
    if (node->guarded != 0) DropGuardingObject(list, node->nodeId);
    // The axis count is clamped to kMaxNodeAxes so that a larger stored count cannot index past
    // the axes array.
    const std::uint32_t axisCount =
        std::min<std::uint32_t>(node->axisCount, static_cast<std::uint32_t>(kMaxNodeAxes));
    for (std::uint32_t axis = 0; axis < axisCount; ++axis) {
      if (node->axes[axis].guarded != 0) DropGuardingObject(list, node->axes[axis].nodeId);
    }
  }
}

}  // namespace vantor::canopen
