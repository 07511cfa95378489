/*
 * Builds node objects from their setup and implements the request-slot protocol shared by the
 * command handlers and the cycle. ArmNodeRequest installs a step function, and RunNodeSteps calls
 * each installed step once per cycle with its 1-based number. A step ends its request through
 * FinishNodeRequest, FinishNodeRequestWith or FrameOrFinish, which uninstall the step and set the
 * completion signal. When the cycle leaves, CompletePendingRequests does the same for every slot
 * still installed, the global one included. The table helpers scan only the first Count() entries
 * and skip null ones.
 */
#include "kernel/canopen/node_object.h"

#include <cmath>
#include <limits>

namespace vantor::canopen {

std::int32_t CountdownReloadFor(double answerTimeoutMicroseconds,
                                std::uint32_t cycleMicroseconds) noexcept {
  // A zero cycle time or a non-finite time-out gives a one-cycle countdown and avoids the
  // division.
  if (cycleMicroseconds == 0 || !std::isfinite(answerTimeoutMicroseconds)) return 1;
  // For example, 2500 µs at 1000 µs cycles gives trunc(2.5) = 2, which is returned as 3; a
  // negative time-out counts by its magnitude.
  const double cycles = std::trunc(std::fabs(answerTimeoutMicroseconds) / cycleMicroseconds);
  // An absurd time-out from the record is held at the longest countdown the
  // slot can count rather than wrapping into a negative one.
  constexpr double kLongest = std::numeric_limits<std::int32_t>::max() - 1;
  // Clamping to max − 1 before adding one keeps the sum within int32.
  return static_cast<std::int32_t>(cycles < kLongest ? cycles : kLongest) + 1;
}

// The axis count is clamped so the axes loop stays inside the array; for example, 10 becomes 8.
// The feedback identifier always uses transmit PDO 1, while the receive PDOs use the setup's
// numbers.
NodeObject::NodeObject(const NodeSetup& setup) noexcept
    : handlingAxis(setup.handlingAxis),
      handlingMode(setup.handlingMode),
      axisCount(setup.axisCount < kMaxNodeAxes ? setup.axisCount
                                               : static_cast<std::uint32_t>(kMaxNodeAxes)),
      nodeId(setup.nodeId),
      sendRecord(setup.sendRecord),
      answerRecord(setup.answerRecord),
      countdownReload(CountdownReloadFor(setup.answerTimeoutMicroseconds, setup.cycleMicroseconds)),
      controlRpdo(setup.controlRpdo),
      motionRpdo(setup.motionRpdo),
      controlRpdoCobId(MakeRpdoCobId(setup.controlRpdo, setup.nodeId)),
      setpointRpdoCobId(MakeRpdoCobId(setup.motionRpdo, setup.nodeId)),
      feedbackTpdoCobId(MakeTpdoCobId(1, setup.nodeId)),
      timeStampSource(setup.timeStampSource),
      sdoRequestCobId(MakeSdoRequestCobId(setup.nodeId)),
      sdoResponseCobId(MakeSdoResponseCobId(setup.nodeId)),
      startUpMode(setup.startUpMode) {
  // The boot time becomes whole milliseconds; for example, 2,500,700 µs gives 2500, and a
  // non-finite or out-of-range value gives 0.
  const double bootMs = std::trunc(setup.bootTimeMicroseconds / 1000.0);
  bootTimeMs = std::isfinite(bootMs) && std::fabs(bootMs) < std::numeric_limits<std::int32_t>::max()
                   ? static_cast<std::int32_t>(bootMs)
                   : 0;
  for (std::uint32_t i = 0; i < axisCount; ++i) {
    NodeAxis& axis = axes[i];
    // Only the first axisCount entries are read, and each axis gets the SDO identifiers of its own
    // node id.
    axis.nodeId = setup.axisNodeIds[i];
    axis.sdoRequestCobId = MakeSdoRequestCobId(axis.nodeId);
    axis.sdoResponseCobId = MakeSdoResponseCobId(axis.nodeId);
  }
  request.completionEvent = setup.completionEvent;
  // The request points at the node's own record; SteppedNode relies on this pointer being set.
  request.requestRecord = &requestRecord;
}

// A linear scan that returns the first node using that answer record.
NodeObject* NodeTable::ByAnswerRecord(std::uint32_t record) const noexcept {
  for (std::uint32_t i = 0; i < Count(); ++i) {
    if (nodes[i] != nullptr && nodes[i]->answerRecord == record) return nodes[i];
  }
  return nullptr;
}

void NodeTable::UpdateLargestAxisCount() noexcept {
  // With no nodes, or only null entries, the result stays 0.
  largestAxisCount = 0;
  for (std::uint32_t i = 0; i < Count(); ++i) {
    if (nodes[i] != nullptr && nodes[i]->axisCount > largestAxisCount) {
      largestAxisCount = nodes[i]->axisCount;
    }
  }
}

NodeMask NodeTable::NodesWithAxes() const noexcept {
  NodeMask mask = 0;
  for (std::uint32_t k = 0; k < Count(); ++k) {
    // The bit index is the 0-based table index; for example, axes on the first and third nodes
    // give 0b101.
    if (nodes[k] != nullptr && nodes[k]->axisCount != 0) mask |= NodeMask{1} << k;
  }
  return mask;
}

NodeObject* SteppedNode(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* node = cycle.nodes.ByNumber(nodeNumber);
  // A node without a request record counts as absent, so step functions can use the record after
  // this check.
  if (node == nullptr || node->request.requestRecord == nullptr) return nullptr;
  return node;
}

void FinishNodeRequest(NodeObject& node) noexcept {
  node.request.step = 0;
  node.request.stepFunction = nullptr;
  // Step and function are cleared before the signal is set, so a woken waiter finds the slot idle.
  if (node.request.completionEvent != nullptr) node.request.completionEvent->Set();
}

void FinishNodeRequestWith(NodeObject& node, common::StatusCode result) noexcept {
  node.request.requestResult = result;
  FinishNodeRequest(node);
}

void FrameOrFinish(NodeObject& node, bool framed, std::int32_t nextStep) noexcept {
  if (!framed) {
    FinishNodeRequestWith(node, common::kKernelCanMessageInvalid);
    return;
  }
  // The request stays installed, and the next cycle's call handles `nextStep`.
  node.request.step = nextStep;
}

void ArmNodeRequest(NodeObject& node, NodeStepFunction step, std::int32_t startStep) noexcept {
  // The reset comes before the step is installed, so a set left from the previous request cannot
  // satisfy the new wait.
  if (node.request.completionEvent != nullptr) node.request.completionEvent->Reset();
  node.request.stepFunction = step;
  node.request.step = startStep;
  node.stopFlag = 0;
}

void RunNodeSteps(CycleContext& cycle) noexcept {
  for (std::uint32_t i = 0; i < cycle.nodes.Count(); ++i) {
    NodeObject* node = cycle.nodes.nodes[i];
    if (node != nullptr && node->request.stepFunction != nullptr) {
      // The number passed is the index plus one, which matches ByNumber and SteppedNode.
      node->request.stepFunction(cycle, i + 1);
    }
  }
}

void CompletePendingRequests(NodeTable& nodes, GlobalRequest* global) noexcept {
  for (std::uint32_t i = 0; i < nodes.Count(); ++i) {
    NodeObject* node = nodes.nodes[i];
    if (node == nullptr || node->request.stepFunction == nullptr) continue;
    // Pending node requests end with success rather than an error.
    FinishNodeRequestWith(*node, common::kKernelSuccess);
  }
  // The global slot is optional and is completed the same way as a node slot.
  if (global != nullptr && global->stepFunction != nullptr) {
    global->stepFunction = nullptr;
    global->step = 0;
    global->requestResult = common::kKernelSuccess;
    if (global->completionEvent != nullptr) global->completionEvent->Set();
  }
}

}  // namespace vantor::canopen
