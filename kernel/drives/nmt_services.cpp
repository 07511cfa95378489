/*
 * Sends NMT commands to the chosen nodes and then to their axes. Each frame goes out through the
 * slot at table index 0 by way of SendOneNmtFrame; its result is read back from that node's
 * request result and stored as the target node's last result or the target axis's axis result.
 * SendNmtCommand picks the nodes with NodesNeedingNmt. For a node reset it first writes maker
 * object 2047 and optionally clears the drive option, and for either reset it pauses guarding. It
 * then sends the node frames, sleeps once for the longest boot time, and repeats this for the
 * axes. After a successful start command it marks every node started.
 */
#include "kernel/drives/nmt_services.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/node_steps.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/drive_services.h"
#include "kernel/drives/guarding_setup.h"

namespace vantor::canopen {

using common::StatusCode;
using kernel::StatusFlag;

namespace {

constexpr NodeMask kFirstNode = 1;

bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

// Both reset commands pause guarding and wait out the boot time afterwards.
bool IsReset(std::uint8_t command) noexcept {
  return command == nmt::kResetNode || command == nmt::kResetCommunication;
}

bool InBothRows(const NodeObject& node, StatusFlag flag) noexcept {
  return node.latched.Has(flag) && node.current.Has(flag);
}

// A node needs NMT when it has axes but is not homed in both rows, when it is not fully started
// (Started and RunEnabled in both rows with both start words nonzero), or when its regulator is
// active.
bool NeedsNmt(const NodeObject& node) noexcept {
  const bool started = InBothRows(node, StatusFlag::Started) &&
                       InBothRows(node, StatusFlag::RunEnabled) && node.latched.startWord != 0 &&
                       node.current.startWord != 0;
  return (node.axisCount > 0 && !InBothRows(node, StatusFlag::Homed)) || !started ||
         node.regulatorActive != 0;
}

// The sign is ignored: a boot time of -1200 waits 1200 ms.
std::uint32_t BootWaitOf(const NodeObject& node) noexcept {
  return static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(node.bootTimeMs)));
}

// One NMT frame through the first node's slot. The first node's request
// result tells how it went.
[[nodiscard]] StatusCode SendOneNmtFrame(ServiceContext& context, std::uint32_t targetId,
                                         std::uint8_t command) noexcept {
  // Mask bit 0 always selects the table index 0 slot, whichever node id the frame targets.
  return RunOnNodes(context, kFirstNode, NmtCommandStep, [&](NodeObject& first, auto) {
    RequestRecord& record = *first.request.requestRecord;
    record.Set(nmt_request::kUseOwnNode, 0);
    record.Set(nmt_request::kNodeId, targetId);
    record.Set(nmt_request::kCommand, command);
  });
}

[[nodiscard]] StatusCode FirstNodeRequestResult(ServiceContext& context) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  // Callers have already checked that nodes[0] is not null.
  return context.nodes.nodes[0]->request.requestResult;
}

}  // namespace

NodeMask NodesNeedingNmt(ServiceContext& context) noexcept {
  // When stop-on-input or handwheel is initialised, every present node is chosen, whatever
  // NeedsNmt says.
  const bool everyNode = context.host.StopOnInputOrHandwheelInitialised();
  NodeMask chosen = 0;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    // Bit k of the mask stands for table index k.
    if (node != nullptr && (everyNode || NeedsNmt(*node))) chosen |= NodeMask{1} << k;
  }
  return chosen;
}

StatusCode SendNmtCommand(ServiceContext& context, bool clearOption,
                          std::uint8_t command) noexcept {
  // Frames need the table index 0 slot, so without it nothing is sent.
  if (context.nodes.Count() == 0 || context.nodes.nodes[0] == nullptr) {
    return common::kKernelSuccess;
  }
  NodeMask chosen = 0;
  NodeMask homedOrAxisFree = 0;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    chosen = NodesNeedingNmt(context);
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      const NodeObject* node = context.nodes.nodes[k];
      // Only chosen nodes that are homed or free of axes get run enable 1 in the 2047 write.
      if (node != nullptr && (chosen & (NodeMask{1} << k)) != 0 && node->IsHomedOrAxisFree()) {
        homedOrAxisFree |= NodeMask{1} << k;
      }
    }
  }
  if (command == nmt::kResetNode) {
    // A failed 2047 write stops the command before any frame is sent. A failed option clear is
    // ignored unless the cycle has stopped.
    const StatusCode written = WriteMakerObject2047(context, homedOrAxisFree);
    if (Failed(written)) return written;
    if (clearOption) {
      const StatusCode cleared = ClearDriveOption(context, chosen);
      if (cleared == kernel::kCycleNotRunning) return cleared;
    }
  }

  if (IsReset(command)) PauseNodeGuarding(context, chosen);

  StatusCode nodesResult = common::kKernelSuccess;
  std::uint32_t longestBootMs = 0;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr || (chosen & (NodeMask{1} << k)) == 0) continue;
    // The waits are not added up: nodes with 800 and -1200 ms lead to a single 1200 ms sleep after
    // all the frames.
    if (IsReset(command)) longestBootMs = std::max(longestBootMs, BootWaitOf(*node));
    const StatusCode sent = SendOneNmtFrame(context, node->nodeId, command);
    // A send error returns at once; later nodes and all axes get no frame.
    if (sent != common::kKernelSuccess) return sent;
    const StatusCode frameResult = FirstNodeRequestResult(context);
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      node->request.lastResult = frameResult;
    }
    // A failing frame only marks the result, and the remaining nodes are still sent their frames.
    if (Failed(frameResult)) nodesResult = common::kKernelOperationFailed;
  }
  if (IsReset(command) && chosen != 0) context.host.Sleep(longestBootMs);

  const StatusCode result =
      CombineResults(nodesResult, SendNmtCommandToAxes(context, chosen, command));
  // A successful start marks every present node, not only the chosen ones, as started with run
  // enabled, and clears the stop-on-input and handwheel state.
  if (command == nmt::kStartRemoteNode && result == common::kKernelSuccess) {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr) continue;
      node->SetFlagInBothRows(StatusFlag::Started, true);
      node->SetFlagInBothRows(StatusFlag::RunEnabled, true);
      node->latched.startWord = 1;
      node->current.startWord = 1;
      node->adActive = 0;
      node->workingAreaSet = 0;
      node->regulatorActive = 0;
    }
    context.host.ClearStopOnInputAndHandwheel();
  }
  return result;
}

StatusCode SendNmtCommandToAxes(ServiceContext& context, NodeMask mask,
                                std::uint8_t command) noexcept {
  if (context.nodes.Count() == 0 || context.nodes.nodes[0] == nullptr) {
    return common::kKernelSuccess;
  }
  NodeObject& first = *context.nodes.nodes[0];
  // The first node's last result is restored at the end, so the axis frames sent through its slot
  // leave it as it was.
  StatusCode firstLastResult = common::kKernelSuccess;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    firstLastResult = first.request.lastResult;
  }
  StatusCode result = common::kKernelSuccess;
  // The boot wait comes from the parent nodes' boot times, not from the axes.
  std::uint32_t longestBootMs = 0;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    if (node != nullptr && (mask & (NodeMask{1} << k)) != 0) {
      longestBootMs = std::max(longestBootMs, BootWaitOf(*node));
    }
  }
  if (IsReset(command)) PauseAxisGuarding(context, mask);
  // Frames go out axis by axis: axis 0 of every masked node, then axis 1, and so on.
  for (std::uint32_t axis = 0; axis < context.nodes.largestAxisCount; ++axis) {
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr || (mask & (NodeMask{1} << k)) == 0 || axis >= node->axisCount) continue;
      const StatusCode sent = SendOneNmtFrame(context, node->axes[axis].nodeId, command);
      if (sent != common::kKernelSuccess) return sent;
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      const StatusCode frameResult = first.request.requestResult;
      node->axes[axis].axisResult = frameResult;
      if (Failed(frameResult)) result = common::kKernelOperationFailed;
    }
  }
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    first.request.lastResult = firstLastResult;
  }
  if (IsReset(command) && mask != 0) context.host.Sleep(longestBootMs);
  return result;
}

StatusCode WriteMakerObject2047(ServiceContext& context, NodeMask mask) noexcept {
  NodeMask flagged = 0;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      const NodeObject* node = context.nodes.nodes[k];
      if (node != nullptr && node->has2047 != 0) flagged |= NodeMask{1} << k;
    }
  }
  if (flagged == 0) return common::kKernelSuccess;
  SdoRecords records{};
  for (std::uint32_t k = 0; k < kMaxNodes; ++k) {
    // Every node gets a record: for mask 0b101, nodes 0 and 2 write 1 and node 1 writes 0.
    const std::uint32_t value = (mask & (NodeMask{1} << k)) != 0 ? 1 : 0;
    records[k] = MakeSdoRecord(object::kMakerRunEnable, 0, 1, value);
  }
  AddressingKeeper keeper(context);
  // Starts at -1 for the nodes themselves, then covers each axis index. A nullopt from switching
  // means the cycle stopped; an empty pass skips that index.
  for (std::int32_t axis = -1; axis < static_cast<std::int32_t>(context.nodes.largestAxisCount);
       ++axis) {
    const std::optional<NodeMask> switched = SwitchNodesToAxis(context, flagged, axis);
    if (!switched) return kernel::kCycleNotRunning;
    const NodeMask pass = *switched;
    if (pass == 0) continue;
    const StatusCode download = SdoDownloadToNodes(context, false, pass, records);
    if (download == kernel::kCycleNotRunning) return download;
    const StatusCode collected = CollectMaskedResults(context, false, pass, axis);
    if (collected == kernel::kCycleNotRunning) return collected;
    // The first failed pass ends the write, so later axes are not written.
    if (Failed(collected)) {
      return common::kKernelOperationFailed;
    }
  }
  return common::kKernelSuccess;
}

}  // namespace vantor::canopen
