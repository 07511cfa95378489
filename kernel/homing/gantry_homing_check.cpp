/*
 * Reads the gantry homing objects of each node and its axes, and judges them by rules that tie
 * them together. Run goes in a fixed order: find the nodes that have the PDO-homing sub, judge PDO
 * homing, then homing mode, then the wait report, require a reporting drive, and store the flags.
 * Each step ends the run at its first failure. Per-node arrays carry values judged earlier to the
 * rules that follow.
 */
#include "kernel/homing/gantry_homing_check.h"

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/masked_axis_sdo.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

constexpr std::uint8_t kOneByte = 1;

bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

}  // namespace

StatusCode GantryHomingCheck::Run() noexcept {
  const StatusCode found = FindCheckedNodes();
  if (Failed(found)) return found;
  // pending_ is cleared per run. waitMark_ starts at 1, so a node never judged for the wait report
  // passes RequireWaitingDrive and stores gantryWait 1.
  pending_.fill(common::kKernelSuccess);
  waitMark_.fill(1);
  // Must come first: the homing mode and wait report rules read pdoHoming_, which this pass
  // stores.
  const StatusCode pdoHoming =
      ReadAndJudge(object::kDriveOptions, object::kGantryPdoHomingSubindex, Rule::PdoHoming);
  if (Failed(pdoHoming)) return pdoHoming;
  const StatusCode homingMode =
      ReadAndJudge(object::kDriveOptions, object::kGantryHomingModeSubindex, Rule::HomingMode);
  if (Failed(homingMode)) return homingMode;
  const StatusCode waitReport =
      ReadAndJudge(object::kAxisChain, axis_chain::kGantryWaitReport, Rule::WaitReport);
  if (Failed(waitReport)) return waitReport;
  const StatusCode waiting = RequireWaitingDrive();
  if (Failed(waiting)) return waiting;
  return StoreFlags();
}

StatusCode GantryHomingCheck::FindCheckedNodes() noexcept {
  for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
    if (context_.nodes.nodes[k] == nullptr) continue;
    bool exists = false;
    bool allAgree = true;
    const StatusCode read =
        CheckObjectOnNodeAxes(context_, k, object::kDriveOptions, object::kGantryPdoHomingSubindex,
                              kOneByte, exists, allAgree);
    if (Failed(read)) return read;
    // The axes' results tell which drive differs from its node.
    if (!allAgree) return common::kKernelOperationFailed;
    // Only these nodes are read by the later passes; node k is bit k of the mask.
    if (exists) checked_ |= NodeMask{1} << k;
  }
  return common::kKernelSuccess;
}

StatusCode GantryHomingCheck::ReadAndJudge(std::uint16_t index, std::uint8_t subindex,
                                           Rule rule) noexcept {
  bool broken = false;
  // Axis -1 is the node level and is read first, so the node's values are stored before its axes
  // are compared with them. Nodes with fewer axes are skipped in the later rounds.
  for (std::int32_t axis = -1; axis < static_cast<std::int32_t>(context_.nodes.largestAxisCount);
       ++axis) {
    NodeMask mask = checked_;
    SdoRecords records;
    records[0] = MakeSdoRecord(index, subindex, kOneByte);
    const StatusCode read = SdoUploadFromMaskedAxis(context_, true, axis, mask, records);
    if (Failed(read)) return read;
    HostLock lock(context_.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      NodeObject* node = context_.nodes.nodes[k];
      if (node == nullptr || !Checked(k) || !HasAxis(*node, axis)) continue;
      if (Judge(rule, k, *node, axis, records[k].Get(sdo_request::kValue))) continue;
      broken = true;
      // A node-level break waits in pending_; an axis break goes straight to that axis's result.
      if (axis < 0) {
        pending_[k] = common::kKernelNodeParameterInvalid;
      } else {
        node->axes[static_cast<std::size_t>(axis)].axisResult = common::kKernelNodeParameterInvalid;
      }
    }
  }
  // Every present node's last result becomes pending_, which is success for nodes without a
  // node-level break.
  if (!broken) return common::kKernelSuccess;
  HostLock lock(context_.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
    if (NodeObject* node = context_.nodes.nodes[k]) node->request.lastResult = pending_[k];
  }
  return common::kKernelOperationFailed;
}

bool GantryHomingCheck::Judge(Rule rule, std::uint32_t k, NodeObject& node, std::int32_t axis,
                              std::uint32_t value) noexcept {
  const bool nodeLevel = axis < 0;
  const bool hasAxes = node.axisCount > 0;
  switch (rule) {
    case Rule::PdoHoming:
      // An axis must match its node's sub 20; at node level, value 1 is allowed only on a node
      // with axes.
      if (!nodeLevel) return value == pdoHoming_[k];
      pdoHoming_[k] = value;
      return hasAxes || value != 1;
    case Rule::HomingMode:
      if (!nodeLevel) return value == homingMode_[k];
      homingMode_[k] = value;
      // Homing mode 0 needs axes, PDO homing and a start-up mode other than 0.
      if (value != 0) return true;
      return hasAxes && pdoHoming_[k] != 0 && node.startUpMode != 0;
    case Rule::WaitReport: {
      // Only exactly 1 counts as reporting; 2, for example, is stored as 0.
      const std::uint32_t reports = value == 1 ? 1 : 0;
      if (nodeLevel) {
        waitMark_[k] = reports;
      } else {
        node.axes[static_cast<std::size_t>(axis)].gantryWait = reports;
      }
      return reports != 0 || MayWaitSilently(k, node);
    }
  }
  return false;
}

StatusCode GantryHomingCheck::RequireWaitingDrive() noexcept {
  HostLock lock(context_.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
    NodeObject* node = context_.nodes.nodes[k];
    if (node == nullptr) continue;
    // A node passes when the node or any axis reports. Every node is checked before returning, so
    // each failing one gets marked.
    bool anyWaits = waitMark_[k] != 0;
    for (std::uint32_t a = 0; a < node->axisCount; ++a) anyWaits |= node->axes[a].gantryWait != 0;
    if (anyWaits) continue;
    node->gantryWait = 0;
    node->request.lastResult = common::kKernelNodeParameterInvalid;
    for (std::uint32_t a = 0; a < node->axisCount; ++a) {
      node->axes[a].axisResult = common::kKernelNodeParameterInvalid;
    }
    result = common::kKernelOperationFailed;
  }
  return result;
}

StatusCode GantryHomingCheck::StoreFlags() noexcept {
  HostLock lock(context_.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
    NodeObject* node = context_.nodes.nodes[k];
    if (node == nullptr) continue;
    // Only a checked node whose sub 20 read exactly 1 gets the flag.
    node->gantryPdoHoming = Checked(k) && pdoHoming_[k] == 1 ? 1 : 0;
    node->gantryWait = waitMark_[k];
  }
  return common::kKernelSuccess;
}

}  // namespace vantor::canopen
