/*
 * Reaches the further axes of nodes by pointing each node, under the host lock, at one axis (or at
 * -1, its own drive) before every node-level SDO transfer. Each transfer's result is stored in
 * that axis's axisResult. An AddressingKeeper spans each multi-axis loop. A read that fails only
 * because the object is missing is told apart from a real failure. Whenever the lock cannot be
 * had, the functions return kCycleNotRunning.
 */
#include "kernel/drives/axis_services.h"

#include "kernel/canopen/kernel_status.h"
#include "kernel/drives/drive_state_steps.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

// Points one node at the axis (or leaves it on itself for -1). False: the
// kernel data lock was not to be had.
[[nodiscard]] bool SwitchNode(ServiceContext& context, NodeObject& node,
                              std::int32_t axis) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return false;
  SwitchToAxis(node, axis);
  return true;
}

// The result of one read or write goes to the axis it addressed. False: the
// kernel data lock was not to be had.
[[nodiscard]] bool StoreAxisResult(ServiceContext& context, NodeObject& node, std::int32_t axis,
                                   StatusCode result) noexcept {
  // The node's own drive (-1) has no axis entry, so nothing is stored and the call counts as a
  // success.
  if (axis < 0) return true;
  HostLock lock(context.host);
  if (!lock.held()) return false;
  node.axes[static_cast<std::size_t>(axis)].axisResult = result;
  return true;
}

struct Presence {
  StatusCode result = common::kKernelSuccess;  // of the read, a missing object being no failure
  // Defaults to true; it is cleared only when a failed read is flagged as a missing object.
  bool exists = true;
  StatusCode requestResult = common::kKernelSuccess;
};

// Reads the object on the drive the node points at now.
Presence ReadPresence(ServiceContext& context, std::uint32_t nodeIndex, NodeObject& node,
                      std::uint16_t index, std::uint8_t subindex, std::uint8_t size) noexcept {
  std::uint32_t value = 0;
  Presence presence;
  presence.result = SdoUploadFromNode(context, nodeIndex, index, subindex, size, value);
  HostLock lock(context.host);
  if (!lock.held()) {
    presence.result = kernel::kCycleNotRunning;
    return presence;
  }
  presence.requestResult = node.request.requestResult;
  // A read that failed only because the object is missing becomes a success with exists false; any
  // other failure stays.
  if (presence.result == common::kKernelOperationFailed &&
      node.request.requestRecord->Get(sdo_request::kObjectMissing) == 1) {
    presence.result = common::kKernelSuccess;
    presence.exists = false;
  }
  return presence;
}

}  // namespace

std::optional<NodeMask> SwitchNodesToAxis(ServiceContext& context, NodeMask mask,
                                          std::int32_t axis) noexcept {
  HostLock lock(context.host);
  // nullopt means only that the lock was missing; otherwise the result is the set of nodes whose
  // switch succeeded.
  if (!lock.held()) return std::nullopt;
  NodeMask switched = 0;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    // Nodes outside the mask and empty table slots are skipped.
    if (node == nullptr || (mask & (NodeMask{1} << k)) == 0) continue;
    if (SwitchToAxis(*node, axis)) switched |= NodeMask{1} << k;
  }
  return switched;
}

StatusCode EnableDrivesOnAxes(ServiceContext& context) noexcept {
  return RunStepOnAxes(context, context.nodes.AllNodes(), DriveEnableStep, false,
                       [](NodeObject&, std::uint32_t, std::int32_t) {});
}

StatusCode DisableDrivesOnAxes(ServiceContext& context) noexcept {
  return RunStepOnAxes(context, context.nodes.AllNodes(), DriveDisableStep, false,
                       [](NodeObject&, std::uint32_t, std::int32_t) {});
}

StatusCode SdoDownloadToAxes(ServiceContext& context, bool includeNode, bool mark, NodeMask mask,
                             const SdoRecords& records) noexcept {
  AddressingKeeper keeper(context);
  // -1 adds the node's own drives as the first level.
  const std::int32_t firstAxis = includeNode ? -1 : 0;
  for (std::int32_t axis = firstAxis;
       axis < static_cast<std::int32_t>(context.nodes.largestAxisCount); ++axis) {
    const std::optional<NodeMask> switched = SwitchNodesToAxis(context, mask, axis);
    if (!switched) return kernel::kCycleNotRunning;
    const NodeMask pass = *switched;
    // A level where no node switched is skipped without sending anything.
    if (pass == 0) continue;
    const StatusCode download = SdoDownloadToNodes(context, false, pass, records);
    if (download == kernel::kCycleNotRunning) return download;
    const StatusCode collected = CollectMaskedResults(context, mark, pass, axis);
    if (collected == kernel::kCycleNotRunning) return collected;
    // The first level whose collected results fail ends the call, and no later axis level is
    // written.
    if (Failed(collected)) {
      return common::kKernelOperationFailed;
    }
  }
  return common::kKernelSuccess;
}

StatusCode SdoUploadFromNodeAxes(ServiceContext& context, std::uint32_t nodeIndex,
                                 std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                                 bool& supported) noexcept {
  NodeObject* node = context.nodes.ByIndex(nodeIndex);
  if (node == nullptr) return common::kKernelOperationFailed;
  AddressingKeeper keeper(context);
  supported = true;
  // The node's own drive is read first, then each axis in order.
  for (std::int32_t axis = -1; axis < static_cast<std::int32_t>(node->axisCount); ++axis) {
    if (!SwitchNode(context, *node, axis)) return kernel::kCycleNotRunning;
    const Presence presence = ReadPresence(context, nodeIndex, *node, index, subindex, size);
    if (presence.result == kernel::kCycleNotRunning) return presence.result;
    if (!StoreAxisResult(context, *node, axis,
                         presence.exists ? presence.requestResult : common::kKernelSuccess)) {
      return kernel::kCycleNotRunning;
    }
    if (Failed(presence.result)) return common::kKernelOperationFailed;
    // The first drive that lacks the object ends the scan. For example, if the node has it and
    // axis 0 does not, axis 1 is never read.
    if (!presence.exists) {
      supported = false;
      return common::kKernelSuccess;
    }
  }
  return common::kKernelSuccess;
}

StatusCode CheckObjectOnNodeAxes(ServiceContext& context, std::uint32_t nodeIndex,
                                 std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                                 bool& exists, bool& allAgree) noexcept {
  NodeObject* node = context.nodes.ByIndex(nodeIndex);
  if (node == nullptr) return common::kKernelOperationFailed;
  AddressingKeeper keeper(context);
  bool nodeHasIt = true;
  bool lastHasIt = true;
  bool agree = true;
  for (std::int32_t axis = -1; axis < static_cast<std::int32_t>(node->axisCount); ++axis) {
    if (!SwitchNode(context, *node, axis)) return kernel::kCycleNotRunning;
    const Presence presence = ReadPresence(context, nodeIndex, *node, index, subindex, size);
    if (presence.result == kernel::kCycleNotRunning) return presence.result;
    // A failure other than a missing object is stored on that axis and ends the scan.
    if (Failed(presence.result)) {
      if (!StoreAxisResult(context, *node, axis, presence.requestResult)) {
        return kernel::kCycleNotRunning;
      }
      return common::kKernelOperationFailed;
    }
    // `exists` reports the last drive read: the last axis, or the node itself when it has no axes.
    lastHasIt = presence.exists;
    if (axis < 0) {
      nodeHasIt = presence.exists;
      continue;
    }
    // Each axis is compared with the node's own drive. For example, if the node has the object and
    // axis 1 lacks it, axis 1 gets kKernelNodeParameterInvalid and allAgree becomes false.
    const bool differs = presence.exists != nodeHasIt;
    if (!StoreAxisResult(context, *node, axis,
                         differs ? common::kKernelNodeParameterInvalid : common::kKernelSuccess)) {
      return kernel::kCycleNotRunning;
    }
    if (differs) agree = false;
  }
  // The outputs are set only on a full scan; on failure the caller's variables keep their values.
  exists = lastHasIt;
  allAgree = agree;
  return common::kKernelSuccess;
}

StatusCode SdoDownloadToNodeAxesEach(ServiceContext& context, bool includeNode, bool sameRecord,
                                     std::uint32_t nodeIndex,
                                     std::span<const SdoRecord> records) noexcept {
  NodeObject* node = context.nodes.ByIndex(nodeIndex);
  if (node == nullptr) return common::kKernelOperationFailed;
  // A node without axes succeeds without writing anything, even with includeNode, so its own drive
  // is not written either.
  if (node->axisCount == 0) return common::kKernelSuccess;
  AddressingKeeper keeper(context);
  StatusCode result = common::kKernelSuccess;
  std::size_t used = 0;
  for (std::int32_t axis = includeNode ? -1 : 0; axis < static_cast<std::int32_t>(node->axisCount);
       ++axis) {
    // With sameRecord, every drive takes records[0]. Otherwise records go in order: the node first
    // (if included), then each axis.
    const std::size_t which = sameRecord ? 0 : used++;
    // Too few records fails at that drive, after the earlier drives have already been written.
    if (which >= records.size()) return common::kKernelOperationFailed;
    const SdoRecord& record = records[which];
    if (!SwitchNode(context, *node, axis)) return kernel::kCycleNotRunning;
    const StatusCode download = SdoDownloadToNode(
        context, nodeIndex, record.Get(sdo_request::kIndex), record.Get(sdo_request::kSubindex),
        record.Get(sdo_request::kSize), record.Get(sdo_request::kValue));
    if (download == kernel::kCycleNotRunning) return download;
    StatusCode requestResult = common::kKernelSuccess;
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      requestResult = node->request.requestResult;
    }
    // The request result is stored whether the download failed or not, and a failure does not stop
    // the remaining axes.
    if (!StoreAxisResult(context, *node, axis, requestResult)) return kernel::kCycleNotRunning;
    if (Failed(download)) result = common::kKernelOperationFailed;
  }
  return result;
}

StatusCode SdoDownloadToNodeAxes(ServiceContext& context, bool includeNode, std::uint32_t nodeIndex,
                                 std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                                 std::uint32_t value) noexcept {
  // One record, shared by every drive the call writes.
  const SdoRecord record = MakeSdoRecord(index, subindex, size, value);
  return SdoDownloadToNodeAxesEach(context, includeNode, true, nodeIndex,
                                   std::span<const SdoRecord>(&record, 1));
}

}  // namespace vantor::canopen
