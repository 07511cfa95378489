/*
 * Reads each drive's guard time (0x100C) and life-time factor (0x100D) through cyclic slot steps,
 * then brings the CAN object list's guarding entries in line with them. ReadGuardingParameters
 * runs GuardingParameterStep on all nodes, then on each axis index through
 * ReadGuardingParametersOnAxes. The axis runs reuse each node's request record, so the node values
 * are saved before them and put back after. Under the object list lock, UpdateGuardingEntry then
 * adds, retimes or removes the heartbeat-identifier entry of every node and axis and sets its
 * guarded flag. PauseNodeGuarding and PauseAxisGuarding set entries inactive before a reset, and
 * StartGuarding makes them active again after it.
 */
#include "kernel/drives/guarding_setup.h"

#include <array>

#include "kernel/can_objects/axis_guarding.h"
#include "kernel/canopen/cob_id.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/slot_sdo.h"
#include "kernel/canopen/slot_sequence.h"
#include "kernel/drives/axis_services.h"

namespace vantor::canopen {

using common::StatusCode;
using kernel::StatusFlag;

namespace {

namespace gr = guarding_request;

// The upload sizes below follow these objects: two bytes for the guard time, one byte for the
// factor.
constexpr std::uint16_t kGuardTimeIndex = 0x100C;
constexpr std::uint16_t kLifeTimeFactorIndex = 0x100D;
// Guard times arrive in milliseconds, while entry times are in microseconds; for example, 100 ms
// becomes 100000.
constexpr std::int32_t kMicrosecondsPerMillisecond = 1000;

// Any code other than kernel success counts as a failure, including kCycleNotRunning.
bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

// Null is allowed because axis entries are updated without a node, which leaves the node's flags
// untouched.
void ClearStartedAndHomed(NodeObject* node) noexcept {
  if (node == nullptr) return;
  node->SetFlagInBothRows(StatusFlag::Started, false);
  node->SetFlagInBothRows(StatusFlag::Homed, false);
}

// This is the prepare callback for a run. It zeroes both fields so that a record never carries
// values from an earlier node or axis run. The second argument only matches the callback's shape.
void ClearGuardingValues(NodeObject& node, std::uint32_t) noexcept {
  node.request.requestRecord->Set(gr::kGuardTime, std::uint16_t{0});
  node.request.requestRecord->Set(gr::kLifeTimeFactor, std::uint8_t{0});
}

}  // namespace

// Sequence item 0 uploads the guard time and item 1 uploads the factor. A pending upload returns,
// and the same item is checked again on the next call.
void GuardingParameterStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  RequestRecord& record = *node->request.requestRecord;
  // Runs at most twice per call: once for the guard time and once for the factor.
  for (;;) {
    const std::size_t item = SequenceItemOf(node->request.step);
    const bool guardTime = item == 0;
    std::array<std::uint8_t, 2> value{};
    if (StepSequenceUpload(cycle, *node, item, guardTime ? kGuardTimeIndex : kLifeTimeFactorIndex,
                           0, guardTime ? 2 : 1, value) == CheckState::Pending) {
      return;
    }
    // A failed upload ends the request with its own result, so a missing factor leaves the
    // prepared 0 in the record.
    if (Failed(node->request.requestResult)) {
      FinishNodeRequest(*node);
      return;
    }
    if (guardTime) {
      record.Set(gr::kGuardTime, static_cast<std::uint16_t>(ValueOf(value)));
      // Continues instead of returning, so the factor upload is framed in this same call.
      node->request.step = SequenceFrameStep(1);
      continue;
    }
    record.Set(gr::kLifeTimeFactor, value[0]);
    // For example, guard time 100 with factor 0 stores both values but finishes with
    // kKernelNodeParameterInvalid.
    const bool valid = record.Get(gr::kGuardTime) != 0 && value[0] != 0;
    FinishNodeRequestWith(*node,
                          valid ? common::kKernelSuccess : common::kKernelNodeParameterInvalid);
    return;
  }
}

void UpdateGuardingEntry(CanObjectList& list, std::uint8_t nodeId, std::uint16_t guardTimeMs,
                         std::uint8_t lifeTimeFactor, std::uint32_t& guarded,
                         NodeObject* node) noexcept {
  const std::uint16_t cobId = MakeHeartbeatCobId(nodeId);
  CanObjectEntry* entry = FindCanObject(cobId, list);
  // A non-guarding entry under the same identifier is treated as absent and is neither changed nor
  // removed.
  if (entry != nullptr && !entry->IsGuarding()) entry = nullptr;
  // Both answer timeout and period get the same value; for example, 250 ms gives 250000 for each.
  const std::int32_t period = static_cast<std::int32_t>(guardTimeMs) * kMicrosecondsPerMillisecond;
  // Either value zero turns guarding off: the entry is removed, the flags are cleared and guarded
  // becomes 0.
  if (guardTimeMs == 0 || lifeTimeFactor == 0) {
    if (entry != nullptr) RemoveCanObject(KeepEntry::No, cobId, list);
    ClearStartedAndHomed(node);
    guarded = 0;
    return;
  }
  // An existing entry only has its times rewritten; its flags, activity and the guarded value stay
  // as they are.
  if (entry != nullptr) {
    if (entry->answerTimeout != period || entry->period != period) {
      entry->answerTimeout = period;
      entry->period = period;
    }
    return;
  }
  CanObjectParameters parameters;
  parameters.direction = 0;
  parameters.guarding = 1;
  parameters.nodeId = nodeId;
  parameters.cobId = cobId;
  parameters.length = 1;
  parameters.answerTimeout = period;
  parameters.period = period;
  entry = AppendCanObject(list, parameters);
  // A new entry clears Started and Homed, so the node counts as not started until StartGuarding
  // sets Started again.
  ClearStartedAndHomed(node);
  // A full list leaves the drive unguarded rather than guarded by nothing.
  guarded = entry != nullptr ? 1 : 0;
}

StatusCode ReadGuardingParameters(ServiceContext& context) noexcept {
  const StatusCode run =
      RunOnNodes(context, context.nodes.AllNodes(), GuardingParameterStep, ClearGuardingValues);
  // A failed run returns before any collection or entry update.
  if (run != common::kKernelSuccess) return run;
  // Node failures other than a stopped cycle do not stop the axis reads; they only turn the final
  // result into kKernelOperationFailed.
  const StatusCode nodes = CollectNodeResults(context, false);
  if (nodes == kernel::kCycleNotRunning) return nodes;
  // The axis reads go through the same records.
  std::array<RequestRecord, kMaxNodes> saved{};
  {
    // Copies the records under the host lock; slots without a node keep a default record.
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      if (context.nodes.nodes[k] != nullptr)
        saved[k] = *context.nodes.nodes[k]->request.requestRecord;
    }
  }
  // Each axis run overwrites node->request.requestRecord, which is why the copies above are
  // needed.
  const StatusCode axes = ReadGuardingParametersOnAxes(context);
  if (axes == kernel::kCycleNotRunning) return axes;

  const CanObjectsLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  CanObjectList& list = context.host.CanObjects();
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr) continue;
    *node->request.requestRecord = saved[k];
    UpdateGuardingEntry(list, node->nodeId, saved[k].Get(gr::kGuardTime),
                        saved[k].Get(gr::kLifeTimeFactor), node->guarded, node);
  }
  // The axis index is bounded by kMaxNodeAxes as well as by largestAxisCount.
  for (std::uint32_t a = 0; a < context.nodes.largestAxisCount && a < kMaxNodeAxes; ++a) {
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr || !HasAxis(*node, static_cast<std::int32_t>(a))) continue;
      NodeAxis& axis = node->axes[a];
      // Passes no node, so axis entries never touch the node's Started or Homed flags.
      UpdateGuardingEntry(list, static_cast<std::uint8_t>(axis.nodeId),
                          axis.requestRecord.Get(gr::kGuardTime),
                          axis.requestRecord.Get(gr::kLifeTimeFactor), axis.guarded, nullptr);
    }
  }
  // Partial failures of nodes or axes still update every entry but report kKernelOperationFailed.
  return Failed(nodes) || Failed(axes) ? common::kKernelOperationFailed : common::kKernelSuccess;
}

StatusCode ReadGuardingParametersOnAxes(ServiceContext& context) noexcept {
  if (context.nodes.largestAxisCount == 0) return common::kKernelSuccess;
  // The keeper lives through every axis run and every return below.
  AddressingKeeper keeper(context);
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t a = 0; a < context.nodes.largestAxisCount; ++a) {
    const auto axis = static_cast<std::int32_t>(a);
    const StatusCode run = RunOnNodes(
        context, context.nodes.AllNodes(), GuardingParameterStep,
        [axis](NodeObject& node, std::uint32_t k) {
          // Points the node's slot at this axis before zeroing, so the step reads the axis's
          // objects into a clean record.
          SwitchToAxis(node, axis);
          ClearGuardingValues(node, k);
        },
        1, [axis](const NodeObject& node) { return HasAxis(node, axis); });
    if (run != common::kKernelSuccess) return run;
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
        NodeObject* node = context.nodes.nodes[k];
        if (node == nullptr || !HasAxis(*node, axis)) continue;
        // Copies each node's record into the axis record right after the run, before the next axis
        // run overwrites it.
        node->axes[a].requestRecord = *node->request.requestRecord;
      }
    }
    const StatusCode collected = CollectAxisResults(context, false, axis);
    if (collected == kernel::kCycleNotRunning) return collected;
    // A failed axis does not stop later axis indices; it only marks the overall result as failed.
    if (Failed(collected)) result = common::kKernelOperationFailed;
  }
  return result;
}

void PauseNodeGuarding(ServiceContext& context, NodeMask nodes) noexcept {
  const CanObjectsLock lock(context.host);
  if (!lock.held()) return;
  CanObjectList& list = context.host.CanObjects();
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    // Bit k of the mask selects table index k, not node id k; nodes that are not guarded are
    // skipped.
    if (node == nullptr || node->guarded == 0 || (nodes & (NodeMask{1} << k)) == 0) continue;
    CanObjectEntry* entry = FindCanObject(MakeHeartbeatCobId(node->nodeId), list);
    // Only deactivates the entry; its times stay, so StartGuarding can resume it.
    if (entry != nullptr && entry->IsGuarding()) entry->active = 0;
  }
}

void PauseAxisGuarding(ServiceContext& context, NodeMask nodes) noexcept {
  const CanObjectsLock lock(context.host);
  if (!lock.held()) return;
  CanObjectList& list = context.host.CanObjects();
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    if (node != nullptr && (nodes & (NodeMask{1} << k)) != 0) PauseGuardingOnAxes(*node, list);
  }
}

StatusCode StartGuarding(ServiceContext& context) noexcept {
  const CanObjectsLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  CanObjectList& list = context.host.CanObjects();
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr || node->guarded == 0) continue;
    CanObjectEntry* entry = FindCanObject(MakeHeartbeatCobId(node->nodeId), list);
    if (entry == nullptr || !entry->IsGuarding()) continue;
    entry->active = 1;
    entry->failures = 0;
    entry->result = common::kKernelSuccess;
    // Started is set only if it is missing from either row, and then the toggle bit is written
    // into the first data byte. An already started node keeps its current toggle state.
    if (!(node->latched.Has(StatusFlag::Started) && node->current.Has(StatusFlag::Started))) {
      node->SetFlagInBothRows(StatusFlag::Started, true);
      entry->data[0] = kGuardingToggleBit;
    }
  }
  // Axes are handled after the nodes, under the same object list lock.
  return StartGuardingOnAxes(context.nodes, list);
}

}  // namespace vantor::canopen
