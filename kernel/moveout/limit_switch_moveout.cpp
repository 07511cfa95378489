/*
 * Frees the masked nodes from their limit switches in a fixed order. Nodes without axes run the
 * drive's leave move through `LeaveLimitSwitches`, and then the first enable words are cleared.
 * When the table holds any node with axes, the multi-axis move-out runs, the controlword and
 * set-point RPDOs are mapped again, and all enable words are cleared. `MoveOutResults` takes the
 * results right after the move-out and writes their failures back after the remapping. Positions
 * are read again only when nothing failed; a stopped cycle or a lock not to be had returns
 * kCycleNotRunning where it is seen.
 */
#include "kernel/moveout/limit_switch_moveout.h"

#include <array>

#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/node_steps.h"
#include "kernel/drives/drive_services.h"
#include "kernel/drives/pdo_layout.h"
#include "kernel/moveout/leave_mode.h"
#include "kernel/moveout/multi_axis_moveout.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

// The enable words the leave move clears, and those the multi-axis
// move-out clears.
constexpr std::uint32_t kLeaveEnableWords = 1;
constexpr std::uint32_t kAllEnableWords = 3;

// Taken once at the start: bit k of each mask is table slot k, the same layout as the caller's
// mask, and the RPDO numbers are those the rebuild maps again.
struct NodeKinds {
  NodeMask withAxes = 0;
  NodeMask plain = 0;
  std::uint16_t controlRpdo = 0;
  std::uint16_t setpointRpdo = 0;
};

// Read under the lock; false when the cycle has stopped.
bool Classify(ServiceContext& context, NodeKinds& kinds) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return false;
  if (!context.host.IsCycleRunning()) return false;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr) continue;
    if (node->axisCount != 0) {
      kinds.withAxes |= NodeMask{1} << k;
    } else {
      kinds.plain |= NodeMask{1} << k;
    }
  }
  // The layout's PDO numbers are kept in the first node.
  if (const NodeObject* first = context.nodes.ByNumber(1)) {
    kinds.controlRpdo = first->controlRpdo;
    kinds.setpointRpdo = first->motionRpdo;
  }
  return true;
}

// The moved nodes' positions read again.
[[nodiscard]] StatusCode ReadPositions(ServiceContext& context, NodeMask mask) noexcept {
  // Each masked node's record value is zeroed before the read step runs on it.
  const StatusCode run = RunOnNodes(
      context, mask, ReadPositionDemandStep,
      [](NodeObject& node, auto) { node.request.requestRecord->Set(position_request::kValue, 0); });
  if (run != common::kKernelSuccess) return run;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr || (mask & (NodeMask{1} << k)) == 0) continue;
    // The step's result becomes the node's last result, success included, and the loop goes on
    // after a failure so every masked node is updated.
    node->request.lastResult = node->request.requestResult;
    if (node->request.requestResult != common::kKernelSuccess) {
      result = common::kKernelOperationFailed;
      continue;
    }
    // The 32-bit record value is taken as signed before widening, so 0xFFFFFF9C becomes -100.0
    // rather than 4294967196.0.
    node->position = static_cast<double>(
        static_cast<std::int32_t>(node->request.requestRecord->Get(position_request::kValue)));
  }
  // Axis records take the node positions only when every masked read succeeded and
  // AllNodesHomedNow holds.
  if (result == common::kKernelSuccess && AllNodesHomedNow(context.nodes)) {
    context.host.TakeNodePositionsIntoAxisRecords();
  }
  return result;
}

// The node and axis results of the move-out itself, kept across the layout
// rebuild: the rebuild's services write every drive's result, and a drive
// that failed to move out must keep its cause.
class MoveOutResults {
 public:
  // False: the kernel data lock was not to be had, and nothing was kept
  // to be put back.
  [[nodiscard]] bool Keep(ServiceContext& context) noexcept {
    HostLock lock(context.host);
    if (!lock.held()) return false;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      const NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr) continue;
      nodes_[k] = node->request.lastResult;
      for (std::uint32_t a = 0; a < kMaxNodeAxes; ++a) axes_[k][a] = node->axes[a].axisResult;
    }
    return true;
  }
  // Only failures are written back: a drive that succeeded in the move-out keeps what the rebuild
  // wrote, while a failed one gets its move-out cause again.
  void PutBackFailures(ServiceContext& context) const noexcept {
    HostLock lock(context.host);
    if (!lock.held()) return;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr) continue;
      if (nodes_[k] != common::kKernelSuccess) node->request.lastResult = nodes_[k];
      for (std::uint32_t a = 0; a < kMaxNodeAxes; ++a) {
        if (axes_[k][a] != common::kKernelSuccess) node->axes[a].axisResult = axes_[k][a];
      }
    }
  }

 private:
  std::array<StatusCode, kMaxNodes> nodes_{};
  std::array<std::array<StatusCode, kMaxNodeAxes>, kMaxNodes> axes_{};
};

}  // namespace

StatusCode MoveOutOfLimitSwitches(ServiceContext& context, NodeMask mask) noexcept {
  NodeKinds kinds;
  if (!Classify(context, kinds)) return kernel::kCycleNotRunning;
  // Bits of empty slots or slots beyond the table are dropped, so the later services never see
  // them.
  mask &= kinds.withAxes | kinds.plain;
  bool failed = false;

  if ((mask & kinds.plain) != 0) {
    const StatusCode left = LeaveLimitSwitches(context, mask & kinds.plain);
    // A leave failure is remembered but does not stop the multi-axis part; only a stopped cycle
    // returns early.
    if (left == kernel::kCycleNotRunning) return left;
    failed = left != common::kKernelSuccess;
  }
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // This clear runs even when no plain node was masked.
    context.host.ClearNodeEnableWords(kLeaveEnableWords);
  }

  // The test is on the whole table, not the mask, so with any node with axes present the move-out,
  // possibly with an empty mask, and the RPDO rebuild still run.
  if (kinds.withAxes != 0) {
    using Service = StatusCode (*)(ServiceContext&, NodeMask, const NodeKinds&) noexcept;
    constexpr Service kServices[] = {
        [](ServiceContext& c, NodeMask m, const NodeKinds& n) noexcept {
          return MoveMultiAxisNodesOut(c, m & n.withAxes);
        },
        [](ServiceContext& c, NodeMask, const NodeKinds& n) noexcept {
          return MapControlwordRpdo(c, n.controlRpdo);
        },
        [](ServiceContext& c, NodeMask, const NodeKinds& n) noexcept {
          return MapSetpointRpdo(c, n.setpointRpdo);
        },
    };
    MoveOutResults moveOut;
    for (Service service : kServices) {
      const StatusCode step = service(context, mask, kinds);
      if (step == kernel::kCycleNotRunning) return step;
      failed = failed || step != common::kKernelSuccess;
      // The results are taken right after the move-out, before the two mapping services write the
      // drives' results.
      if (service == kServices[0] && !moveOut.Keep(context)) return kernel::kCycleNotRunning;
    }
    moveOut.PutBackFailures(context);
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    context.host.ClearNodeEnableWords(kAllEnableWords);
  }
  // A failure anywhere skips the position read, so positions are refreshed only after a move-out
  // without failures.
  if (failed) return common::kKernelOperationFailed;
  return ReadPositions(context, mask);
}

}  // namespace vantor::canopen
