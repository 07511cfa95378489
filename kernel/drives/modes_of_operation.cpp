/*
 * Sets each node's and axis's DS402 mode of operation through a cyclic step machine. PrepareMode
 * puts the working mode into the request record; RunOnNodes or RunStepOnAxes then calls
 * ModeOfOperationStep on each cycle. Each step frames one SDO transfer, and the next step awaits
 * its answer: mode, the mode's own set-up, then enable operation. SetModes handles nodes first and
 * axes after. SetStartModes first reassigns handling roles from the interpolated node count and
 * then re-reads the position of nodes that were handling before.
 */
#include "kernel/drives/modes_of_operation.h"

#include <array>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/slot_sdo.h"
#include "kernel/drives/axis_services.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

// Each step checks the write or read framed by the one before.
namespace step {
constexpr std::int32_t kWriteMode = 1;
constexpr std::int32_t kAfterMode = 2;
constexpr std::int32_t kAfterPositionRead = 3;
constexpr std::int32_t kAfterTarget = 4;
constexpr std::int32_t kAfterTargetVelocity = 5;
constexpr std::int32_t kAfterControlword = 6;
}  // namespace step

constexpr std::uint8_t kByteSize = 1;
constexpr std::uint8_t kWordSize = 2;
constexpr std::uint8_t kLongSize = 4;

// Passes the framing outcome and the step that will await the answer to FrameOrFinish.
void Download(CycleContext& cycle, NodeObject& node, std::uint16_t index, std::uint8_t size,
              std::uint32_t value, std::int32_t nextStep) noexcept {
  FrameOrFinish(node, FrameSlotDownload(cycle, node, index, 0, size, value), nextStep);
}

void EnableOperation(CycleContext& cycle, NodeObject& node) noexcept {
  Download(cycle, node, object::kControlword, kWordSize, ds402::kEnableOperation,
           step::kAfterControlword);
}

// True once the download's answer came and was good; a failed one has
// finished the request with its result.
bool Written(CycleContext& cycle, NodeObject& node, std::uint16_t index) noexcept {
  // While the answer is pending, it returns false without finishing, so the same step runs again
  // next cycle.
  if (AwaitSlotDownload(cycle, node, index, 0) == CheckState::Pending) return false;
  if (node.request.requestResult != common::kKernelSuccess) {
    FinishNodeRequest(node);
    return false;
  }
  return true;
}

// What follows the mode: its own set-up, then enable operation.
void AfterMode(CycleContext& cycle, NodeObject& node, std::uint8_t mode) noexcept {
  // Interpolated position goes straight to enable operation. Profile position first reads the
  // position demand. Any other mode writes target velocity 0.
  switch (mode) {
    case ds402::kInterpolatedPositionMode:
      EnableOperation(cycle, node);
      return;
    case ds402::kProfilePositionMode:
      FrameOrFinish(node, FrameSlotUpload(cycle, node, object::kPositionDemand, 0),
                    step::kAfterPositionRead);
      return;
    default:
      Download(cycle, node, object::kTargetVelocity, kLongSize, 0, step::kAfterTargetVelocity);
      return;
  }
}

// Prepares every node's record with its working mode.
void PrepareMode(NodeObject& node) noexcept {
  RequestRecord& record = *node.request.requestRecord;
  // Resets the whole record so fields from an earlier request do not carry over; the mode is the
  // only field set.
  record = RequestRecord{};
  record.Set(mode_request::kMode, WorkingModeOf(node));
}

[[nodiscard]] StatusCode SetModesOnNodes(ServiceContext& context, NodeMask mask) noexcept {
  // Collection runs with mark true, so a node whose mode step fails is marked.
  const StatusCode run = RunOnNodes(context, mask, ModeOfOperationStep,
                                    [](NodeObject& node, std::uint32_t) { PrepareMode(node); });
  if (run != common::kKernelSuccess) return run;
  return CollectMaskedResults(context, true, mask, -1);
}

[[nodiscard]] StatusCode SetModesOnAxes(ServiceContext& context, NodeMask mask) noexcept {
  // An axis works in its node's mode.
  return RunStepOnAxes(context, mask, ModeOfOperationStep, true,
                       [](NodeObject& node, std::uint32_t, std::int32_t) { PrepareMode(node); });
}

[[nodiscard]] StatusCode SetModes(ServiceContext& context, NodeMask mask) noexcept {
  const StatusCode nodes = SetModesOnNodes(context, mask);
  // Only a stopped cycle skips the axes; node failures still let them run, and CombineResults
  // merges both results.
  if (nodes == kernel::kCycleNotRunning) return nodes;
  return CombineResults(nodes, SetModesOnAxes(context, mask));
}

NodeMask SingleNode(const ServiceContext& context, std::uint32_t nodeIndex) noexcept {
  // An index past the table or an empty slot gives 0, which the callers turn into
  // kKernelOperationFailed.
  return nodeIndex < context.nodes.Count() && context.nodes.nodes[nodeIndex] != nullptr
             ? NodeMask{1} << nodeIndex
             : NodeMask{0};
}

}  // namespace

std::uint8_t WorkingModeOf(const NodeObject& node) noexcept {
  // A node that is not a handling axis gets interpolated position. A handling axis gets profile
  // position when handlingMode is above 0, and profile velocity otherwise.
  if (node.handlingAxis == 0) return ds402::kInterpolatedPositionMode;
  return node.handlingMode > 0 ? ds402::kProfilePositionMode : ds402::kProfileVelocityMode;
}

void ModeOfOperationStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  RequestRecord& record = *node->request.requestRecord;
  const std::uint8_t mode = record.Get(mode_request::kMode);
  switch (node->request.step) {
    case step::kWriteMode:
      Download(cycle, *node, object::kModesOfOperation, kByteSize, mode, step::kAfterMode);
      return;
    case step::kAfterMode:
      if (Written(cycle, *node, object::kModesOfOperation)) AfterMode(cycle, *node, mode);
      return;
    case step::kAfterPositionRead: {
      std::array<std::uint8_t, kLongSize> value{};
      if (AwaitSlotUpload(cycle, *node, object::kPositionDemand, 0, kLongSize, value) ==
          CheckState::Pending) {
        return;
      }
      if (node->request.requestResult != common::kKernelSuccess) {
        FinishNodeRequest(*node);
        return;
      }
      // The demand is kept in the record and written back as the target, so the drive holds where
      // it stands when the mode changes.
      record.Set(mode_request::kPositionDemand, ValueOf(value));
      Download(cycle, *node, object::kTargetPosition, kLongSize,
               record.Get(mode_request::kPositionDemand), step::kAfterTarget);
      return;
    }
    case step::kAfterTarget:
      if (Written(cycle, *node, object::kTargetPosition)) EnableOperation(cycle, *node);
      return;
    case step::kAfterTargetVelocity:
      if (Written(cycle, *node, object::kTargetVelocity)) EnableOperation(cycle, *node);
      return;
    case step::kAfterControlword:
      if (Written(cycle, *node, object::kControlword)) FinishNodeRequest(*node);
      return;
    default:
      // An unknown step number ends the request with kKernelCanMessageInvalid.
      FinishNodeRequestWith(*node, common::kKernelCanMessageInvalid);
      return;
  }
}

StatusCode SetAllModesOfOperation(ServiceContext& context) noexcept {
  return SetModes(context, context.nodes.AllNodes());
}

StatusCode SetAllModesOfOperationOnAxes(ServiceContext& context) noexcept {
  return SetModesOnAxes(context, context.nodes.AllNodes());
}

StatusCode SetNodeModeOfOperation(ServiceContext& context, std::uint32_t nodeIndex) noexcept {
  const NodeMask mask = SingleNode(context, nodeIndex);
  if (mask == 0) return common::kKernelOperationFailed;
  return SetModes(context, mask);
}

StatusCode SetNodeModeOfOperationOnAxes(ServiceContext& context, std::uint32_t nodeIndex) noexcept {
  const NodeMask mask = SingleNode(context, nodeIndex);
  if (mask == 0) return common::kKernelOperationFailed;
  return SetModesOnAxes(context, mask);
}

StatusCode SetStartModes(ServiceContext& context) noexcept {
  NodeMask wereHandling = 0;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    const std::uint32_t interpolated = context.host.InterpolatedNodeCount();
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr) continue;
      // Remembered before the roles change, so the re-read covers nodes that were handling axes
      // before this call.
      if (node->handlingAxis != 0) wereHandling |= NodeMask{1} << k;
      // For example, with 4 interpolated nodes and 6 in the table, indices 4 and 5 become handling
      // axes; handlingMode 1 puts them in profile position.
      node->handlingAxis = k >= interpolated ? 1 : 0;
      node->handlingMode = 1;
    }
  }
  const StatusCode modes = SetAllModesOfOperation(context);
  // Without former handling nodes, there is nothing to re-read.
  if (modes == kernel::kCycleNotRunning || wereHandling == 0) return modes;

  SdoRecords records{};
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    records[k] = MakeSdoRecord(object::kPositionDemand, 0, kLongSize);
  }
  const StatusCode read = SdoUploadFromNodes(context, wereHandling, records);
  if (read == kernel::kCycleNotRunning) return read;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    // lastResult filters out nodes whose upload failed; they keep their previous position.
    if (node == nullptr || (wereHandling & (NodeMask{1} << k)) == 0 ||
        node->request.lastResult != common::kKernelSuccess) {
      continue;
    }
    node->position = static_cast<std::int32_t>(records[k].Get(sdo_request::kValue));
    // The axis record takes the position only when the node is homed in the current row.
    if (node->current.Has(kernel::StatusFlag::Homed))
      context.host.TakeNodePositionIntoAxisRecord(k);
  }
  return CombineResults(modes, read);
}

}  // namespace vantor::canopen
