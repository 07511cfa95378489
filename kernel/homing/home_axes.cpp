/*
 * Homes a mask of nodes in two phases: the nodes without further axes first, then each gantry node
 * alone through RunGantryHoming. PlainHoming runs the plain phase as four stages (transmit PDO
 * taken out node by node, one homing run for all plain nodes, PDO given back node by node, last
 * results written). It keeps per-slot codes in arrays indexed like the node table. The host lock
 * is held only around node data; when it cannot be taken, the request ends with kCycleNotRunning,
 * as for a stopped cycle.
 */
#include "kernel/homing/home_axes.h"

#include <array>
#include <optional>

#include "kernel/canopen/kernel_status.h"
#include "kernel/homing/gantry_homing_objects.h"
#include "kernel/homing/gantry_homing_runs.h"
#include "kernel/homing/homing_steps.h"
#include "kernel/homing/kept_drive_results.h"

namespace vantor::canopen {

using common::StatusCode;
using kernel::StatusFlag;

namespace {

bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }
bool InMask(NodeMask mask, std::uint32_t k) noexcept { return (mask & (NodeMask{1} << k)) != 0; }

struct Split {
  NodeMask plain = 0;
  NodeMask gantry = 0;
};

// Nothing when the kernel data lock is not to be had.
std::optional<Split> SplitMask(ServiceContext& context, NodeMask mask) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return std::nullopt;
  Split split;
  // A node with any further axis is a gantry node. Empty slots and slots outside the mask land in
  // neither mask, so later loops over these masks skip the null check.
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr || !InMask(mask, k)) continue;
    (node->axisCount != 0 ? split.gantry : split.plain) |= NodeMask{1} << k;
  }
  return split;
}

// The plain nodes' part: preparation, the run side by side, the transmit
// PDO given back to every node whatever happened.
class PlainHoming {
 public:
  PlainHoming(ServiceContext& context, NodeMask plain) noexcept : context_(context), plain_(plain) {
    // Every slot starts at success, so slots outside the plain mask add nothing to the summary.
    results_.fill(common::kKernelSuccess);
    restoreResults_.fill(common::kKernelSuccess);
  }

  StatusCode Run() noexcept {
    if (plain_ == 0) return common::kKernelSuccess;
    if (const StatusCode prepared = Prepare(); prepared == kernel::kCycleNotRunning) {
      return prepared;
    }
    // After a failed preparation nothing homes, yet Restore still gives every node its transmit
    // PDO back.
    if (!preparationFailed_) {
      if (const StatusCode ran = RunSideBySide(); ran == kernel::kCycleNotRunning) return ran;
    }
    if (const StatusCode restored = Restore(); restored == kernel::kCycleNotRunning) {
      return restored;
    }
    return Summarise();
  }
  bool BreakSeen() const noexcept { return breakSeen_; }

 private:
  // `step` on each plain node in turn; `prepare` under the lock at arming,
  // `afterwards` under the lock after the wait.
  template <typename Prepare, typename Afterwards>
  StatusCode OneByOne(NodeStepFunction step, Prepare&& prepare, Afterwards&& afterwards) noexcept {
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      if (!InMask(plain_, k)) continue;
      // One wait per node, so a failure is recorded against that node alone; the call's own code
      // only tells of a stopped cycle.
      const StatusCode run = RunOnNodes(context_, NodeMask{1} << k, step, prepare);
      if (run == kernel::kCycleNotRunning) return run;
      HostLock lock(context_.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      afterwards(*context_.nodes.nodes[k], k);
    }
    return common::kKernelSuccess;
  }

  StatusCode Prepare() noexcept {
    // Homed is cleared before the drive is touched, so a node that fails later is not left marked
    // as homed.
    const auto notHomed = [](NodeObject& node, auto) {
      node.SetFlagInBothRows(StatusFlag::Homed, false);
    };
    return OneByOne(DisableCyclicTpdoStep, notHomed, [&](NodeObject& node, std::uint32_t k) {
      if (!Failed(node.request.requestResult)) return;
      results_[k] = node.request.requestResult;
      preparationFailed_ = true;
    });
  }

  StatusCode RunSideBySide() noexcept {
    const StatusCode run = RunOnNodes(context_, plain_, HomingStep, [](NodeObject&, auto) {});
    if (run == kernel::kCycleNotRunning) return run;
    HostLock lock(context_.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      const NodeObject* node = context_.nodes.nodes[k];
      if (node == nullptr || !InMask(plain_, k) || !Failed(node->request.requestResult)) continue;
      results_[k] = node->request.requestResult;
      // A broken run on any plain node stops HomeEveryAxis before the first gantry pair.
      if (results_[k] == common::kKernelHomingBroken) breakSeen_ = true;
    }
    return common::kKernelSuccess;
  }

  StatusCode Restore() noexcept {
    return OneByOne(
        EnableCyclicTpdoStep, [](NodeObject&, auto) {},
        [&](NodeObject& node, std::uint32_t k) {
          restoreResults_[k] = node.request.requestResult;
          if (Failed(restoreResults_[k])) node.SetFlagInBothRows(StatusFlag::Homed, false);
        });
  }

  StatusCode Summarise() noexcept {
    HostLock lock(context_.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    StatusCode result = common::kKernelSuccess;
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      NodeObject* node = context_.nodes.nodes[k];
      if (node == nullptr || !InMask(plain_, k)) continue;
      // A failed give-back outranks the homing's code. If homing went fine but enabling the PDO
      // failed, the restore code is kept; if both went fine, the result is success.
      node->request.lastResult = Failed(restoreResults_[k]) ? restoreResults_[k] : results_[k];
      if (!Failed(node->request.lastResult)) continue;
      result = common::kKernelOperationFailed;
      // RunEnabled is cleared only when homing actually ran and the node's request record has
      // kMethodChanged set.
      if (!preparationFailed_ && node->requestRecord.Get(homing_request::kMethodChanged) != 0) {
        node->SetFlagInBothRows(StatusFlag::RunEnabled, false);
      }
    }
    return result;
  }

  ServiceContext& context_;
  NodeMask plain_;
  bool preparationFailed_ = false;
  bool breakSeen_ = false;
  std::array<StatusCode, kMaxNodes> results_{};
  std::array<StatusCode, kMaxNodes> restoreResults_{};
};

// Without the lock the node stays as it was and nothing reports it. The limit-free flags go only
// into the current row, while Homed goes into both rows.
void MarkGantryHomed(ServiceContext& context, NodeObject& node, const HomingRun& run) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return;
  node.SetFlagInBothRows(StatusFlag::Homed, true);
  node.current.Set(StatusFlag::NegativeLimitFree, true);
  node.current.Set(StatusFlag::PositiveLimitFree, true);
  node.position = 0.0;
  node.homeShiftRemainder = 0;
  node.homedInTestMode = run.testMode;
  // kMaxNodeAxes bounds the loop as well as axisCount.
  for (std::uint32_t a = 0; a < node.axisCount && a < kMaxNodeAxes; ++a) {
    node.axes[a].homedByGantry = 1;
    node.axes[a].homeShiftRemainder = 0;
  }
}

void ResetBreak(const HomingRun& run) noexcept {
  if (run.breakSignal != nullptr) run.breakSignal->Reset();
}

[[nodiscard]] StatusCode HomeEveryAxis(ServiceContext& context, NodeMask mask,
                                       const HomingRun& run) noexcept {
  const std::optional<Split> split = SplitMask(context, mask);
  if (!split) return kernel::kCycleNotRunning;
  PlainHoming plain(context, split->plain);
  StatusCode result = plain.Run();
  // A stopped cycle or a break in the plain phase skips every gantry pair and returns the plain
  // phase's code.
  if (result == kernel::kCycleNotRunning || plain.BreakSeen()) return result;

  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    if (!InMask(split->gantry, k)) continue;
    NodeObject& node = *context.nodes.nodes[k];
    // The gantry functions take the 1-based node number.
    const StatusCode homed = RunGantryHoming(context, k + 1, run);
    if (homed == kernel::kCycleNotRunning) return homed;
    if (!Failed(homed)) {
      MarkGantryHomed(context, node, run);
      continue;
    }
    // This replaces any earlier code, the plain phase's included, so the last gantry failure
    // decides the result.
    result = homed;
    // The drives' results are taken before the homing objects are reset, and their failures are
    // put back after it.
    KeptDriveResults causes;
    causes.Keep(context, node);
    if (ResetGantryHomingObjects(context, k + 1) == kernel::kCycleNotRunning) {
      return kernel::kCycleNotRunning;
    }
    causes.PutBackFailures(context, node);
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      node.SetFlagInBothRows(StatusFlag::Homed, false);
      node.SetFlagInBothRows(StatusFlag::RunEnabled, false);
    }
    // A broken gantry run leaves the later gantry nodes untouched.
    if (homed == common::kKernelHomingBroken) break;
  }
  return result;
}

}  // namespace

// A break belongs to the whole request: no node's end resets it, so every
// axis still homing sees it; only the request's start and end do.
StatusCode HomeAxes(ServiceContext& context, NodeMask mask, const HomingRun& run) noexcept {
  ResetBreak(run);
  const StatusCode result = HomeEveryAxis(context, mask, run);
  ResetBreak(run);
  return result;
}

}  // namespace vantor::canopen
