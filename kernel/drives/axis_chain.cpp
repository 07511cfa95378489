/*
 * Probes, configures and switches the axis chain object of the CANopen nodes by SDO transfers to
 * masked node sets, at node level (axis -1) and for each axis index. Node lists and per-node
 * results are touched only under HostLock. A lock that cannot be held, or a transfer returning
 * kCycleNotRunning, ends a service at once with that code. Other transfer failures are folded into
 * kKernelOperationFailed, and the service goes on. ProbeAxisChain sets the axisChainFound flags,
 * and the other services pick leaders and followers by those flags. ReportAxisErrors reads the
 * axes' error history and sets the chain error on the node.
 */
#include "kernel/drives/axis_chain.h"

#include <optional>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/masked_axis_sdo.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

constexpr NodeMask Bit(std::uint32_t k) noexcept { return NodeMask{1} << k; }

// Only the first record is filled. The calls that pass it set their same-record flag, while the
// per-node records of ConfigureAxisChain are passed with that flag clear.
SdoRecords SameChainRecord(std::uint8_t subindex, std::uint32_t value) noexcept {
  SdoRecords records{};
  records[0] = MakeSdoRecord(object::kAxisChain, subindex, 1, value);
  return records;
}

// Folds one transfer's outcome into the service's: a stopped cycle wins,
// any other failure makes it fail.
bool Fold(StatusCode step, StatusCode& result) noexcept {
  // False tells the caller to stop at once. True, even after a failure, lets it go on with the
  // next transfer.
  if (step == kernel::kCycleNotRunning) {
    result = step;
    return false;
  }
  if (Failed(step)) result = common::kKernelOperationFailed;
  return true;
}

// The masked nodes that have axes and the chain object (`allNodes`: every
// such node).
std::optional<NodeMask> ChainLeaders(ServiceContext& context, NodeMask mask) noexcept {
  HostLock lock(context.host);
  // An unheld lock gives no mask at all, and callers turn that into kCycleNotRunning.
  if (!lock.held()) return std::nullopt;
  NodeMask leaders = 0;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    if (node != nullptr && (mask & Bit(k)) != 0 && node->axisCount > 0 &&
        node->axisChainFound != 0) {
      leaders |= Bit(k);
    }
  }
  return leaders;
}

// Of `mask`, the nodes whose axis `axis` has the chain object.
std::optional<NodeMask> FollowersAt(ServiceContext& context, NodeMask mask,
                                    std::int32_t axis) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return std::nullopt;
  NodeMask followers = 0;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    if (node != nullptr && (mask & Bit(k)) != 0 && HasAxis(*node, axis) &&
        node->axes[static_cast<std::size_t>(axis)].axisChainFound != 0) {
      followers |= Bit(k);
    }
  }
  return followers;
}

// Reads the chain state of axis `axis` (-1: the nodes) of every node that
// has it and notes where the object exists; a missing one is no failure of
// the read. Returns the nodes that lack it, through `missing`.
[[nodiscard]] StatusCode ReadChainState(ServiceContext& context, std::int32_t axis,
                                        NodeMask& missing) noexcept {
  // The upload takes mask by reference, and afterwards its bits are read as the nodes where the
  // object was found.
  NodeMask mask = context.nodes.AllNodes();
  SdoRecords records = SameChainRecord(axis_chain::kState, 0);
  const StatusCode read = SdoUploadFromMaskedAxis(context, true, axis, mask, records);
  if (read == kernel::kCycleNotRunning) return read;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  StatusCode result = common::kKernelSuccess;
  missing = 0;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr || !HasAxis(*node, axis)) continue;
    const bool found = (mask & Bit(k)) != 0;
    // A node neither found nor reporting the object missing makes the read fail. A node reporting
    // it missing is only recorded in missing, and its flag is cleared like that of any node not
    // found.
    const bool absent =
        !found && node->request.requestRecord->Get(sdo_request::kObjectMissing) == 1;
    if (!found && !absent) result = common::kKernelOperationFailed;
    if (absent) missing |= Bit(k);
    if (axis < 0) {
      node->axisChainFound = found ? 1 : 0;
    } else {
      node->axes[static_cast<std::size_t>(axis)].axisChainFound = found ? 1 : 0;
    }
  }
  return result;
}

}  // namespace

StatusCode ProbeAxisChain(ServiceContext& context, bool probeAxes) noexcept {
  AddressingKeeper keeper(context);
  NodeMask missing = 0;
  StatusCode result = common::kKernelSuccess;
  // The node-level read comes first, and its missing mask decides which nodes with axes get
  // kKernelDriveFirmwareWrong.
  if (!Fold(ReadChainState(context, -1, missing), result)) return result;
  NodeMask uncouple = 0;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr) continue;
      if (node->axisCount > 0 && (missing & Bit(k)) != 0) {
        node->request.lastResult = common::kKernelDriveFirmwareWrong;
        result = common::kKernelOperationFailed;
      }
      // A node without axes that has the chain object is gathered here, to be set uncoupled after
      // the lock is released.
      if (node->axisCount == 0 && node->axisChainFound != 0) uncouple |= Bit(k);
      // Unless the axes are read themselves, they follow their node.
      for (std::uint32_t a = 0; a < node->axisCount && !probeAxes; ++a) {
        node->axes[a].axisChainFound = node->axisChainFound;
      }
    }
  }
  if (!Fold(SdoDownloadToMaskedAxis(context, false, true, -1, uncouple,
                                    SameChainRecord(axis_chain::kState, axis_chain::kUncoupled)),
            result)) {
    return result;
  }
  if (!probeAxes) return result;
  // Each axis index is read across all nodes, and each read refills missing. Its bits are set only
  // for present nodes that have that axis, so the node pointer taken in the loop is not null.
  for (std::int32_t axis = 0; axis < static_cast<std::int32_t>(context.nodes.largestAxisCount);
       ++axis) {
    if (!Fold(ReadChainState(context, axis, missing), result)) return result;
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      if ((missing & Bit(k)) == 0) continue;
      context.nodes.nodes[k]->axes[static_cast<std::size_t>(axis)].axisResult =
          common::kKernelDriveFirmwareWrong;
      result = common::kKernelOperationFailed;
    }
  }
  return result;
}

StatusCode SetAxisChainState(ServiceContext& context, bool on, bool allNodes,
                             NodeMask mask) noexcept {
  const std::optional<NodeMask> chained =
      ChainLeaders(context, allNodes ? context.nodes.AllNodes() : mask);
  if (!chained) return kernel::kCycleNotRunning;
  const NodeMask leaders = *chained;
  // With no leader selected, nothing is sent and the service succeeds.
  if (leaders == 0) return common::kKernelSuccess;
  StatusCode result = common::kKernelSuccess;
  {
    // The transfer gets a copy, which it may narrow, so the follower lookup still searches every
    // leader.
    NodeMask written = leaders;
    const std::uint8_t state = on ? axis_chain::kLeader : axis_chain::kUncoupled;
    if (!Fold(SdoDownloadToMaskedAxis(context, false, true, -1, written,
                                      SameChainRecord(axis_chain::kState, state)),
              result)) {
      return result;
    }
  }
  for (std::int32_t axis = 0; axis < static_cast<std::int32_t>(context.nodes.largestAxisCount);
       ++axis) {
    // Followers are looked up among the leaders for each axis index, so only axes whose own chain
    // object was found get a state write.
    const std::optional<NodeMask> following = FollowersAt(context, leaders, axis);
    if (!following) return kernel::kCycleNotRunning;
    NodeMask followers = *following;
    const std::uint8_t state = on ? axis_chain::kFollower : axis_chain::kUncoupled;
    if (!Fold(SdoDownloadToMaskedAxis(context, false, true, axis, followers,
                                      SameChainRecord(axis_chain::kState, state)),
              result)) {
      return result;
    }
  }
  // Only switching on checks each leader's axes for errors. A failing report is folded in, and the
  // next leader is still checked.
  if (!on) return result;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    if ((leaders & Bit(k)) == 0) continue;
    if (!Fold(ReportAxisErrors(context, k), result)) return result;
  }
  return result;
}

StatusCode ConfigureAxisChain(ServiceContext& context) noexcept {
  // With no axis on any node there is nothing to configure.
  if (context.nodes.largestAxisCount == 0) return common::kKernelSuccess;
  const std::optional<NodeMask> chained = ChainLeaders(context, context.nodes.AllNodes());
  if (!chained) return kernel::kCycleNotRunning;
  NodeMask leaders = *chained;
  SdoRecords firstAxes{};
  SdoRecords lastAxes{};
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      const NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr || (leaders & Bit(k)) == 0) continue;
      // Every leader has axisCount > 0, so axes[axisCount - 1] exists. Each node index gets a
      // record with the low byte of its first or last axis's nodeId.
      firstAxes[k] = MakeSdoRecord(object::kAxisChain, axis_chain::kFirstAxis, 1,
                                   node->axes[0].nodeId & 0xFFu);
      lastAxes[k] = MakeSdoRecord(object::kAxisChain, axis_chain::kLastAxis, 1,
                                  node->axes[node->axisCount - 1].nodeId & 0xFFu);
    }
  }
  StatusCode result = common::kKernelSuccess;
  // Passing leaders by reference narrows it with each write. The node state goes back to uncoupled
  // before the first axis, last axis and cleared error are written, and leader is set last. The
  // follower lookup then searches only the nodes that took all five writes.
  const auto write = [&](std::int32_t axis, NodeMask& mask, const SdoRecords& records,
                         bool sameRecord) {
    return Fold(SdoDownloadToMaskedAxis(context, false, sameRecord, axis, mask, records), result);
  };
  // Each step goes on with the nodes that took the one before.
  if (!write(-1, leaders, SameChainRecord(axis_chain::kState, axis_chain::kUncoupled), true) ||
      !write(-1, leaders, firstAxes, false) || !write(-1, leaders, lastAxes, false) ||
      !write(-1, leaders, SameChainRecord(axis_chain::kError, 0), true) ||
      !write(-1, leaders, SameChainRecord(axis_chain::kState, axis_chain::kLeader), true)) {
    return result;
  }
  for (std::int32_t axis = 0; axis < static_cast<std::int32_t>(context.nodes.largestAxisCount);
       ++axis) {
    const std::optional<NodeMask> following = FollowersAt(context, leaders, axis);
    if (!following) return kernel::kCycleNotRunning;
    NodeMask followers = *following;
    // For each axis, the error is cleared before follower is set, and follower is sent only to the
    // nodes that took the clearing.
    if (!write(axis, followers, SameChainRecord(axis_chain::kError, 0), true) ||
        !write(axis, followers, SameChainRecord(axis_chain::kState, axis_chain::kFollower), true)) {
      return result;
    }
  }
  return result;
}

StatusCode ReportAxisErrors(ServiceContext& context, std::uint32_t nodeIndex) noexcept {
  // An index past the list, or an empty slot, fails without any transfer.
  if (nodeIndex >= context.nodes.Count() || context.nodes.nodes[nodeIndex] == nullptr) {
    return common::kKernelOperationFailed;
  }
  NodeObject& node = *context.nodes.nodes[nodeIndex];
  if (node.axisCount == 0) return common::kKernelSuccess;
  StatusCode lastResult = common::kKernelSuccess;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // The node's lastResult is saved here and put back after the reads, so afterwards it holds the
    // value it had before them.
    lastResult = node.request.lastResult;
  }
  bool errorFound = false;
  bool readFailed = false;
  {
    AddressingKeeper keeper(context);
    for (std::int32_t axis = 0; axis < static_cast<std::int32_t>(node.axisCount); ++axis) {
      // Each axis in turn is addressed, then four bytes of subindex 1 of the error history are
      // read into newestError.
      if (!SwitchNodesToAxis(context, Bit(nodeIndex), axis)) return kernel::kCycleNotRunning;
      std::uint32_t newestError = 0;
      const StatusCode read =
          SdoUploadFromNode(context, nodeIndex, object::kErrorHistory, 1, 4, newestError);
      if (read == kernel::kCycleNotRunning) return read;
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      // The axis's result is taken from the node's request, whatever the read returned.
      node.axes[static_cast<std::size_t>(axis)].axisResult = node.request.requestResult;
      readFailed = Failed(read);
      // The scan stops at the first axis whose read failed or whose newest error is nonzero, so
      // readFailed reflects only that read. Later axes keep their earlier axisResult.
      if (readFailed || newestError != 0) {
        errorFound = true;
        break;
      }
    }
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    node.request.lastResult = lastResult;
  }
  StatusCode result = readFailed ? common::kKernelOperationFailed : common::kKernelSuccess;
  // Only a node with the chain object gets its chain error set to 1. An error found by a good
  // read, with a successful flag write, leaves the result successful.
  if (errorFound && node.axisChainFound != 0) {
    const StatusCode flagged =
        SdoDownloadToNode(context, nodeIndex, object::kAxisChain, axis_chain::kError, 1, 1);
    if (flagged == kernel::kCycleNotRunning) return flagged;
    if (Failed(flagged)) result = common::kKernelOperationFailed;
  }
  return result;
}

}  // namespace vantor::canopen
