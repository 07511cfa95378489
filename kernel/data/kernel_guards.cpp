/*
 * Runs the handlers' state checks. CheckCanState and IsCanBusRunning read the flags under the
 * kernel data lock. The three node-state checks share CheckRows, which runs RowIsReady on each
 * selected node's latched row and then its current row; they differ only in how homing is treated
 * and which nodes the mask selects. AllNodesReady and AllNodesHomed require flags in both rows
 * through BothRowsHave.
 */
#include "kernel/data/kernel_guards.h"

#include <initializer_list>

#include "kernel/canopen/kernel_status.h"
#include "kernel/data/kernel_locks.h"

namespace vantor::kernel {

namespace {

// What a row must show beyond a drive ready for motion: homed, not homed,
// or (for the start of homing) neither homed nor limit switches free.
enum class Homing { Required, NotRequired, Starting };

bool RowIsReady(const NodeStatusRow& row, const KernelStateFlags& state, Homing homing) {
  using enum StatusFlag;
  // The tests run in order and the first missing flag returns false.
  if (!row.Has(Started) || !row.Has(RequestsSent) || !row.Has(AnswersReceived) ||
      !row.Has(NoFaultReaction)) {
    return false;
  }
  // With the power switched off the drives are expected switch-on-disabled.
  if (state.powerOff != 0 ? row.Has(NotSwitchOnDisabled) : !row.Has(OperationEnabled)) return false;
  if (!row.Has(AmplifierEnabled) || !row.Has(NoCurrentLimitWarning) ||
      !row.Has(MainVoltagePresent)) {
    return false;
  }
  // Limit switches may be pressed while bridged or in test mode.
  const bool limitSwitchesMatter =
      homing != Homing::Starting && state.testMode == 0 && state.limitSwitchBridge == 0;
  // Homing::Starting also skips the limit flags, as well as the homed flag below.
  if (limitSwitchesMatter && (!row.Has(NegativeLimitFree) || !row.Has(PositiveLimitFree))) {
    return false;
  }
  if (homing == Homing::Required && !row.Has(Homed)) return false;
  return row.Has(NoFollowingError) && row.Has(RunEnabled);
}

// Bit i of the mask selects axis i, the node Node(i) returns, not record i; the default selects
// every node.
[[nodiscard]] common::StatusCode CheckRows(NodeConfiguration& nodes, const KernelStateFlags& state,
                                           NodeResults results, Homing homing,
                                           canopen::NodeMask mask = ~canopen::NodeMask{0}) {
  common::StatusCode result = common::kKernelSuccess;
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    NodeObject* record = nodes.Node(i);
    // Axes without a layer record and axes outside the mask are skipped, so an empty table gives
    // kKernelSuccess.
    if (record == nullptr || (mask & (canopen::NodeMask{1} << i)) == 0) continue;
    canopen::NodeObject& node = *record->can;
    // The loop goes on past a failing node, so with NodeResults::Set every failing node gets its
    // code.
    if (!RowIsReady(node.latched, state, homing)) {
      result = common::kKernelOperationFailed;
      if (results == NodeResults::Set) node.request.lastResult = common::kKernelNodeWasInErrorState;
    }
    if (!RowIsReady(node.current, state, homing)) {
      result = common::kKernelOperationFailed;
      if (results == NodeResults::Set) node.request.lastResult = common::kKernelNodeInErrorState;
    }
  }
  return result;
}

}  // namespace

common::StatusCode CheckCanState(KernelData& data) {
  // Read without the lock first; a failed take of the lock is also answered as not initialised.
  if (!data.state.IsCncInitialised()) return common::kKernelCncNotInitialized;
  KernelDataLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  // The cycle is tested before the bus, so a stopped cycle on a disturbed bus answers
  // kCycleNotRunning.
  if (data.state.cycleRunning == 0) return kCycleNotRunning;
  if (data.state.busOk == 0) return common::kKernelCanBusDisturbed;
  return common::kKernelSuccess;
}

bool IsCanBusRunning(KernelData& data) {
  KernelDataLock lock(data);
  // A failed take of the lock counts as not running.
  return lock.held() && data.state.cycleRunning != 0;
}

common::StatusCode CheckNodeStates(NodeConfiguration& nodes, const KernelStateFlags& state,
                                   NodeResults results) {
  return CheckRows(nodes, state, results, Homing::Required);
}

common::StatusCode CheckNodeStatesNoHoming(NodeConfiguration& nodes, const KernelStateFlags& state,
                                           NodeResults results) {
  return CheckRows(nodes, state, results, Homing::NotRequired);
}

common::StatusCode CheckSelectedNodeStates(NodeConfiguration& nodes, const KernelStateFlags& state,
                                           NodeResults results, canopen::NodeMask mask) {
  return CheckRows(nodes, state, results, Homing::Starting, mask);
}

namespace {

// Each flag must hold in the latched and the current row alike; an empty list gives true.
bool BothRowsHave(const NodeObject& record, std::initializer_list<StatusFlag> flags) {
  const canopen::NodeObject& node = *record.can;
  for (StatusFlag flag : flags) {
    if (!node.latched.Has(flag) || !node.current.Has(flag)) return false;
  }
  return true;
}

}  // namespace

bool AllNodesReady(const NodeConfiguration& nodes) {
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    const NodeObject* node = nodes.Node(i);
    // Axes without a layer record are skipped here, unlike in AllNodesHomed.
    if (node != nullptr && !BothRowsHave(*node, {StatusFlag::NoFollowingError})) return false;
  }
  return true;
}

HomingState AllNodesHomed(const NodeConfiguration& nodes) {
  const std::uint32_t count = nodes.BoundedNodeCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const NodeObject* node = nodes.Node(i);
    // A counted axis without a layer record counts as not homed, and its index is returned. With
    // no nodes the result is {true, 0}.
    if (node == nullptr || !BothRowsHave(*node, {StatusFlag::Started, StatusFlag::AnswersReceived,
                                                 StatusFlag::Homed})) {
      return {false, i};
    }
  }
  return {true, count};
}

}  // namespace vantor::kernel
