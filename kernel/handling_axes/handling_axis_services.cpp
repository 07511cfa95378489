/*
 * Provides the drive services behind handling-axis mode switches and motion-state changes. They
 * mix SDO transfers with short HostLock sections that update the node record, and a lock that
 * cannot be taken ends the service with kCycleNotRunning. Values read from a node are written on
 * to its slave axes unchanged, in drive increments. Controlwords go as a single PDO frame to nodes
 * with axes and by SDO to nodes without.
 */
#include "kernel/handling_axes/handling_axis_services.h"

#include <array>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/cob_id.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/handling_axis_moves.h"
#include "kernel/drives/pdo_layout.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

// One software limit: the node's value, then the same on its axes.
[[nodiscard]] StatusCode SyncSoftwareLimit(ServiceContext& context, std::uint32_t nodeIndex,
                                           std::uint8_t subindex,
                                           double NodeObject::*limit) noexcept {
  std::uint32_t raw = 0;
  StatusCode step =
      SdoUploadFromNode(context, nodeIndex, object::kSoftwarePositionLimit, subindex, 4, raw);
  if (Failed(step)) return step;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    NodeObject& node = *context.nodes.nodes[nodeIndex];
    // Raw bits are read as signed: 0xFFFFFC18 is -1000 increments, which is -10 units at scale
    // 100.
    node.*limit = static_cast<double>(static_cast<std::int32_t>(raw)) / node.PositionScale();
  }
  // The axes receive the raw increments, not the converted units; if the lock failed above, they
  // are not written.
  return SdoDownloadToNodeAxes(context, false, nodeIndex, object::kSoftwarePositionLimit, subindex,
                               4, raw);
}

// Every node and axis result of a node with axes is good.
bool AllResultsGood(const NodeObject& node) noexcept {
  if (Failed(node.request.lastResult)) return false;
  // The loop is bounded by both the axis count and kMaxNodeAxes.
  for (std::uint32_t a = 0; a < node.axisCount && a < kMaxNodeAxes; ++a) {
    if (Failed(node.axes[a].axisResult)) return false;
  }
  return true;
}

}  // namespace

StatusCode HoldHandlingAxisPosition(ServiceContext& context, std::uint32_t nodeIndex) noexcept {
  if (context.nodes.ByIndex(nodeIndex) == nullptr) return common::kKernelOperationFailed;
  std::uint32_t demand = 0;
  const StatusCode held = HoldAtPositionDemand(context, nodeIndex, demand);
  if (Failed(held)) return held;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  NodeObject& node = *context.nodes.nodes[nodeIndex];
  // The demand is taken as a signed 32-bit value before it is divided into kernel units.
  node.position = static_cast<double>(static_cast<std::int32_t>(demand)) / node.PositionScale();
  // This runs after the position is set, so the axis record takes the new value.
  context.host.TakeNodePositionIntoAxisRecord(nodeIndex);
  return held;
}

StatusCode SyncHandlingAxisLimits(ServiceContext& context, std::uint32_t nodeIndex) noexcept {
  if (context.nodes.ByIndex(nodeIndex) == nullptr) return common::kKernelOperationFailed;
  bool supported = true;
  StatusCode step =
      SdoUploadFromNodeAxes(context, nodeIndex, object::kSoftwarePositionLimit, 1, 4, supported);
  if (Failed(step)) return step;
  // Axis support is checked before any limit is read, so a drive without 0x607D leaves the node
  // untouched.
  if (!supported) return common::kKernelDriveFirmwareWrong;
  step = SyncSoftwareLimit(context, nodeIndex, 1, &NodeObject::softwareLimit1);
  if (Failed(step)) return step;
  step = SyncSoftwareLimit(context, nodeIndex, 2, &NodeObject::softwareLimit2);
  if (Failed(step)) return step;
  std::uint32_t word = 0;
  step = SdoUploadFromNode(context, nodeIndex, object::kDriveLimitWord, 0, 1, word);
  if (Failed(step)) return step;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    context.nodes.nodes[nodeIndex]->handlingLimitWord = word;
  }
  return SdoDownloadToNodeAxes(context, false, nodeIndex, object::kDriveLimitWord, 0, 1, word);
}

std::uint16_t MotionStateControlword(HandlingMotionState state, bool positionMode) noexcept {
  switch (state) {
    case HandlingMotionState::Run:
      return positionMode ? ds402::kStartAbsoluteMove : ds402::kEnableOperation;
    case HandlingMotionState::Halt:
      return ds402::kHalt;
    case HandlingMotionState::End:
      break;
  }
  // End, and any value outside the listed cases, ends a position move or halts a velocity drive.
  return positionMode ? ds402::kEndProfileMove : ds402::kHalt;
}

StatusCode WriteMotionStateControlword(ServiceContext& context, NodeMask mask,
                                       HandlingMotionState state) noexcept {
  const StatusCode mapped = MapControlwordToRpdo(context, mask);
  // Only a stopped cycle aborts here; any other mapping result is kept for the end.
  if (mapped == kernel::kCycleNotRunning) return mapped;

  struct Frame {
    std::uint16_t cobId = 0;
    std::uint16_t word = 0;
  };
  std::array<Frame, kMaxNodes> frames{};
  NodeMask framed = 0;
  NodeMask bySdo = 0;
  SdoRecords records{};
  bool anyDropped = false;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      const NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr || (mask & (NodeMask{1} << k)) == 0) continue;
      const std::uint16_t word = MotionStateControlword(state, node->handlingMode > 0);
      if (node->axisCount == 0) {
        bySdo |= NodeMask{1} << k;
        records[k] = MakeSdoRecord(object::kControlword, 0, 2, word);
      } else if (AllResultsGood(*node)) {
        framed |= NodeMask{1} << k;
        frames[k] = {MakeRpdoCobId(node->controlRpdo, node->nodeId), word};
      } else {
        // A node with a failed result is skipped, and the whole call will fail, but the other
        // nodes are still written.
        anyDropped = true;
      }
    }
  }
  StatusCode result = anyDropped ? common::kKernelOperationFailed : common::kKernelSuccess;
  if (bySdo != 0) {
    const StatusCode written = SdoDownloadToNodes(context, true, bySdo, records);
    if (written == kernel::kCycleNotRunning) return written;
    if (Failed(written)) result = common::kKernelOperationFailed;
  }
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    if ((framed & (NodeMask{1} << k)) == 0) continue;
    // Low byte first, as CANopen sends data.
    const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(frames[k].word),
                                            static_cast<std::uint8_t>(frames[k].word >> 8)};
    const StatusCode sent = SendRawFrame(context, k, frames[k].cobId, 2, bytes);
    if (sent == kernel::kCycleNotRunning) return sent;
    if (Failed(sent)) result = common::kKernelOperationFailed;
  }
  // Any failure wins over the mapping's result; otherwise the mapping's result is returned.
  return Failed(result) ? result : mapped;
}

}  // namespace vantor::canopen
