/*
 * Step functions the cycle calls once per cycle for a node's request slot, each working in two
 * phases. Step 1 builds a frame from the slot's request record or from fixed values. Step 2 polls
 * the exchange each cycle until it is done and then finishes the request. If the frame cannot be
 * built in step 1, the request finishes at once with kKernelCanMessageInvalid and never reaches
 * step 2. When SteppedNode yields no node, the call does nothing.
 */
#include "kernel/canopen/node_steps.h"

#include <algorithm>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/slot_sdo.h"

namespace vantor::canopen {

namespace {

// Step 1 matches RunOnNodes' default startStep, so a freshly armed slot starts by framing.
constexpr std::int32_t kFrameStep = 1;
constexpr std::int32_t kCheckStep = 2;

// The first four bytes of the record: where an upload leaves its value.
std::span<std::uint8_t> ValueBytes(RequestRecord& record) noexcept {
  // The upload writes straight into these bytes, and the services read its value from the record
  // afterwards.
  return record.MutableBytes().first(4);
}

void UploadInto(CycleContext& cycle, NodeObject& node, std::uint16_t index, std::uint8_t subindex,
                std::uint8_t size) noexcept {
  RequestRecord& record = *node.request.requestRecord;
  // Index, subindex and size come in as arguments, so the same sequence serves both the
  // record-driven upload and the fixed position-demand read.
  if (node.request.step == kFrameStep) {
    if (!FrameSlotUpload(cycle, node, index, subindex)) {
      FinishNodeRequestWith(node, common::kKernelCanMessageInvalid);
      return;
    }
    node.request.step = kCheckStep;
    return;
  }
  // Until the check reports Done, the step stays at 2 and is polled again next cycle.
  if (AwaitSlotUpload(cycle, node, index, subindex, size, ValueBytes(record)) == CheckState::Done) {
    FinishNodeRequest(node);
  }
}

// Sends a frame once from the node's send record and waits for the driver's
// report.
void SendFrameOnce(CycleContext& cycle, NodeObject& node, const CanFrame& frame) noexcept {
  if (node.request.step == kFrameStep) {
    // The countdown is reloaded before sending, giving CheckFrameSent a fresh budget for each
    // frame.
    node.request.countdown = node.countdownReload;
    if (!WriteSendOnceRecord(cycle.exchange, frame, node.sendRecord)) {
      FinishNodeRequestWith(node, common::kKernelCanMessageInvalid);
      return;
    }
    node.request.step = kCheckStep;
    return;
  }
  // While the send is still pending, the request stays at step 2.
  if (CheckFrameSent(cycle.exchange, node.sendRecord, node.request.countdown,
                     node.request.requestResult) == CheckState::Done) {
    FinishNodeRequest(node);
  }
}

}  // namespace

void SdoUploadStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  const RequestRecord& record = *node->request.requestRecord;
  UploadInto(cycle, *node, record.Get(sdo_request::kIndex), record.Get(sdo_request::kSubindex),
             record.Get(sdo_request::kSize));
}

void SdoDownloadStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  const RequestRecord& record = *node->request.requestRecord;
  const std::uint16_t index = record.Get(sdo_request::kIndex);
  const std::uint8_t subindex = record.Get(sdo_request::kSubindex);
  // The index and subindex are read at every step, so the check in step 2 compares against the
  // same object that step 1 framed.
  if (node->request.step == kFrameStep) {
    if (!FrameSlotDownload(cycle, *node, index, subindex, record.Get(sdo_request::kSize),
                           record.Get(sdo_request::kValue))) {
      FinishNodeRequestWith(*node, common::kKernelCanMessageInvalid);
      return;
    }
    node->request.step = kCheckStep;
    return;
  }
  if (AwaitSlotDownload(cycle, *node, index, subindex) == CheckState::Done) {
    FinishNodeRequest(*node);
  }
}

void ReadPositionDemandStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  // Reads the position-demand object, subindex 0, as four bytes, whatever index fields the record
  // holds. The result lands in the record's first four bytes.
  UploadInto(cycle, *node, object::kPositionDemand, 0, 4);
}

void RawFrameStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  const RequestRecord& record = *node->request.requestRecord;
  CanFrame frame;
  frame.cobId = record.Get(raw_frame_request::kCobId);
  // The record's length is clamped to the CAN data size, so a larger stored length copies no more
  // than one frame's bytes.
  frame.length =
      std::min<std::uint8_t>(record.Get(raw_frame_request::kLength), common::kCanDataSize);
  const auto data = record.GetBytes(raw_frame_request::kData);
  std::copy_n(data.begin(), frame.length, frame.data.begin());
  SendFrameOnce(cycle, *node, frame);
}

void NmtCommandStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  const RequestRecord& record = *node->request.requestRecord;
  CanFrame frame;
  frame.cobId = cob_base::kNmt;
  frame.length = nmt::kFrameLength;
  frame.data[0] = static_cast<std::uint8_t>(record.Get(nmt_request::kCommand));
  // When kUseOwnNode is non-zero the command is addressed to this slot's own node ID. Otherwise it
  // goes to the ID given in the record.
  frame.data[1] = record.Get(nmt_request::kUseOwnNode) != 0
                      ? node->nodeId
                      : static_cast<std::uint8_t>(record.Get(nmt_request::kNodeId));
  SendFrameOnce(cycle, *node, frame);
}

}  // namespace vantor::canopen
