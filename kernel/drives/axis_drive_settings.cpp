/*
 * Puts a node's further axes into agreed states: each held at the position it demands now, all
 * halted in velocity mode, all given new position factors, or, across every node, given their kept
 * gear ratios back. Each write goes through the node-axis SDO helpers, which point the node at one
 * axis at a time. Node and axis data is read and written only under a HostLock. If that lock
 * cannot be had, the result is kCycleNotRunning and the function returns at once, with no further
 * write or rescaling.
 */
#include "kernel/drives/axis_drive_settings.h"

#include <algorithm>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/drives/axis_chain.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/handling_axis_moves.h"
#include "kernel/drives/masked_axis_sdo.h"

namespace vantor::canopen {

using common::StatusCode;
using kernel::StatusFlag;

namespace {

// Any result other than kKernelSuccess counts, kCycleNotRunning included.
bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

// One object on every axis of the node.
[[nodiscard]] StatusCode WriteAxes(ServiceContext& context, std::uint32_t nodeIndex,
                                   std::uint16_t index, std::uint8_t size,
                                   std::uint32_t value) noexcept {
  // includeNode false and subindex 0: only the axes get the value, never the node's own drive, and
  // all of them share the one record.
  return SdoDownloadToNodeAxes(context, false, nodeIndex, index, 0, size, value);
}

}  // namespace

StatusCode HoldHandlingAxisPositionOnAxes(ServiceContext& context,
                                          std::uint32_t nodeIndex) noexcept {
  NodeObject* node = context.nodes.ByIndex(nodeIndex);
  if (node == nullptr) return common::kKernelOperationFailed;
  // A node without axes succeeds without sending anything or taking the lock.
  if (node->axisCount == 0) return common::kKernelSuccess;
  StatusCode lastResult = common::kKernelSuccess;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // Saved so the node's own last result can be put back at the end, whatever the per-axis holds
    // leave in it.
    lastResult = node->request.lastResult;
  }
  AddressingKeeper keeper(context);
  StatusCode result = common::kKernelSuccess;
  for (std::int32_t axis = 0; axis < static_cast<std::int32_t>(node->axisCount); ++axis) {
    // The optional is empty only when the lock was missing, so a switched mask of 0 still passes
    // here.
    if (!SwitchNodesToAxis(context, NodeMask{1} << nodeIndex, axis)) {
      return kernel::kCycleNotRunning;
    }
    std::uint32_t demand = 0;
    const StatusCode held = HoldAtPositionDemand(context, nodeIndex, demand);
    if (held == kernel::kCycleNotRunning) return held;
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // Each axis keeps the request result of its own hold, whether it failed or not.
    node->axes[static_cast<std::size_t>(axis)].axisResult = node->request.requestResult;
    // A failed hold is only remembered, so the remaining axes are still held.
    if (Failed(held)) result = common::kKernelOperationFailed;
  }
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  node->request.lastResult = lastResult;
  return result;
}

StatusCode SetVelocityModeHaltedOnAxes(ServiceContext& context, std::uint32_t nodeIndex) noexcept {
  // Halt first, then zero velocity, then the mode. The first step that does not succeed is
  // returned as it is, and the later writes are not sent.
  StatusCode step = WriteAxes(context, nodeIndex, object::kControlword, 2, ds402::kHalt);
  if (step != common::kKernelSuccess) return step;
  step = WriteAxes(context, nodeIndex, object::kTargetVelocity, 4, 0);
  if (step != common::kKernelSuccess) return step;
  return WriteAxes(context, nodeIndex, object::kModesOfOperation, 1, ds402::kProfileVelocityMode);
}

StatusCode WritePositionFactorOnAxes(ServiceContext& context, std::uint32_t nodeIndex,
                                     std::span<const PositionFactor> factors) noexcept {
  NodeObject* node = context.nodes.ByIndex(nodeIndex);
  // Without axes nothing would be written, yet the scaling would change.
  if (node == nullptr || node->axisCount == 0 || factors.size() < 1 + node->axisCount) {
    return common::kKernelOperationFailed;
  }
  const std::size_t drives = 1 + node->axisCount;
  const bool anyZero =
      std::any_of(factors.begin(), factors.begin() + drives,
                  [](const PositionFactor& f) { return f.numerator == 0 || f.divisor == 0; });
  if (anyZero) return common::kKernelGearRatioInvalid;

  const NodeMask self = NodeMask{1} << nodeIndex;
  // Only this node is uncoupled. A failure here is kept for later rather than returned, so the
  // factors are still written.
  const StatusCode uncoupled = SetAxisChainState(context, false, false, self);
  if (uncoupled == kernel::kCycleNotRunning) return uncoupled;

  std::array<SdoRecord, 1 + kMaxNodeAxes> numerators{};
  std::array<SdoRecord, 1 + kMaxNodeAxes> divisors{};
  for (std::size_t i = 0; i < drives; ++i) {
    numerators[i] = MakeSdoRecord(object::kPositionFactor, 1, 4, factors[i].numerator);
    divisors[i] = MakeSdoRecord(object::kPositionFactor, 2, 4, factors[i].divisor);
  }
  // includeNode true with separate records: entry 0 goes to the node's own drive, then one entry
  // per axis in order. All numerators are sent before any divisor.
  const StatusCode numerator = SdoDownloadToNodeAxesEach(
      context, true, false, nodeIndex, std::span<const SdoRecord>(numerators.data(), drives));
  if (numerator == kernel::kCycleNotRunning) return numerator;
  const StatusCode divisor = SdoDownloadToNodeAxesEach(
      context, true, false, nodeIndex, std::span<const SdoRecord>(divisors.data(), drives));
  if (divisor == kernel::kCycleNotRunning) return divisor;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // Marked even when a write failed. The axes' marks are what RestoreGearRatiosOnAxes looks for.
    node->gear.changed = 1;
    for (std::uint32_t a = 0; a < node->axisCount; ++a) node->axes[a].gear.changed = 1;
  }

  // The node is recoupled whether or not the writes succeeded.
  const StatusCode coupled = SetAxisChainState(context, true, false, self);
  if (coupled == kernel::kCycleNotRunning) return coupled;

  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  // Any failed step leaves the stored gears, scaling and profiles as they were and clears run
  // enable.
  if (Failed(uncoupled) || Failed(numerator) || Failed(divisor) || Failed(coupled)) {
    node->SetFlagInBothRows(StatusFlag::RunEnabled, false);
    return common::kKernelOperationFailed;
  }
  // The drives hold the new ratios now: they are what is read back.
  node->gear = {factors[0].numerator, factors[0].divisor, 1};
  for (std::uint32_t a = 0; a < node->axisCount; ++a) {
    node->axes[a].gear = {factors[1 + a].numerator, factors[1 + a].divisor, 1};
  }
  // Only the node's own factor sets the scaling. For example, an old divisor of 2.0 and a factor
  // of 4/1 give a new divisor of 4.0 and a rescale of 0.5, so a stored position of 100 becomes 50.
  const double oldDivisor = node->scalingDivisor;
  const double newDivisor =
      static_cast<double>(factors[0].numerator) / static_cast<double>(factors[0].divisor);
  const double rescale = oldDivisor / newDivisor;
  node->scalingDivisor = newDivisor;
  for (double* value : {&node->position, &node->softwareLimit1, &node->softwareLimit2,
                        &node->profileVelocity, &node->profileAcceleration}) {
    *value *= rescale;
  }
  // The axes' profiles are scaled by the node's ratio, not by their own factors.
  for (std::uint32_t a = 0; a < node->axisCount; ++a) {
    node->axes[a].profileVelocity *= rescale;
    node->axes[a].profileAcceleration *= rescale;
  }
  return common::kKernelSuccess;
}

StatusCode RestoreGearRatiosOnAxes(ServiceContext& context) noexcept {
  StatusCode result = common::kKernelSuccess;
  // Each axis index is handled in turn, across every node that has an axis at that index.
  for (std::int32_t axis = 0; axis < static_cast<std::int32_t>(context.nodes.largestAxisCount);
       ++axis) {
    const auto a = static_cast<std::size_t>(axis);
    NodeMask changed = 0;
    SdoRecords numerators{};
    SdoRecords denominators{};
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
        const NodeObject* node = context.nodes.nodes[k];
        // Records are indexed by the node's table position, so only the marked nodes' slots are
        // filled.
        if (node == nullptr || !HasAxis(*node, axis) || node->axes[a].gear.changed == 0) continue;
        changed |= NodeMask{1} << k;
        numerators[k] = MakeSdoRecord(object::kPositionFactor, 1, 4, node->axes[a].gear.numerator);
        denominators[k] =
            MakeSdoRecord(object::kPositionFactor, 2, 4, node->axes[a].gear.denominator);
      }
    }
    // As in ProfileMove::Write, the download narrows `changed` to the nodes that took the record.
    // Denominators therefore go only where numerators landed, and only nodes that took both are
    // unmarked below.
    for (const SdoRecords* records : {&numerators, &denominators}) {
      const StatusCode step =
          SdoDownloadToMaskedAxis(context, false, false, axis, changed, *records);
      if (step == kernel::kCycleNotRunning) return step;
      // A failure is remembered while the next axis index is still restored.
      if (Failed(step)) result = common::kKernelOperationFailed;
    }
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      if ((changed & (NodeMask{1} << k)) != 0) context.nodes.nodes[k]->axes[a].gear.changed = 0;
    }
  }
  return result;
}

}  // namespace vantor::canopen
