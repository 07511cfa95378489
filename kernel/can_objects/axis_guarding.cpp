/*
 * Starts, pauses or reads the guarding objects of a node's guarded axes, each found in the CAN
 * object list by its axis's heartbeat identifier. All three functions walk the axes through
 * AxisCountOf and GuardingOf. They pass over any axis whose guarded flag is 0, and any axis with
 * no guarding entry on that identifier.
 */
#include "kernel/can_objects/axis_guarding.h"

#include <algorithm>

#include "kernel/canopen/cob_id.h"

namespace vantor::canopen {

namespace {

std::uint32_t AxisCountOf(const NodeObject& node) noexcept {
  // The stored count is capped at kMaxNodeAxes so that a larger value never indexes past the axes
  // array.
  return std::min<std::uint32_t>(node.axisCount, static_cast<std::uint32_t>(kMaxNodeAxes));
}

template <typename List>
auto* GuardingOf(const NodeAxis& axis, List& list) noexcept {
  auto* entry = FindCanObject(MakeHeartbeatCobId(axis.nodeId), list);
  // An entry on that identifier that is not a guarding object counts as none.
  return entry != nullptr && entry->IsGuarding() ? entry : nullptr;
}

}  // namespace

common::StatusCode StartGuardingOnAxes(const NodeTable& nodes, CanObjectList& list) noexcept {
  for (std::uint32_t number = 1; number <= nodes.Count(); ++number) {
    const NodeObject* node = nodes.ByNumber(number);
    if (node == nullptr) continue;
    for (std::uint32_t a = 0; a < AxisCountOf(*node); ++a) {
      if (node->axes[a].guarded == 0) continue;
      CanObjectEntry* entry = GuardingOf(node->axes[a], list);
      if (entry == nullptr) continue;
      entry->active = 1;
      entry->failures = 0;
      entry->result = common::kKernelSuccess;
      // The toggle bit is set in the remembered state, so the first answer counts as toggled only
      // with that bit clear.
      entry->data[0] = kGuardingToggleBit;
    }
  }
  return common::kKernelSuccess;
}

void PauseGuardingOnAxes(const NodeObject& node, CanObjectList& list) noexcept {
  for (std::uint32_t a = 0; a < AxisCountOf(node); ++a) {
    if (node.axes[a].guarded == 0) continue;
    CanObjectEntry* entry = GuardingOf(node.axes[a], list);
    if (entry != nullptr) entry->active = 0;
  }
}

common::StatusCode FirstAxisError(const NodeObject& node, const CanObjectList& list) noexcept {
  for (std::uint32_t a = 0; a < AxisCountOf(node); ++a) {
    if (node.axes[a].guarded == 0) continue;
    const CanObjectEntry* entry = GuardingOf(node.axes[a], list);
    if (entry != nullptr && !entry->IsInOrder()) return entry->result;
  }
  return common::kKernelSuccess;
}

}  // namespace vantor::canopen
