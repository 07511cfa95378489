/*
 * Puts the kernel's live records and state words back for the reset. RestoreConfiguredRecords
 * copies the configuration saved at the CNC initialisation over the live records, holding the node
 * request mutexes, then the node access mutexes, then the kernel data lock. ClearMotionModeFlags
 * runs before the reset starts and refuses motion. ResetKernelState runs after a successful reset
 * and writes the state of a running kernel under the status lock set. ClearResetPending marks that
 * the first-reset steps are done. Two predicates say whether a handling axis still moves: one for
 * a caller holding the kernel data lock, one for the reset's motion-end wait.
 */
#include "kernel/data/kernel_reset.h"

#include <cstddef>
#include <initializer_list>

#include "kernel/canopen/cob_id.h"
#include "kernel/data/external_axes.h"
#include "kernel/data/first_look_wait.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/data/motion_runtime.h"

namespace vantor::kernel {

namespace {

// The node's addressing and handling role as its configuration gives them.
// Services switch a slot to an axis and back, and handling commands move a
// node between the path and the handling axes; the reset starts from the
// configured ones again.
void RestoreNodeSetup(canopen::NodeObject& node, const canopen::NodeSetup& setup) {
  node.handlingAxis = setup.handlingAxis;
  node.handlingMode = setup.handlingMode;
  node.nodeId = setup.nodeId;
  node.sendRecord = setup.sendRecord;
  node.answerRecord = setup.answerRecord;
  node.controlRpdo = setup.controlRpdo;
  node.motionRpdo = setup.motionRpdo;
  // The SDO channels are derived from the restored node ID, so a node whose ID a service changed
  // talks on the matching channels again.
  node.sdoRequestCobId = canopen::MakeSdoRequestCobId(setup.nodeId);
  node.sdoResponseCobId = canopen::MakeSdoResponseCobId(setup.nodeId);
  // Each further drive of the node gets its configured node ID and SDO channels back; `axisCount`
  // itself is not restored, so the node keeps the drives it was built with.
  for (std::uint32_t k = 0; k < node.axisCount; ++k) {
    canopen::NodeAxis& axis = node.axes[k];
    axis.nodeId = setup.axisNodeIds[k];
    axis.sdoRequestCobId = canopen::MakeSdoRequestCobId(axis.nodeId);
    axis.sdoResponseCobId = canopen::MakeSdoResponseCobId(axis.nodeId);
  }
}

void WriteConfiguration(KernelData& data) {
  const CncConfiguration& saved = data.savedConfiguration;
  data.motion = saved.motion;
  data.coordinateCount = saved.coordinateCount;
  // Every coordinate record takes its saved settings, including those beyond `coordinateCount`.
  for (std::size_t i = 0; i < data.coordinates.size(); ++i) {
    data.coordinates[i].settings = saved.coordinates[i];
  }
  NodeConfiguration& nodes = data.nodeConfiguration;
  // Restored before the loop, since the handling nodes are the ones after this count.
  nodes.interpolatedNodeCount = static_cast<std::uint32_t>(saved.interpolatedNodeCount);
  // The node objects were built for the configured count, which nothing
  // changes; only the records that exist take their settings back.
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    NodeObject& node = nodes.records[i];
    node.settings = saved.nodes[i];
    // A record without a CAN object takes back its settings only.
    if (node.can) RestoreNodeSetup(*node.can, node.settings.setup);
  }
  data.handlingAxisCount = saved.handlingAxisCount;
  data.handlingAxes = saved.handlingAxes;
  // The external axes are rebuilt from the saved handling axes, not from the live ones.
  ConfigureExternalAxes(saved.handlingAxes, saved.handlingAxisCount, data.externalAxes);
  data.globalSlot.settings = saved.globalSlot;
  // The slot's outgoing request takes the configured COB-ID and record as well as the settings.
  data.globalSlot.request.cobId = saved.globalSlot.cobId;
  data.globalSlot.request.record = saved.globalSlot.record;
  // What the first reset learned of the gateway holds until the next
  // initialisation; a first reset tried again learns it afresh.
  const HandwheelSettings identified = data.handwheel;
  data.handwheel = saved.handwheel;
  if (data.state.resetPending == 0) {
    data.handwheel.gateway = identified.gateway;
    data.handwheel.model = identified.model;
  }
}

void SetGoodRowKeepingHomed(NodeStatusRow& row) {
  // Read before `SetAll(true)`, which would otherwise report every node as homed.
  const bool homed = row.Has(StatusFlag::Homed);
  row.SetAll(true);
  row.Set(StatusFlag::Homed, homed);
  row.driveErrorNumber = 0;
}

void ResetStateWords(KernelData& data) {
  KernelStateFlags& s = data.state;
  s.busOk = 1;
  s.syncRunning = 1;
  s.peripheryPdoOk = 1;
  // Words missing from this list keep their values, among them `cycleRunning`, `resetPending`,
  // `limitSwitchBridge` and the two motion-end wait words.
  for (std::uint32_t* word : {&s.motionActive,
                              &s.pathActive,
                              &s.moving,
                              &s.motionStop,
                              &s.motionBreak,
                              &s.motionAbort,
                              &s.quickStopping,
                              &s.stopped,
                              &s.resuming,
                              &s.pathMode,
                              &s.pathStarted,
                              &s.teachMode,
                              &s.powerOff,
                              &s.testMode,
                              &s.axisLimitError,
                              &s.stopOnInputInitialised,
                              &s.stopOnInputActive,
                              &s.stopOnInputTriggered,
                              &s.handwheelInitialised,
                              &s.handwheelActive,
                              &s.handwheelLatched,
                              &s.handwheelF1,
                              &s.handwheelF2,
                              &s.velocityOutputActive,
                              &s.limitSwitchLeave}) {
    *word = 0;
  }
  // `handwheelOk` follows whether the handwheel is linked, while `handwheelInitialised` was
  // cleared above, so the handwheel must be set up again.
  s.handwheelOk = data.handwheel.linked != 0 ? 1 : 0;
  data.motionRuntime.handwheel.evaluate = 0;
  // Set last. ClearMotionModeFlags cleared both words, so only this path allows motion again.
  s.driveEnable = 1;
  s.haltOk = 1;
}

void ResetNodeStates(NodeConfiguration& nodes) {
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    NodeObject* node = nodes.Node(i);
    if (node == nullptr) continue;
    node->motion.inMotion = 0;
    node->motion.standing = 1;
    // Both the latched and the current row become good, so no stale fault survives the reset.
    SetGoodRowKeepingHomed(node->can->latched);
    SetGoodRowKeepingHomed(node->can->current);
    node->slave = {};
  }
}

}  // namespace

void RestoreConfiguredRecords(KernelData& data) {
  NodeConfiguration& nodes = data.nodeConfiguration;
  // With no nodes the waits fail at once and there is nothing to hold.
  const bool requestsHeld = LockNodeRequestMutexes(nodes).acquired();
  const bool accessHeld = LockNodeAccessMutexes(nodes).acquired();
  {
    // The kernel data lock is taken innermost and scoped, so it is released before the node
    // mutexes.
    KernelDataLock lock(data);
    WriteConfiguration(data);
  }
  if (accessHeld) UnlockNodeAccessMutexes(nodes);
  if (requestsHeld) UnlockNodeRequestMutexes(nodes);
}

void ClearMotionModeFlags(KernelData& data) {
  KernelDataLock lock(data);
  KernelStateFlags& s = data.state;
  for (std::uint32_t* word :
       {&s.pathMode, &s.pathStarted, &s.pathActive, &s.motionStop, &s.motionAbort, &s.motionBreak,
        &s.teachMode, &s.powerOff, &s.testMode, &s.limitSwitchLeave, &s.handwheelActive,
        &s.driveEnable, &s.haltOk}) {
    *word = 0;
  }
  data.nodeConfiguration.enableWords = {};
}

void ClearResetPending(KernelData& data) {
  KernelDataLock lock(data);
  data.state.resetPending = 0;
}

void ResetKernelState(KernelData& data, canopen::CanObjectList& canObjects) {
  // If the lock set cannot be taken, nothing changes and `cncInitialised` keeps its value.
  if (!LockStatusData(data)) return;
  ResetStateWords(data);
  data.state.SetCncInitialised(true);
  // The global slot's four message words are all reported good.
  data.globalSlot.messageOk = {1, 1, 1, 1};
  canObjects.allInOrderLatched = 1;
  canObjects.allInOrderNow = 1;
  canObjects.firstFaultyCobId = 0;
  canObjects.faultCount = 0;
  ResetNodeStates(data.nodeConfiguration);
  ForgetDriveAnswers(data);
  // This empties and stops the path, retiring pending events, and takes the axis and drive
  // settings over again.
  SetUpMotionRuntime(data);
  for (CoordinateRecord& coordinate : data.coordinates) {
    coordinate.negativeLimitOkLatched = 1;
    coordinate.positiveLimitOkLatched = 1;
    coordinate.negativeLimitOkCurrent = 1;
    coordinate.positiveLimitOkCurrent = 1;
  }
  UnlockStatusData(data);
}

bool AnyHandlingAxisMoving(const KernelData& data) {
  const KernelStateFlags& s = data.state;
  // A quick stop or stop in progress counts as no motion, even while a node has not come to a
  // standstill yet.
  if (s.quickStopping != 0 || s.stopped != 0) return false;
  const NodeConfiguration& nodes = data.nodeConfiguration;
  for (std::uint32_t i = nodes.interpolatedNodeCount; i < nodes.BoundedNodeCount(); ++i) {
    const NodeObject* node = nodes.Node(i);
    if (node == nullptr) continue;
    const bool standing = node->motion.standing != 0;
    // With a handling mode set, only the standing flag counts. With mode 0, a measured velocity
    // counts too: standing = 1 with a velocity of 0.5 still gives true.
    const bool moving = node->can->handlingMode != 0
                            ? !standing
                            : !standing || node->motion.measuredVelocity != 0.0;
    if (moving) return true;
  }
  return false;
}

bool HandlingNodeStillMoving(const NodeObject& node) {
  if (node.motion.standing == 0) return true;
  // Only a positive handling mode counts as profile mode. A node without a CAN object is judged
  // like one in velocity mode, e.g. standing = 1, commanded velocity 2.0 gives true.
  const bool profileMode = node.can && node.can->handlingMode > 0;
  return !profileMode && node.motion.commandedVelocity != 0.0;
}

}  // namespace vantor::kernel
