/*
 * Moves nodes that carry further axes off their limit switches, treating every drive of a node
 * together as levels: the node itself as -1, then each axis. `MultiAxisMoveOut` keeps node masks
 * that shrink as its phases run: `alive_` loses a node through `Drop` when a service fails or a
 * drive leaves operation, while `moving_` and `stopped_` follow the move off the switch. `plan_`
 * holds wire values computed once from the homing parameters. After reading the switches, the
 * phases home unreferenced nodes where they stand, uncouple and couple the chain, drive off the
 * switch at search speed, compensate the synchronised axes and move away by the home offset.
 * `Uncouple` runs after `Run` and leaves the chain uncoupled. The free functions read statuswords,
 * digital inputs and positions level by level through masked SDO uploads, and a node that misses
 * one read is not asked at later levels.
 */
#include "kernel/moveout/multi_axis_moveout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/drives/axis_chain.h"
#include "kernel/drives/axis_profile_move.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/masked_axis_sdo.h"
#include "kernel/drives/pdo_motion.h"
#include "kernel/moveout/moveout_limits.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

// Bits of the digital-inputs object read as the negative and positive limit inputs; a drive with
// both set counts as on its negative switch only.
constexpr std::uint8_t kNegativeLimitInput = 0x01;
constexpr std::uint8_t kPositiveLimitInput = 0x02;
constexpr std::uint16_t kDigitalInputs = 0x60FD;
constexpr std::uint16_t kHomingMethod = 0x6098;
// Homing on the position where the drive stands.
constexpr std::uint8_t kHomeHere = 34;
// 6 is the CiA 402 homing mode of operation, and 0x001F is enable operation plus controlword bit
// 4, which starts homing in that mode.
constexpr std::uint8_t kHomingMode = 6;
constexpr std::uint16_t kStartHoming = 0x001F;

bool InMask(NodeMask mask, std::uint32_t k) noexcept { return (mask & (NodeMask{1} << k)) != 0; }

// The levels of a node: -1 the node itself, then each axis index.
std::int32_t LevelEnd(const NodeTable& nodes) noexcept {
  // Levels run from -1 up to, but not including, the largest axis count in the table: with
  // largestAxisCount 2 they are -1, 0 and 1. Nodes with fewer axes are filtered per level through
  // HasAxis.
  return static_cast<std::int32_t>(nodes.largestAxisCount);
}

// Level -1 writes the node's own request result; level n writes axis n's result.
void SetResult(NodeObject& node, std::int32_t axis, StatusCode result) noexcept {
  if (axis < 0) {
    node.request.lastResult = result;
  } else {
    node.axes[static_cast<std::size_t>(axis)].axisResult = result;
  }
}

// The masked nodes that have the level.
NodeMask HavingLevel(const NodeTable& nodes, NodeMask mask, std::int32_t axis) noexcept {
  NodeMask having = 0;
  for (std::uint32_t k = 0; k < nodes.Count(); ++k) {
    const NodeObject* node = nodes.nodes[k];
    if (node != nullptr && InMask(mask, k) && HasAxis(*node, axis)) having |= NodeMask{1} << k;
  }
  return having;
}

// A node and its axes, in level order.
template <typename Visit>
void ForEachDrive(const NodeObject& node, Visit&& visit) noexcept {
  // The axis count is capped at kMaxNodeAxes, so arrays of kMaxNodeAxes + 1 indexed by axis + 1
  // stay in range; the visit sees -1 first.
  const auto count = static_cast<std::int32_t>(
      std::min<std::uint32_t>(node.axisCount, static_cast<std::uint32_t>(kMaxNodeAxes)));
  for (std::int32_t axis = -1; axis < count; ++axis) {
    visit(axis);
  }
}

const HomingParameters& HomingOf(const NodeObject& node, std::int32_t axis) noexcept {
  return axis < 0 ? node.drive.homing : node.axes[static_cast<std::size_t>(axis)].drive.homing;
}

// Non-finite or non-positive values give 0, values at or above the 32-bit maximum saturate, and
// the rest round to nearest: 12.5 gives 13, -3.0 gives 0.
std::uint32_t Wire(double value) noexcept {
  if (!std::isfinite(value) || value <= 0.0) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(std::llround(value));
}

// The sign is dropped here and applied by MakePlan, and magnitudes saturate at INT32_MAX, so
// -1500.4 gives 1500.
std::int32_t WireDistance(double value) noexcept {
  const double magnitude = std::fabs(value);
  if (!std::isfinite(magnitude)) return 0;
  if (magnitude >= 2147483647.0) return 2147483647;
  return static_cast<std::int32_t>(std::llround(magnitude));
}

// Reads one object of a level of the masked nodes; `answered` comes back
// with the nodes that answered, the others have lost `readOk`.
[[nodiscard]] StatusCode ReadLevel(ServiceContext& context, std::int32_t axis, NodeMask having,
                                   std::uint16_t index, std::uint8_t size, SdoRecords& records,
                                   NodeMask& answered) noexcept {
  // records[0] carries the index, subindex 0 and byte size for the masked upload; each answering
  // node's value comes back in records[k].
  records = SdoRecords{};
  records[0] = MakeSdoRecord(index, 0, size);
  answered = having;
  // Results other than a stopped cycle are not returned. Nodes that did not answer show only as
  // bits missing from `answered`, which is narrowed to `having` so no bit outside the request
  // comes back.
  const StatusCode result = SdoUploadFromMaskedAxis(context, true, axis, answered, records);
  if (result == kernel::kCycleNotRunning) return result;
  answered &= having;
  return common::kKernelSuccess;
}

// The state a move-out keeps of its nodes.
struct Plan {
  // Indexed by table slot; speed and acceleration are unsigned wire values, and the distance is
  // negative for nodes on their positive switch.
  std::array<std::uint32_t, kMaxNodes> acceleration{};
  std::array<std::uint32_t, kMaxNodes> velocity{};
  std::array<std::int32_t, kMaxNodes> distance{};
};

// A node's bit leaves `alive_` for good once dropped, and later phases act only on alive nodes;
// `failed_` tells whether any drop was a failure.
class MultiAxisMoveOut {
 public:
  explicit MultiAxisMoveOut(ServiceContext& context) noexcept : context_(context) {}

  // Select resets every selected drive's result to success first, so the results Settle and
  // FailedAmong look at reflect this run only. Node failures do not end Run; they are collected in
  // `failed_`.
  StatusCode Run(NodeMask mask) noexcept {
    const std::optional<NodeMask> chosen = Select(mask);
    if (!chosen) return kernel::kCycleNotRunning;
    alive_ = *chosen;
    selected_ = alive_;
    const StatusCode phases = RunPhases();
    if (phases == kernel::kCycleNotRunning) return phases;
    return failed_ ? common::kKernelOperationFailed : common::kKernelSuccess;
  }

  // Phase 11: the chain stays uncoupled.
  StatusCode Uncouple() noexcept {
    // Failures are kept across the uncouple so its writes cannot replace a cause recorded earlier;
    // the put-back is tried even when the uncouple reported a stopped cycle.
    const std::optional<KeptFailures> kept = KeepFailures();
    if (!kept) return kernel::kCycleNotRunning;
    // `selected_` was narrowed by RunPhases to the nodes found on a switch, so nodes dropped
    // during the phases are still uncoupled.
    const StatusCode result = SetAxisChainState(context_, false, false, selected_);
    const bool putBack = PutBackFailures(*kept);
    if (result == kernel::kCycleNotRunning || !putBack) return kernel::kCycleNotRunning;
    if (result != common::kKernelSuccess) failed_ = true;
    return failed_ ? common::kKernelOperationFailed : common::kKernelSuccess;
  }

 private:
  // A drive's failure in an earlier phase stays its result after a later
  // write that went through.
  // Nothing when the kernel data lock is not to be had: nothing kept is
  // nothing put back.
  using KeptFailures = std::array<std::array<StatusCode, kMaxNodeAxes + 1>, kMaxNodes>;
  // Row k, column axis + 1: column 0 holds the node's own result. Every node is taken, though only
  // `selected_` nodes are put back.
  std::optional<KeptFailures> KeepFailures() noexcept {
    HostLock lock(context_.host);
    if (!lock.held()) return std::nullopt;
    KeptFailures kept{};
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      const NodeObject* node = context_.nodes.nodes[k];
      if (node == nullptr) continue;
      ForEachDrive(*node, [&](std::int32_t axis) {
        kept[k][static_cast<std::size_t>(axis + 1)] =
            axis < 0 ? node->request.lastResult
                     : node->axes[static_cast<std::size_t>(axis)].axisResult;
      });
    }
    return kept;
  }
  // False: the kernel data lock was not to be had.
  [[nodiscard]] bool PutBackFailures(const KeptFailures& kept) noexcept {
    HostLock lock(context_.host);
    if (!lock.held()) return false;
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      NodeObject* node = context_.nodes.nodes[k];
      if (node == nullptr || !InMask(selected_, k)) continue;
      ForEachDrive(*node, [&](std::int32_t axis) {
        const StatusCode before = kept[k][static_cast<std::size_t>(axis + 1)];
        if (before != common::kKernelSuccess) SetResult(*node, axis, before);
      });
    }
    return true;
  }

  // Nothing when the kernel data lock is not to be had.
  std::optional<NodeMask> Select(NodeMask mask) noexcept {
    // Nodes without axes are never selected here.
    HostLock lock(context_.host);
    if (!lock.held()) return std::nullopt;
    NodeMask selected = 0;
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      NodeObject* node = context_.nodes.nodes[k];
      if (node == nullptr || node->axisCount == 0 || !InMask(mask, k)) continue;
      selected |= NodeMask{1} << k;
      ForEachDrive(*node,
                   [&](std::int32_t axis) { SetResult(*node, axis, common::kKernelSuccess); });
    }
    return selected;
  }

  StatusCode RunPhases() noexcept {
    LimitSwitchStates states;
    // ReadLimitSwitchStates returns either success or a stopped cycle, so this early return ends
    // the run only on a stopped cycle.
    StatusCode step = ReadLimitSwitchStates(context_, alive_, states);
    if (step != common::kKernelSuccess) return step;
    // A node whose drives could not all be read counts as failed; a node not enabled or not on a
    // switch then leaves the run without marking a failure.
    Drop(alive_ & ~states.readOk, true);
    alive_ &= states.enabled & states.OnSwitch();
    // Only the nodes that take part are uncoupled at the end.
    selected_ = alive_;
    // Saved for the direction of the last move.
    onPositive_ = alive_ & states.OnPositiveSwitch();
    // Runs after `onPositive_` is set, since the distance sign depends on it.
    MakePlan();

    using Phase = StatusCode (MultiAxisMoveOut::*)() noexcept;
    // PrepareChain runs twice: before the move off the switch and again before the safe-distance
    // move. Each phase handles node failures with Drop and returns non-success only for a stopped
    // cycle, which is what ends this loop early.
    constexpr Phase kPhases[] = {
        &MultiAxisMoveOut::Reference,          &MultiAxisMoveOut::PrepareChain,
        &MultiAxisMoveOut::MoveOffSwitch,      &MultiAxisMoveOut::AwaitOffSwitch,
        &MultiAxisMoveOut::CompensateStop,     &MultiAxisMoveOut::PrepareChain,
        &MultiAxisMoveOut::MoveToSafeDistance, &MultiAxisMoveOut::CompensateEnd,
    };
    for (Phase phase : kPhases) {
      step = (this->*phase)();
      if (step != common::kKernelSuccess) return step;
    }
    return common::kKernelSuccess;
  }

  // The nodes leave the later phases; with `failure` the result tells.
  void Drop(NodeMask nodes, bool failure) noexcept {
    // Bits already gone from `alive_` are ignored, so dropping a node again changes nothing, not
    // even `failed_`.
    nodes &= alive_;
    if (nodes == 0) return;
    alive_ &= ~nodes;
    if (failure) failed_ = true;
  }

  // The alive nodes whose node or axis result tells of a failure; nothing
  // when the kernel data lock is not to be had.
  std::optional<NodeMask> FailedAmong(NodeMask mask) noexcept {
    // A node counts as failed if its own result or any of its first axisCount axis results, at
    // most kMaxNodeAxes, is not success.
    HostLock lock(context_.host);
    if (!lock.held()) return std::nullopt;
    NodeMask failed = 0;
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      const NodeObject* node = context_.nodes.nodes[k];
      if (node == nullptr || !InMask(mask, k)) continue;
      bool bad = node->request.lastResult != common::kKernelSuccess;
      for (std::uint32_t a = 0; a < node->axisCount && a < kMaxNodeAxes; ++a) {
        bad = bad || node->axes[a].axisResult != common::kKernelSuccess;
      }
      if (bad) failed |= NodeMask{1} << k;
    }
    return failed;
  }

  // A service over the alive nodes: a stopped cycle ends everything, the
  // nodes it failed leave.
  StatusCode Settle(StatusCode result, NodeMask mask) noexcept {
    // A partial failure becomes success once the failed nodes have left, so the phase goes on with
    // the rest; if no node of `mask` shows a failure, none leaves.
    if (result == kernel::kCycleNotRunning) return result;
    if (result == common::kKernelSuccess) return result;
    const std::optional<NodeMask> failed = FailedAmong(mask);
    if (!failed) return kernel::kCycleNotRunning;
    Drop(*failed, true);
    return common::kKernelSuccess;
  }

  // Takes the smallest acceleration and search speed over the node and its axes, so the plan
  // exceeds no drive's own value, and the home offset of largest magnitude. For example, offsets
  // 200 and -350 give -350, wired as 350, then -350 again if the node is on its positive switch.
  void MakePlan() noexcept {
    HostLock lock(context_.host);
    if (!lock.held()) return;
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      const NodeObject* node = context_.nodes.nodes[k];
      if (node == nullptr || !InMask(alive_, k)) continue;
      double acceleration = node->drive.homing.acceleration;
      double velocity = node->drive.homing.zeroSearchSpeed;
      double offset = node->drive.homing.homeOffset;
      for (std::uint32_t a = 0; a < node->axisCount && a < kMaxNodeAxes; ++a) {
        const HomingParameters& axis = node->axes[a].drive.homing;
        acceleration = std::min(acceleration, axis.acceleration);
        velocity = std::min(velocity, axis.zeroSearchSpeed);
        offset = LargerMagnitude(offset, axis.homeOffset);
      }
      plan_.acceleration[k] = Wire(acceleration);
      plan_.velocity[k] = Wire(velocity);
      const std::int32_t distance = WireDistance(offset);
      plan_.distance[k] = InMask(onPositive_, k) ? -distance : distance;
    }
  }

  // Low byte first, as CANopen process data is little-endian; the frame goes to the COB-ID of the
  // node's control RPDO.
  StatusCode SendControlword(std::uint32_t k, std::uint16_t controlword) noexcept {
    const NodeObject& node = *context_.nodes.nodes[k];
    const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(controlword),
                                            static_cast<std::uint8_t>(controlword >> 8)};
    return SendRawFrame(context_, k, MakeRpdoCobId(node.controlRpdo, node.nodeId), 2, bytes);
  }

  // Phase 3: a node not homed in both rows is homed where it stands.
  StatusCode Reference() noexcept {
    // A node is skipped only when both the latched and the current row carry Homed.
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      NodeObject* node = context_.nodes.nodes[k];
      if (node == nullptr || !InMask(alive_, k)) continue;
      if (node->latched.Has(kernel::StatusFlag::Homed) &&
          node->current.Has(kernel::StatusFlag::Homed)) {
        continue;
      }
      // The bit is set before homing is tried; PrepareChain later reads extreme positions only for
      // these nodes that are still alive.
      referenced_ |= NodeMask{1} << k;
      const StatusCode homed = HomeWhereItStands(k);
      if (homed == kernel::kCycleNotRunning) return homed;
      if (homed != common::kKernelSuccess) {
        Drop(NodeMask{1} << k, true);
        continue;
      }
      // After the start, the configured homing methods replace the home-here method.
      const StatusCode restored = RestoreHomingMethods(k);
      if (restored == kernel::kCycleNotRunning) return restored;
      if (restored != common::kKernelSuccess) {
        HostLock lock(context_.host);
        if (!lock.held()) return kernel::kCycleNotRunning;
        // If the methods cannot be written back, the drives may still hold the home-here method,
        // so RunEnabled is cleared in both rows before the node is dropped.
        node->SetFlagInBothRows(kernel::StatusFlag::RunEnabled, false);
        Drop(NodeMask{1} << k, true);
      }
    }
    return common::kKernelSuccess;
  }

  // The controlword by process data, homing mode and the homing on the
  // spot on node and axes, and its start; the first failure ends it.
  StatusCode HomeWhereItStands(std::uint32_t k) noexcept {
    // Maps the controlword into the node's control RPDO as 16 bits taken on receipt, so
    // SendControlword frames reach it. It returns once the start frame is sent and does not wait
    // for homing to finish.
    const std::uint16_t controlRpdo = context_.nodes.nodes[k]->controlRpdo;
    StatusCode step =
        MapObjectToRpdo(context_, k, controlRpdo, kPdoOnReceipt, 16, object::kControlword, 0);
    if (step == common::kKernelSuccess) step = SendControlword(k, ds402::kEnableOperation);
    if (step == common::kKernelSuccess) {
      step = SdoDownloadToNodeAxes(context_, true, k, object::kModesOfOperation, 0, 1, kHomingMode);
    }
    if (step == common::kKernelSuccess) {
      step = SdoDownloadToNodeAxes(context_, true, k, kHomingMethod, 0, 1, kHomeHere);
    }
    if (step == common::kKernelSuccess) step = SendControlword(k, kStartHoming);
    return step;
  }

  StatusCode RestoreHomingMethods(std::uint32_t k) noexcept {
    // There is one record per drive, at most kMaxNodeAxes + 1 because ForEachDrive caps the axis
    // count. The records are built under the lock and sent after it is released.
    std::array<SdoRecord, kMaxNodeAxes + 1> records{};
    std::size_t count = 0;
    {
      HostLock lock(context_.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      const NodeObject& node = *context_.nodes.nodes[k];
      ForEachDrive(node, [&](std::int32_t axis) {
        records[count++] = MakeSdoRecord(kHomingMethod, 0, 1, HomingOf(node, axis).method);
      });
    }
    return SdoDownloadToNodeAxesEach(context_, true, false, k,
                                     std::span<const SdoRecord>(records.data(), count));
  }

  // Phases 4 and 8: uncoupled, the referenced axes brought to the extreme
  // position of their node, coupled again.
  StatusCode PrepareChain() noexcept {
    // The chain is uncoupled over all alive nodes before any axis is positioned; a node that fails
    // leaves through Settle.
    StatusCode step = Settle(SetAxisChainState(context_, false, false, alive_), alive_);
    if (step != common::kKernelSuccess) return step;
    NodeMask read = referenced_ & alive_;
    std::array<std::int32_t, kMaxNodes> positions{};
    if (read != 0) {
      const NodeMask asked = read;
      // `read` comes back narrowed to nodes whose every drive answered. The missing ones are
      // dropped as failed, and only the rest are set up in profile mode with their extreme
      // position.
      step = ReadExtremePositions(context_, read, onPositive_, positions);
      if (step == kernel::kCycleNotRunning) return step;
      Drop(asked & ~read, true);
      step = Settle(SetupAxesProfileMode(context_, false, read, positions), read);
      if (step != common::kKernelSuccess) return step;
    }
    // Coupling covers all alive nodes, including those not referenced in this run.
    return Settle(SetAxisChainState(context_, true, false, alive_), alive_);
  }

  StatusCode SetModeOnNodeAxes(std::uint32_t k, std::uint8_t mode) noexcept {
    return SdoDownloadToNodeAxes(context_, true, k, object::kModesOfOperation, 0, 1, mode);
  }

  // Speeds above INT32_MAX saturate, and nodes on their positive switch get a negative speed, the
  // opposite sign to the others.
  std::int32_t Velocity(std::uint32_t k) const noexcept {
    const auto speed =
        static_cast<std::int32_t>(std::min<std::uint32_t>(plan_.velocity[k], 0x7FFFFFFF));
    return InMask(onPositive_, k) ? -speed : speed;
  }

  // Phase 5.
  StatusCode MoveOffSwitch() noexcept {
    // A failed mode write or start still sends a zero speed before the node is dropped; only a
    // stopped cycle ends the phase.
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      if (!InMask(alive_, k)) continue;
      StatusCode step = SetModeOnNodeAxes(k, ds402::kProfileVelocityMode);
      if (step == kernel::kCycleNotRunning) return step;
      if (step == common::kKernelSuccess) {
        step = ProfileVelocityMoveByPdo(context_, k, plan_.acceleration[k], Velocity(k));
        if (step == kernel::kCycleNotRunning) return step;
      }
      if (step != common::kKernelSuccess) {
        if (StopVelocity(k) == kernel::kCycleNotRunning) return kernel::kCycleNotRunning;
        Drop(NodeMask{1} << k, true);
        continue;
      }
      moving_ |= NodeMask{1} << k;
    }
    return common::kKernelSuccess;
  }

  StatusCode StopVelocity(std::uint32_t k) noexcept {
    return ProfileVelocityMoveByPdo(context_, k, plan_.acceleration[k], 0);
  }

  // Halts the node and its axes where they are.
  StatusCode Halt(std::uint32_t k) noexcept {
    // Sent by SDO to the node and each of its axes.
    return SdoDownloadToNodeAxes(context_, true, k, object::kControlword, 0, 2, ds402::kHalt);
  }

  // The shown code uses this for nodes still on a switch when the off-switch deadline passes.
  void MarkStalled(std::uint32_t k) noexcept {
    HostLock lock(context_.host);
    if (!lock.held()) return;
    context_.nodes.nodes[k]->request.lastResult = common::kKernelGantryCompensationFailed;
  }

  // Phase 6: the moving nodes are watched until they are off their switch.
  StatusCode AwaitOffSwitch() noexcept {
    // One deadline of kOffSwitchLimitMs covers all moving nodes together, taken from the host's
    // monotonic clock.
    const std::uint64_t deadline = context_.host.MonotonicMilliseconds() + kOffSwitchLimitMs;
    for (;;) {
      // Nodes dropped elsewhere stop being watched.
      moving_ &= alive_;
      if (moving_ == 0) return common::kKernelSuccess;
      LimitSwitchStates states;
      const StatusCode read = ReadLimitSwitchStates(context_, moving_, states);
      if (read != common::kKernelSuccess) return read;
      // A node stays moving while it was read, is enabled and still reports a switch; any other
      // moving node gets a zero speed.
      const NodeMask keep = states.readOk & states.enabled & states.OnSwitch();
      for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
        const NodeMask bit = NodeMask{1} << k;
        if ((moving_ & bit) == 0 || (keep & bit) != 0) continue;
        moving_ &= ~bit;
        const StatusCode stop = StopVelocity(k);
        if (stop == kernel::kCycleNotRunning) return stop;
        // A failed read or stop drops the node as failed, and a drive out of operation drops it
        // without failure. An enabled node off its switch joins `stopped_` for the compensation
        // and the safe-distance move.
        if ((states.readOk & bit) == 0 || stop != common::kKernelSuccess) {
          Drop(bit, true);
        } else if ((states.enabled & bit) == 0) {
          Drop(bit, false);
        } else {
          stopped_ |= bit;
        }
      }
      if (moving_ == 0) return common::kKernelSuccess;
      // The deadline is checked after a full look, so a node that leaves its switch at the last
      // poll still counts as off; between looks the loop sleeps kMoveOutPollMs.
      if (context_.host.MonotonicMilliseconds() >= deadline) return HaltStillMoving();
      context_.host.Sleep(kMoveOutPollMs);
    }
  }

  StatusCode HaltStillMoving() noexcept {
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      if (!InMask(moving_, k)) continue;
      // The halt's own result is ignored except for a stopped cycle; the node is marked stalled
      // and dropped either way.
      if (Halt(k) == kernel::kCycleNotRunning) return kernel::kCycleNotRunning;
      MarkStalled(k);
      Drop(NodeMask{1} << k, true);
    }
    moving_ = 0;
    return common::kKernelSuccess;
  }

  // Phase 7 (halt form) and 10 (end form).
  StatusCode Compensate(std::uint16_t finalControlword, std::uint64_t limitMs) noexcept {
    // Only nodes that got off their switch and are still alive take part.
    // CompensateSynchronisedAxes narrows `mask` to nodes whose every drive arrived, and the rest
    // are dropped as failed.
    NodeMask mask = stopped_ & alive_;
    if (mask == 0) return common::kKernelSuccess;
    const NodeMask asked = mask;
    const StatusCode result = CompensateSynchronisedAxes(context_, mask, finalControlword, limitMs);
    if (result == kernel::kCycleNotRunning) return result;
    Drop(asked & ~mask, true);
    return common::kKernelSuccess;
  }

  StatusCode CompensateStop() noexcept { return Compensate(ds402::kHalt, StopLimitMs()); }
  StatusCode CompensateEnd() noexcept {
    return Compensate(ds402::kEndProfileMove, SafeDistanceLimitMs());
  }

  // Twice the longest stop from the search speed, plus the slack.
  std::uint64_t StopLimitMs() const noexcept {
    // The stop time is speed over acceleration: speed 1000 at acceleration 500 gives 2 s. Nodes
    // with zero speed are skipped, and a zero acceleration counts as 0 s.
    double longest = 0.0;
    for (std::uint32_t k = 0; k < kMaxNodes; ++k) {
      if (!InMask(stopped_, k) || plan_.velocity[k] == 0) continue;
      const double velocity = plan_.velocity[k];
      const double acceleration = plan_.acceleration[k];
      longest = std::max(longest, acceleration > 0.0 ? velocity / acceleration : 0.0);
    }
    return MoveTimeLimitMs(longest);
  }

  // Nodes dropped after they stopped are still counted here, which can only lengthen the limit.
  std::uint64_t SafeDistanceLimitMs() const noexcept {
    double longest = 0.0;
    for (std::uint32_t k = 0; k < kMaxNodes; ++k) {
      if (!InMask(stopped_, k)) continue;
      longest = std::max(
          longest, PlannedMoveSeconds(plan_.distance[k], plan_.velocity[k], plan_.acceleration[k]));
    }
    return MoveTimeLimitMs(longest);
  }

  // Phase 9: a relative move away from the switch by the home offset.
  StatusCode MoveToSafeDistance() noexcept {
    // Only stopped nodes still alive move, by a distance whose sign MakePlan set opposite to the
    // switch side; a failed mode write or move drops the node.
    for (std::uint32_t k = 0; k < context_.nodes.Count(); ++k) {
      if (!InMask(stopped_ & alive_, k)) continue;
      StatusCode step = SetModeOnNodeAxes(k, ds402::kProfilePositionMode);
      if (step == common::kKernelSuccess) {
        step = ProfilePositionMoveByPdo(context_, false, false, k, plan_.acceleration[k],
                                        plan_.velocity[k], plan_.distance[k]);
      }
      if (step == kernel::kCycleNotRunning) return step;
      if (step != common::kKernelSuccess) Drop(NodeMask{1} << k, true);
    }
    return common::kKernelSuccess;
  }

  ServiceContext& context_;
  // The nodes Uncouple works on: set by Run and narrowed once in RunPhases.
  NodeMask selected_ = 0;
  // Nodes still taking part; after Run sets it, bits are only removed.
  NodeMask alive_ = 0;
  // Nodes whose switch reading showed the positive switch; decides the signs of speed and distance
  // and which extreme position is kept.
  NodeMask onPositive_ = 0;
  // Nodes homed where they stand by Reference in this run.
  NodeMask referenced_ = 0;
  // Nodes started at search speed and not yet seen off their switch.
  NodeMask moving_ = 0;
  // Nodes seen off their switch and stopped while enabled.
  NodeMask stopped_ = 0;
  Plan plan_{};
  // Set by any drop marked as a failure; read by Run and Uncouple.
  bool failed_ = false;
};

}  // namespace

// On equal magnitudes the second value wins, so (-5, 5) gives 5.
double LargerMagnitude(double first, double second) noexcept {
  return std::fabs(first) > std::fabs(second) ? first : second;
}

// Every mask of `states` starts as the whole `mask`, and bits are only cleared, so a node is
// marked not enabled or not free if any one of its drives shows it.
StatusCode ReadLimitSwitchStates(ServiceContext& context, NodeMask mask,
                                 LimitSwitchStates& states) noexcept {
  states = LimitSwitchStates{mask, mask, mask, mask};
  for (std::int32_t axis = -1; axis < LevelEnd(context.nodes); ++axis) {
    NodeMask having = 0;
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      // Only nodes still readOk are asked, so a node that missed a read at one level is skipped at
      // later levels.
      having = HavingLevel(context.nodes, mask & states.readOk, axis);
    }
    if (having == 0) continue;
    SdoRecords statuswords{};
    NodeMask answered = 0;
    StatusCode step =
        ReadLevel(context, axis, having, object::kStatusword, 2, statuswords, answered);
    if (step != common::kKernelSuccess) return step;
    SdoRecords inputs{};
    NodeMask inputsAnswered = 0;
    // Inputs are read only from nodes that answered the statusword, and a node missing either read
    // loses readOk.
    step = ReadLevel(context, axis, answered, kDigitalInputs, 1, inputs, inputsAnswered);
    if (step != common::kKernelSuccess) return step;
    states.readOk &= ~(having & ~inputsAnswered);
    for (std::uint32_t k = 0; k < kMaxNodes; ++k) {
      const NodeMask bit = NodeMask{1} << k;
      if ((inputsAnswered & bit) == 0) continue;
      const auto statusword = static_cast<std::uint16_t>(statuswords[k].Get(sdo_request::kValue));
      const auto input = static_cast<std::uint8_t>(inputs[k].Get(sdo_request::kValue));
      // Following error, or a state other than operation enabled, clears `enabled`.
      if ((statusword & ds402::kFollowingError) != 0 ||
          (statusword & ds402::kStateMask) != ds402::kOperationEnabled) {
        states.enabled &= ~bit;
      }
      // With both inputs set only freeOfNegative is cleared, so such a drive counts as on its
      // negative switch.
      if ((input & kPositiveLimitInput) != 0 && (input & kNegativeLimitInput) == 0) {
        states.freeOfPositive &= ~bit;
      }
      if ((input & kNegativeLimitInput) != 0) states.freeOfNegative &= ~bit;
    }
  }
  return common::kKernelSuccess;
}

// A node missing a read at any level leaves `good` and is not asked at later levels. On return
// `mask` holds only the nodes that answered at every level, and OperationFailed reports any node
// lost.
StatusCode ReadExtremePositions(ServiceContext& context, NodeMask& mask, NodeMask onPositive,
                                std::array<std::int32_t, kMaxNodes>& positions) noexcept {
  std::array<bool, kMaxNodes> seen{};
  NodeMask good = mask;
  for (std::int32_t axis = -1; axis < LevelEnd(context.nodes); ++axis) {
    NodeMask having = 0;
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      having = HavingLevel(context.nodes, good, axis);
    }
    if (having == 0) continue;
    SdoRecords records{};
    NodeMask answered = 0;
    const StatusCode step =
        ReadLevel(context, axis, having, object::kPositionActual, 4, records, answered);
    if (step != common::kKernelSuccess) return step;
    good &= ~(having & ~answered);
    for (std::uint32_t k = 0; k < kMaxNodes; ++k) {
      if (!InMask(answered, k)) continue;
      const auto position = static_cast<std::int32_t>(records[k].Get(sdo_request::kValue));
      // The first drive read gives the start value; after that, nodes on their positive switch
      // keep the smallest position and the others the largest. For example, 100, 140 and 120 give
      // 100 or 140.
      if (!seen[k]) {
        positions[k] = position;
        seen[k] = true;
      } else {
        positions[k] = InMask(onPositive, k) ? std::min(positions[k], position)
                                             : std::max(positions[k], position);
      }
    }
  }
  const bool all = good == mask;
  mask = good;
  return all ? common::kKernelSuccess : common::kKernelOperationFailed;
}

// A node's drives are waited on per level, and a node stays in `mask` only if none of its levels
// was noted bad.
StatusCode CompensateSynchronisedAxes(ServiceContext& context, NodeMask& mask,
                                      std::uint16_t finalControlword,
                                      std::uint64_t limitMs) noexcept {
  constexpr std::size_t kLevels = kMaxNodeAxes + 1;
  const std::int32_t end = LevelEnd(context.nodes);
  std::array<NodeMask, kLevels> waiting{};
  NodeMask bad = 0;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::int32_t axis = -1; axis < end; ++axis) {
      waiting[static_cast<std::size_t>(axis + 1)] = HavingLevel(context.nodes, mask, axis);
    }
  }
  const auto anyWaiting = [&] {
    return std::any_of(waiting.begin(), waiting.end(), [](NodeMask m) { return m != 0; });
  };
  // What each drive that did not arrive ends with; written last, so that
  // the final controlword does not cover it. False: the kernel data lock
  // was not to be had.
  std::array<std::array<StatusCode, kMaxNodes>, kLevels> reasons{};
  // For a read without answer, the drive's current result becomes its reason; for a fault or a
  // timeout the reason is kKernelGantryCompensationFailed. Either way the nodes join `bad`.
  const auto note = [&](std::int32_t axis, NodeMask nodes, bool fromRead) {
    HostLock lock(context.host);
    if (!lock.held()) return false;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      const NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr || !InMask(nodes, k)) continue;
      StatusCode reason = common::kKernelGantryCompensationFailed;
      if (fromRead) {
        reason = axis < 0 ? node->request.lastResult
                          : node->axes[static_cast<std::size_t>(axis)].axisResult;
      }
      reasons[static_cast<std::size_t>(axis + 1)][k] = reason;
    }
    bad |= nodes;
    return true;
  };
  const std::uint64_t deadline = context.host.MonotonicMilliseconds() + limitMs;
  // Each pass reads every waiting level once, then checks the deadline, then sleeps
  // kMoveOutPollMs.
  while (anyWaiting()) {
    for (std::int32_t axis = -1; axis < end; ++axis) {
      NodeMask& level = waiting[static_cast<std::size_t>(axis + 1)];
      if (level == 0) continue;
      SdoRecords records{};
      NodeMask answered = 0;
      const StatusCode step =
          ReadLevel(context, axis, level, object::kStatusword, 2, records, answered);
      if (step != common::kKernelSuccess) return step;
      if (!note(axis, level & ~answered, true)) return kernel::kCycleNotRunning;
      NodeMask faulted = 0;
      for (std::uint32_t k = 0; k < kMaxNodes; ++k) {
        const NodeMask bit = NodeMask{1} << k;
        if ((answered & bit) == 0) continue;
        const auto statusword = static_cast<std::uint16_t>(records[k].Get(sdo_request::kValue));
        // A drive with following error or out of operation enabled is noted and no longer waited
        // on; one reporting target reached leaves the wait; the rest keep waiting.
        if ((statusword & ds402::kFollowingError) != 0 ||
            (statusword & ds402::kStateMask) != ds402::kOperationEnabled) {
          faulted |= bit;
        } else if ((statusword & ds402::kTargetReached) != 0) {
          answered &= ~bit;
        }
      }
      if (faulted != 0 && !note(axis, faulted, false)) return kernel::kCycleNotRunning;
      level = answered & ~faulted;
    }
    if (!anyWaiting()) break;
    // At the deadline, each level still waiting gets a halt by SDO. Its result is ignored except
    // for a stopped cycle, and those drives are noted as compensation failures.
    if (context.host.MonotonicMilliseconds() >= deadline) {
      for (std::int32_t axis = -1; axis < end; ++axis) {
        NodeMask& level = waiting[static_cast<std::size_t>(axis + 1)];
        if (level == 0) continue;
        NodeMask halted = level;
        SdoRecords records{};
        records[0] = MakeSdoRecord(object::kControlword, 0, 2, ds402::kHalt);
        if (SdoDownloadToMaskedAxis(context, false, true, axis, halted, records) ==
            kernel::kCycleNotRunning) {
          return kernel::kCycleNotRunning;
        }
        if (!note(axis, level, false)) return kernel::kCycleNotRunning;
        level = 0;
      }
      break;
    }
    context.host.Sleep(kMoveOutPollMs);
  }
  StatusCode result = bad != 0 ? common::kKernelOperationFailed : common::kKernelSuccess;
  for (std::int32_t axis = -1; axis < end; ++axis) {
    // The final controlword goes level by level to every drive of the original mask, those noted
    // bad included.
    NodeMask level = mask;
    SdoRecords records{};
    records[0] = MakeSdoRecord(object::kControlword, 0, 2, finalControlword);
    const NodeMask having = [&] {
      HostLock lock(context.host);
      if (!lock.held()) return NodeMask{0};
      return HavingLevel(context.nodes, level, axis);
    }();
    const StatusCode step = SdoDownloadToMaskedAxis(context, false, true, axis, level, records);
    if (step == kernel::kCycleNotRunning) return step;
    if (step != common::kKernelSuccess) {
      // Nodes that have the level but are no longer in `level` after a failed download join `bad`.
      bad |= having & ~level;
      result = common::kKernelOperationFailed;
    }
  }
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::int32_t axis = -1; axis < end; ++axis) {
      for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
        const StatusCode reason = reasons[static_cast<std::size_t>(axis + 1)][k];
        NodeObject* node = context.nodes.nodes[k];
        // Only levels the node has are written.
        if (node != nullptr && reason != 0 && HasAxis(*node, axis)) SetResult(*node, axis, reason);
      }
    }
  }
  // Nodes with any bad drive leave the caller's mask, and Compensate then drops them.
  mask &= ~bad;
  return result;
}

StatusCode MoveMultiAxisNodesOut(ServiceContext& context, NodeMask mask) noexcept {
  // With no node in the table carrying axes, nothing is started and success is returned, even for
  // a non-empty mask.
  if (context.nodes.largestAxisCount == 0) return common::kKernelSuccess;
  MultiAxisMoveOut moveOut(context);
  StatusCode result = common::kKernelSuccess;
  {
    // Run executes inside the keeper's scope; Uncouple runs after the keeper is gone and is
    // skipped on a stopped cycle.
    AddressingKeeper keeper(context);
    result = moveOut.Run(mask);
    if (result == kernel::kCycleNotRunning) return result;
  }
  const StatusCode uncoupled = moveOut.Uncouple();
  if (uncoupled == kernel::kCycleNotRunning) return uncoupled;
  return CombineResults(result, uncoupled);
}

}  // namespace vantor::canopen
