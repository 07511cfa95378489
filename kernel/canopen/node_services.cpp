/*
 * Runs single SDO, raw-frame and masked SDO requests on node slots through RunOnNodes, then reads
 * back each node's request result under the host lock. Every service follows the same order: arm
 * the slots and wait for them, take the lock again, copy the request result into the last result,
 * and fold any failure into kKernelOperationFailed. The remaining functions save and restore SDO
 * identifiers, point a slot at an axis, and collect or check node and axis results. A node counts
 * only when its table entry is non-null and its bit is set in the mask.
 */
#include "kernel/canopen/node_services.h"

#include <algorithm>

#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/node_steps.h"

namespace vantor::canopen {

using common::StatusCode;
using kernel::StatusFlag;

namespace {

// Bit k of the mask stands for table index k. For example, mask 0b101 selects nodes 0 and 2.
constexpr bool InMask(NodeMask mask, std::uint32_t k) noexcept {
  return (mask & (NodeMask{1} << k)) != 0;
}

// Builds a one-bit mask for a single service, for example index 2 gives 0b100. The result is 0
// when the index is past the table or its entry is empty, and callers treat that 0 as "no such
// node".
NodeMask SingleNode(const NodeTable& nodes, std::uint32_t nodeIndex) noexcept {
  return nodeIndex < nodes.Count() && nodes.nodes[nodeIndex] != nullptr ? NodeMask{1} << nodeIndex
                                                                        : NodeMask{0};
}

// Overwrites the slot's request record from offset 0 with the eight record bytes.
void CopyRecord(const SdoRecord& from, RequestRecord& to) noexcept { to.CopyIn(0, from.Bytes()); }

// Any code other than kKernelSuccess counts as a failure, and not only kKernelOperationFailed.
bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

}  // namespace

// Packs the four SDO fields into one record. The value defaults to 0, which is what uploads send.
SdoRecord MakeSdoRecord(std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                        std::uint32_t value) noexcept {
  SdoRecord record;
  record.Set(sdo_request::kValue, value);
  record.Set(sdo_request::kSize, size);
  record.Set(sdo_request::kSubindex, subindex);
  record.Set(sdo_request::kIndex, index);
  return record;
}

namespace detail {

StatusCode AwaitArmed(ServiceContext& context, const ArmedNodes& armed) noexcept {
  // The array is sized for every node, so it cannot overflow because at most kMaxNodes slots are
  // armed.
  std::array<CompletionSignal*, kMaxNodes> signals{};
  std::size_t signalCount = 0;
  for (std::uint32_t i = 0; i < armed.count; ++i) {
    // A slot without a completion event is not waited on. Its result is still read after the wait.
    if (armed.nodes[i]->request.completionEvent != nullptr) {
      signals[signalCount++] = armed.nodes[i]->request.completionEvent;
    }
  }
  // The wait happens without the host lock, so the cycle can take the lock while it steps the
  // slots.
  if (signalCount > 0) context.host.WaitForAll(std::span(signals.data(), signalCount));

  HostLock lock(context.host);
  // Without the lock nothing is touched, not even the armed slots.
  if (!lock.held()) return kernel::kCycleNotRunning;
  // The cycle is still running, so the armed slots have been finished and their results are ready
  // to read.
  if (context.host.IsCycleRunning()) return common::kKernelSuccess;
  // The cycle is gone: nothing will step these slots again, so none may
  // stay armed for the next handler to trip over.
  for (std::uint32_t i = 0; i < armed.count; ++i) {
    NodeRequest& request = armed.nodes[i]->request;
    // Only slots still carrying a step function are cleared. Slots the cycle already finished are
    // left alone.
    if (request.stepFunction != nullptr) {
      request.stepFunction = nullptr;
      request.step = 0;
    }
  }
  return kernel::kCycleNotRunning;
}

}  // namespace detail

namespace {

// Runs `step` on the one node `nodeIndex` with `request` as its record and
// keeps the node's result as its last. `done` then reads the node's record
// under the host lock, where the transfer went through.
template <typename Done>
[[nodiscard]] StatusCode SdoTransferOnNode(ServiceContext& context, std::uint32_t nodeIndex,
                                           NodeStepFunction step, const SdoRecord& request,
                                           Done&& done) noexcept {
  // The mask is computed before any locking, so an unknown index fails at once without arming
  // anything.
  const NodeMask mask = SingleNode(context.nodes, nodeIndex);
  if (mask == 0) return common::kKernelOperationFailed;
  const StatusCode run = RunOnNodes(context, mask, step, [&](NodeObject& node, auto) {
    CopyRecord(request, *node.request.requestRecord);
  });
  if (run != common::kKernelSuccess) return run;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  NodeObject& node = *context.nodes.nodes[nodeIndex];
  // The last result is kept even when the transfer failed, so the node's failure stays visible
  // after the call.
  node.request.lastResult = node.request.requestResult;
  if (Failed(node.request.requestResult)) return common::kKernelOperationFailed;
  // `done` runs only on success and still under the lock, so it reads the answer before any other
  // request can reuse the record.
  done(*node.request.requestRecord);
  return common::kKernelSuccess;
}

}  // namespace

StatusCode SdoUploadFromNode(ServiceContext& context, std::uint32_t nodeIndex, std::uint16_t index,
                             std::uint8_t subindex, std::uint8_t size,
                             std::uint32_t& value) noexcept {
  // The value is written only when the upload succeeds. On failure the caller's variable keeps
  // what it held.
  return SdoTransferOnNode(
      context, nodeIndex, SdoUploadStep, MakeSdoRecord(index, subindex, size),
      [&](const RequestRecord& answer) { value = answer.Get(sdo_request::kValue); });
}

StatusCode SdoDownloadToNode(ServiceContext& context, std::uint32_t nodeIndex, std::uint16_t index,
                             std::uint8_t subindex, std::uint8_t size,
                             std::uint32_t value) noexcept {
  // A download has nothing to read back, so the completion callback is empty.
  return SdoTransferOnNode(context, nodeIndex, SdoDownloadStep,
                           MakeSdoRecord(index, subindex, size, value),
                           [](const RequestRecord&) {});
}

StatusCode SendRawFrame(ServiceContext& context, std::uint32_t nodeIndex, std::uint16_t cobId,
                        std::uint8_t length, std::span<const std::uint8_t> data) noexcept {
  const NodeMask mask = SingleNode(context.nodes, nodeIndex);
  // The length must fit one CAN frame and be covered by `data`. For example, length 9 or a 2-byte
  // span with length 3 fails before arming.
  if (mask == 0 || length > common::kCanDataSize || data.size() < length) {
    return common::kKernelOperationFailed;
  }
  const StatusCode run = RunOnNodes(context, mask, RawFrameStep, [&](NodeObject& node, auto) {
    RequestRecord& record = *node.request.requestRecord;
    record.Set(raw_frame_request::kCobId, cobId);
    record.Set(raw_frame_request::kLength, length);
    auto bytes = record.MutableBytes(raw_frame_request::kData);
    // The whole data field is zeroed first, so a short frame carries no bytes left over from an
    // earlier request.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    // Only `length` bytes are copied. With length 3 and four bytes given, the fourth byte stays 0.
    std::copy_n(data.begin(), length, bytes.begin());
  });
  if (run != common::kKernelSuccess) return run;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  NodeObject& node = *context.nodes.nodes[nodeIndex];
  // Unlike the SDO services, no record is read back. Only the result is kept.
  node.request.lastResult = node.request.requestResult;
  return Failed(node.request.requestResult) ? common::kKernelOperationFailed
                                            : common::kKernelSuccess;
}

StatusCode SdoUploadFromNodes(ServiceContext& context, NodeMask mask,
                              SdoRecords& records) noexcept {
  const StatusCode run = RunOnNodes(context, mask, SdoUploadStep, [&](NodeObject& node, auto k) {
    // The caller's record is copied and its value cleared, so the upload request goes out with
    // value 0 while records[k] keeps its own value for now.
    SdoRecord request = records[k];
    request.Set(sdo_request::kValue, 0);
    CopyRecord(request, *node.request.requestRecord);
  });
  if (run != common::kKernelSuccess) return run;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  StatusCode result = common::kKernelSuccess;
  // Results are read for every masked node that was present when the slots were armed, in table
  // order.
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr || !InMask(mask, k)) continue;
    node->request.lastResult = node->request.requestResult;
    const RequestRecord& answer = *node->request.requestRecord;
    // On success the uploaded value replaces the caller's value in records[k].
    if (!Failed(node->request.requestResult)) {
      records[k].Set(sdo_request::kValue, answer.Get(sdo_request::kValue));
      continue;
    }
    result = common::kKernelOperationFailed;
    // A failed node marked as missing its object gets value 1. Any other failure leaves records[k]
    // with the value the caller put there.
    if (answer.Get(sdo_request::kObjectMissing) == 1) records[k].Set(sdo_request::kValue, 1);
  }
  return result;
}

StatusCode SdoDownloadToNodes(ServiceContext& context, bool copyLastResult, NodeMask mask,
                              const SdoRecords& records) noexcept {
  // Each masked node downloads its own record, records[k], chosen by its table index.
  const StatusCode run = RunOnNodes(context, mask, SdoDownloadStep, [&](NodeObject& node, auto k) {
    CopyRecord(records[k], *node.request.requestRecord);
  });
  if (run != common::kKernelSuccess) return run;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr || !InMask(mask, k)) continue;
    // Without `copyLastResult` the node's last result is left as it was, and failures still count
    // toward the returned code.
    if (copyLastResult) node->request.lastResult = node->request.requestResult;
    if (Failed(node->request.requestResult)) result = common::kKernelOperationFailed;
  }
  return result;
}

// Only present nodes are saved. Entries for empty table slots keep whatever `saved` already held.
bool SaveNodeAddressing(ServiceContext& context, NodeAddressing& saved) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return false;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    if (const NodeObject* node = context.nodes.nodes[k]) {
      saved[k] = SdoAddress{node->sdoRequestCobId, node->sdoResponseCobId};
    }
  }
  return true;
}

void RestoreNodeAddressing(ServiceContext& context, const NodeAddressing& saved) noexcept {
  HostLock lock(context.host);
  // Without the lock nothing is restored, and the caller gets no signal of it.
  if (!lock.held()) return;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    if (NodeObject* node = context.nodes.nodes[k]) {
      node->sdoRequestCobId = saved[k].requestCobId;
      node->sdoResponseCobId = saved[k].responseCobId;
    }
  }
}

// -1 stands for the node itself. For axisCount 2, axes 0 and 1 are accepted and 2 or -2 are
// rejected.
bool HasAxis(const NodeObject& node, std::int32_t axis) noexcept {
  return axis == -1 || (axis >= 0 && static_cast<std::uint32_t>(axis) < node.axisCount);
}

bool SwitchToAxis(NodeObject& node, std::int32_t axis) noexcept {
  if (!HasAxis(node, axis)) return false;
  // For -1 the identifiers are not changed, so the slot keeps whatever axis it was last switched
  // to.
  if (axis >= 0) {
    const NodeAxis& entry = node.axes[static_cast<std::size_t>(axis)];
    node.sdoRequestCobId = entry.sdoRequestCobId;
    node.sdoResponseCobId = entry.sdoResponseCobId;
  }
  return true;
}

// Covers every present node regardless of any mask.
StatusCode CollectNodeResults(ServiceContext& context, bool clearEnables) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr) continue;
    node->request.lastResult = node->request.requestResult;
    if (!Failed(node->request.requestResult)) continue;
    result = common::kKernelOperationFailed;
    // Clearing the run enable in both the current and the latched row keeps a failed node marked
    // as not run-enabled.
    if (clearEnables) node->SetFlagInBothRows(StatusFlag::RunEnabled, false);
  }
  return result;
}

void ClearAxisResults(ServiceContext& context, bool takeLock) noexcept {
  // When no node has any axis there is nothing to clear, and no lock is taken.
  if (context.nodes.largestAxisCount == 0) return;
  // With `takeLock` false the caller must already hold the kernel data lock. If the lock is
  // refused, nothing is cleared.
  if (takeLock && !context.host.LockKernelData()) return;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr) continue;
    for (std::uint32_t a = 0; a < node->axisCount; ++a) {
      node->axes[a].axisResult = common::kKernelSuccess;
    }
  }
  if (takeLock) context.host.UnlockKernelData();
}

StatusCode CollectMaskedResults(ServiceContext& context, bool mark, NodeMask mask,
                                std::int32_t axis) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr || !InMask(mask, k) || !HasAxis(*node, axis)) continue;
    const StatusCode requestResult = node->request.requestResult;
    // Axis -1 writes the node's last result. An axis number writes that axis's entry and leaves
    // the last result alone.
    if (axis < 0) {
      node->request.lastResult = requestResult;
    } else {
      node->axes[static_cast<std::size_t>(axis)].axisResult = requestResult;
    }
    if (!Failed(requestResult)) continue;
    result = common::kKernelOperationFailed;
    if (mark) node->SetFlagInBothRows(StatusFlag::RunEnabled, false);
  }
  return result;
}

StatusCode CollectAxisResults(ServiceContext& context, bool mark, std::int32_t axis) noexcept {
  // A negative axis collects nothing and reports success.
  if (axis < 0) return common::kKernelSuccess;
  return CollectMaskedResults(context, mark, context.nodes.AllNodes(), axis);
}

StatusCode CheckAxisResults(ServiceContext& context, std::int32_t axis) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    // A negative axis skips every node, so the result is kKernelSuccess. The request result is
    // checked, not the stored axis result.
    if (node == nullptr || axis < 0 || !HasAxis(*node, axis)) continue;
    // The first failing node ends the scan.
    if (Failed(node->request.requestResult)) return common::kKernelOperationFailed;
  }
  return common::kKernelSuccess;
}

StatusCode CheckAllAxisResults(ServiceContext& context) noexcept {
  StatusCode result = common::kKernelSuccess;
  // Each axis check takes and releases the host lock on its own.
  for (std::uint32_t axis = 0; axis < context.nodes.largestAxisCount; ++axis) {
    const StatusCode checked = CheckAxisResults(context, static_cast<std::int32_t>(axis));
    // A stopped cycle stops the loop at once. Other failures let the loop go on to check the
    // remaining axes.
    if (checked == kernel::kCycleNotRunning) return checked;
    if (Failed(checked)) result = common::kKernelOperationFailed;
  }
  return result;
}

StatusCode CombineResults(StatusCode first, StatusCode second) noexcept {
  // A stopped cycle outranks failure. For example, (failed, cycle not running) gives
  // kCycleNotRunning, and (success, failed) gives kKernelOperationFailed.
  if (first == kernel::kCycleNotRunning || second == kernel::kCycleNotRunning) {
    return kernel::kCycleNotRunning;
  }
  if (!Failed(first) && !Failed(second)) return common::kKernelSuccess;
  return common::kKernelOperationFailed;
}

RequestRecord* GetRequestRecord(NodeTable& nodes, std::uint32_t nodeIndex,
                                std::int32_t axis) noexcept {
  if (nodeIndex >= nodes.Count() || nodes.nodes[nodeIndex] == nullptr) return nullptr;
  NodeObject& node = *nodes.nodes[nodeIndex];
  // For -1 this returns the record the slot points at, which is the one the steps read.
  if (axis == -1) return node.request.requestRecord;
  if (!HasAxis(node, axis)) return nullptr;
  // An axis's record lives inside its axis entry, so the pointer stays valid as long as the node
  // does.
  return &node.axes[static_cast<std::size_t>(axis)].requestRecord;
}

}  // namespace vantor::canopen
