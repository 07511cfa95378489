/*
 * Runs one SDO download or upload on a chosen axis index across a node mask. Each public function
 * holds an AddressingKeeper for its whole run, switches the masked nodes to the axis, and runs the
 * masked transfer. It then calls Finish, which collects the results and rewrites the caller's mask
 * to the nodes whose request succeeded. SucceededNodes reads those per-node results under the host
 * lock.
 */
#include "kernel/drives/masked_axis_sdo.h"

#include "kernel/canopen/kernel_status.h"
#include "kernel/drives/axis_services.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

// With sameRecord, records[0] is copied into every entry, so one request serves all nodes.
SdoRecords Requests(bool sameRecord, const SdoRecords& records) noexcept {
  if (!sameRecord) return records;
  SdoRecords requests;
  requests.fill(records[0]);
  return requests;
}

// Collects the selected nodes' results and narrows the caller's mask to the
// nodes that went through.
[[nodiscard]] StatusCode Finish(ServiceContext& context, bool mark, std::int32_t axis,
                                NodeMask selected, StatusCode run, NodeMask& mask) noexcept {
  // A stopped cycle empties the mask and skips collection altogether.
  if (run == kernel::kCycleNotRunning) {
    mask = 0;
    return run;
  }
  const StatusCode collected = CollectMaskedResults(context, mark, selected, axis);
  // Read after collection, so it sees the results the collection left behind.
  const std::optional<NodeMask> succeeded = SucceededNodes(context, selected);
  // Failing to get the host lock in either call reports a stopped cycle and empties the mask.
  if (collected == kernel::kCycleNotRunning || !succeeded) {
    mask = 0;
    return kernel::kCycleNotRunning;
  }
  mask = *succeeded;
  // If the run or the collection failed for any node, the result is kKernelOperationFailed even
  // when others succeeded; the mask shows which ones succeeded.
  return collected == common::kKernelSuccess && run == common::kKernelSuccess
             ? common::kKernelSuccess
             : common::kKernelOperationFailed;
}

}  // namespace

// Tests each masked node's requestResult; empty slots and unmasked nodes never appear in the
// result.
std::optional<NodeMask> SucceededNodes(ServiceContext& context, NodeMask mask) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return std::nullopt;
  NodeMask succeeded = 0;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    if (node != nullptr && (mask & (NodeMask{1} << k)) != 0 &&
        node->request.requestResult == common::kKernelSuccess) {
      succeeded |= NodeMask{1} << k;
    }
  }
  return succeeded;
}

StatusCode SdoDownloadToMaskedAxis(ServiceContext& context, bool mark, bool sameRecord,
                                   std::int32_t axis, NodeMask& mask,
                                   const SdoRecords& records) noexcept {
  // An empty mask returns before any axis switch.
  if (mask == 0) return common::kKernelSuccess;
  AddressingKeeper keeper(context);
  const std::optional<NodeMask> switched = SwitchNodesToAxis(context, mask, axis);
  if (!switched) {
    mask = 0;
    return kernel::kCycleNotRunning;
  }
  // Holds only the nodes that were switched to the axis; the rest take no part in the run or the
  // final mask.
  const NodeMask selected = *switched;
  const StatusCode run =
      SdoDownloadToNodes(context, false, selected, Requests(sameRecord, records));
  return Finish(context, mark, axis, selected, run, mask);
}

StatusCode SdoUploadFromMaskedAxis(ServiceContext& context, bool sameRecord, std::int32_t axis,
                                   NodeMask& mask, SdoRecords& records) noexcept {
  if (mask == 0) return common::kKernelSuccess;
  AddressingKeeper keeper(context);
  const std::optional<NodeMask> switched = SwitchNodesToAxis(context, mask, axis);
  if (!switched) {
    mask = 0;
    return kernel::kCycleNotRunning;
  }
  const NodeMask selected = *switched;
  SdoRecords answers = Requests(sameRecord, records);
  const StatusCode run = SdoUploadFromNodes(context, selected, answers);
  // Answers are copied only into the entries of selected nodes, and not at all if the cycle
  // stopped.
  if (run != kernel::kCycleNotRunning) {
    for (std::uint32_t k = 0; k < kMaxNodes; ++k) {
      if ((selected & (NodeMask{1} << k)) != 0) records[k] = answers[k];
    }
  }
  // Uploads never mark, so a failing node keeps its run enable.
  return Finish(context, false, axis, selected, run, mask);
}

}  // namespace vantor::canopen
