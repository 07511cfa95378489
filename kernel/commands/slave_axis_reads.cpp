/*
 * Reads the error numbers and limit-switch inputs of the gantry slave drives through their owning
 * nodes. OnSlaves drives both reads. It saves the node addressing, then works through one axis
 * index k at a time, up to the table's largest axis count. For each k it builds a mask of the
 * nodes that have an axis k and that the caller admits, points each of those slots at axis k, and
 * runs the CANopen step over the mask. It then hands each masked node to a callback under the host
 * lock, which copies what the step received into the node's slave state. ReadSlaveDriveErrors
 * keeps a copy of each node's own error number, because the step overwrites it, and puts it back
 * afterwards; both reads set a "read" flag in the node configuration only on success.
 */
#include "kernel/commands/slave_axis_reads.h"

#include <array>

#include "kernel/canopen/kernel_status.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/drives/drive_reads.h"

namespace vantor::kernel {

namespace {

// Runs `step` on every node whose slave `k` `takesPart`, with the node's
// slot pointed at the slave; `after` then sees each such node under the
// kernel data lock. The addressing is restored whatever the outcome.
template <typename TakesPart, typename After>
[[nodiscard]] common::StatusCode OnSlaves(KernelData& data, KernelServiceHost& host,
                                          canopen::NodeStepFunction step, TakesPart takesPart,
                                          After after) noexcept {
  // The context carries the addressing that SaveNodeAddressing copies out and
  // RestoreNodeAddressing later writes back.
  canopen::ServiceContext context = host.Context();
  canopen::NodeAddressing saved{};
  // Nothing saved is nothing to put back: the service ends there.
  if (!canopen::SaveNodeAddressing(context, saved)) return kCycleNotRunning;
  NodeConfiguration& nodes = data.nodeConfiguration;
  common::StatusCode result = common::kKernelSuccess;
  // Rounds run by axis index and stop at the first failing round; with a largest axis count of 3
  // there are at most three rounds, k = 0, 1 and 2.
  for (std::uint32_t k = 0; k < nodes.table.largestAxisCount && result == common::kKernelSuccess;
       ++k) {
    canopen::NodeMask mask = 0;
    for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
      const NodeObject* node = nodes.Node(i);
      // A node with axisCount 2 takes part in rounds 0 and 1 only; the caller's predicate can
      // exclude it further.
      if (node != nullptr && node->can->axisCount > k && takesPart(*node)) {
        // Bit i of the mask stands for node slot i, the same index the after-pass tests below.
        mask |= canopen::NodeMask{1} << i;
      }
    }
    // No node has an axis k, so there is nothing to send; the round is skipped without touching
    // the bus.
    if (mask == 0) continue;
    // The prepare callback runs per masked node before the step: it aims the slot at axis k and
    // empties the request record, so the after-callback sees only what this round's step wrote and
    // not a previous axis's answer.
    result = canopen::RunOnNodes(context, mask, step, [k](canopen::NodeObject& node, auto) {
      static_cast<void>(canopen::SwitchToAxis(node, static_cast<std::int32_t>(k)));
      node.requestRecord = {};
    });
    // A failed round skips its after-pass, so no slave state is updated from a partial answer.
    if (result != common::kKernelSuccess) break;
    // The lock lives only for this iteration's after-pass and is dropped before the next round's
    // bus traffic.
    canopen::HostLock lock(host);
    if (!lock.held()) return kCycleNotRunning;
    for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
      if ((mask & (canopen::NodeMask{1} << i)) != 0) after(*nodes.Node(i), k);
    }
  }
  // On success or on a failed round the saved addressing goes back before the result is returned.
  canopen::RestoreNodeAddressing(context, saved);
  return result;
}

}  // namespace

common::StatusCode ReadSlaveDriveErrors(KernelData& data, KernelServiceHost& host) noexcept {
  NodeConfiguration& nodes = data.nodeConfiguration;
  // The step writes into the node's rows; the node's own number is put
  // back afterwards.
  std::array<std::int16_t, canopen::kMaxNodes> ownNumbers{};
  {
    // The snapshot is taken under the lock, so it cannot mix with a concurrent update of the node
    // rows.
    canopen::HostLock lock(host);
    if (!lock.held()) return kCycleNotRunning;
    for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
      if (const NodeObject* node = nodes.Node(i)) ownNumbers[i] = node->can->current.driveErrorNumber;
    }
  }
  // Every node takes part; only the axis count limits which nodes join a round.
  const common::StatusCode result = OnSlaves(
      data, host, canopen::DriveErrorStep, [](const NodeObject&) { return true; },
      [](NodeObject& node, std::uint32_t) {
        SlaveAxisState& slave = node.slave;
        // The step left the slave's numbers in the node's own rows; they are copied from there
        // into the slave state.
        slave.driveErrorCurrent = node.can->current.driveErrorNumber;
        slave.driveErrorLatched = node.can->latched.driveErrorNumber;
        // Only the two limit-switch error numbers touch the OK words, and then they clear both
        // current and latched; any other error leaves them as they were.
        if (slave.driveErrorCurrent == canopen::kNegativeLimitSwitchError) {
          slave.negativeLimitOkCurrent = 0;
          slave.negativeLimitOkLatched = 0;
        }
        if (slave.driveErrorCurrent == canopen::kPositiveLimitSwitchError) {
          slave.positiveLimitOkCurrent = 0;
          slave.positiveLimitOkLatched = 0;
        }
      });
  canopen::HostLock lock(host);
  if (!lock.held()) return kCycleNotRunning;
  // The node's own numbers go back even when the read failed, since a failed round may already
  // have overwritten some of them.
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    if (NodeObject* node = nodes.Node(i)) {
      node->can->current.driveErrorNumber = ownNumbers[i];
      node->can->latched.driveErrorNumber = ownNumbers[i];
    }
  }
  // The flag only ever goes to 1 here, and only after every round succeeded.
  if (result == common::kKernelSuccess) nodes.slaveDriveErrorsRead = 1;
  return result;
}

common::StatusCode ReadSlaveLimitInputs(KernelData& data, KernelServiceHost& host) noexcept {
  namespace di = canopen::digital_inputs_request;
  // A slave that has failed kMaxFailedInputReads reads is left out of later rounds; with the limit
  // at 3, its third consecutive failure is its last read.
  const common::StatusCode result = OnSlaves(
      data, host, canopen::ReadDigitalInputsStep,
      [](const NodeObject& node) { return node.slave.failedInputReads < kMaxFailedInputReads; },
      [](NodeObject& node, std::uint32_t k) {
        SlaveAxisState& slave = node.slave;
        const canopen::RequestRecord& record = node.can->requestRecord;
        // kValid is 0 when the step wrote nothing, because the prepare callback cleared the
        // record.
        if (record.Get(di::kValid) == 0) {
          // Every failed read counts, not only a time-out: a slave that
          // answers with an abort is as unreadable.
          ++slave.failedInputReads;
          if (slave.failedInputReads >= kMaxFailedInputReads) {
            // On the read that reaches the limit, the axis takes the node's request result as its
            // own, so the reason it stopped being asked stays visible.
            node.can->axes[k].axisResult = node.can->request.requestResult;
          }
          return;
        }
        // One good read resets the count, so only failures in a row lead to skipping.
        slave.failedInputReads = 0;
        const std::uint8_t inputs = record.Get(di::kInputs);
        // A set bit means the switch is active: both OK words go to 0. A clear bit restores only
        // the current word, so the latched word stays 0 until something else sets it.
        if ((inputs & di::kNegativeLimitSwitch) != 0) {
          slave.negativeLimitOkCurrent = 0;
          slave.negativeLimitOkLatched = 0;
        } else {
          slave.negativeLimitOkCurrent = 1;
        }
        if ((inputs & di::kPositiveLimitSwitch) != 0) {
          slave.positiveLimitOkCurrent = 0;
          slave.positiveLimitOkLatched = 0;
        } else {
          slave.positiveLimitOkCurrent = 1;
        }
      });
  // The flag is written under its own lock because OnSlaves released the host lock when its last
  // round ended.
  if (result == common::kKernelSuccess) {
    canopen::HostLock lock(host);
    if (!lock.held()) return kCycleNotRunning;
    data.nodeConfiguration.slaveInputsRead = 1;
  }
  return result;
}

}  // namespace vantor::kernel
