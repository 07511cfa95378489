/*
 * Runs an SDO upload, expedited or segmented, into a caller's buffer as a phase machine that Step
 * advances once per cycle. Start frames the initiate. Its answer either ends an expedited transfer
 * or gives the total size, after which each segment is requested with an alternating toggle and
 * checked until the last one or until the size is used up. A protocol breach or an overflow sends
 * an abort frame and waits for it to go out before ending with the invalid-message result. The
 * node's countdown, request result and records are shared with the checks in sdo_client.
 */
#include "kernel/canopen/segmented_upload.h"

#include <algorithm>
#include <array>

#include "kernel/canopen/slot_sdo.h"

namespace vantor::canopen {

bool SegmentedUpload::Start(CycleContext& cycle, NodeObject& node, std::uint16_t index,
                            std::uint8_t subindex, std::span<std::uint8_t> buffer) noexcept {
  index_ = index;
  subindex_ = subindex;
  toggle_ = false;
  remaining_ = 0;
  offset_ = 0;
  buffer_ = buffer;
  // The phase is set before framing so that a successful Start leaves Step in the initiate check;
  // a failed frame puts it back to idle.
  phase_ = Phase::Initiate;
  if (FrameSlotUpload(cycle, node, index, subindex)) return true;
  phase_ = Phase::Idle;
  node.request.requestResult = common::kKernelCanMessageInvalid;
  return false;
}

CheckState SegmentedUpload::Step(CycleContext& cycle, NodeObject& node) noexcept {
  switch (phase_) {
    case Phase::Initiate:
      return Initiate(cycle, node);
    case Phase::Segment:
      return Segment(cycle, node);
    case Phase::Aborting: {
      common::StatusCode sendResult = common::kKernelSuccess;
      if (CheckFrameSent(cycle.exchange, node.sendRecord, node.request.countdown, sendResult) ==
          CheckState::Pending) {
        return CheckState::Pending;
      }
      // Whether the abort went out or not, the transfer failed.
      phase_ = Phase::Idle;
      node.request.requestResult = common::kKernelCanMessageInvalid;
      return CheckState::Done;
    }
    // An idle transfer, whether never started or already ended, reports Done with the
    // invalid-message result.
    case Phase::Idle:
      break;
  }
  node.request.requestResult = common::kKernelCanMessageInvalid;
  return CheckState::Done;
}

CheckState SegmentedUpload::Initiate(CycleContext& cycle, NodeObject& node) noexcept {
  std::array<std::uint8_t, 4> first{};
  InitiateAnswer answer;
  const SdoExpectation expected{false, index_, subindex_, node.answerRecord, 0};
  if (CheckSdoInitiateResponse(cycle.exchange, expected, answer, node.request.countdown,
                               node.request.requestResult, first) == CheckState::Pending) {
    return CheckState::Pending;
  }
  // A failed initiate ends here with the check's result kept and no abort sent.
  if (node.request.requestResult != common::kKernelSuccess) {
    phase_ = Phase::Idle;
    return CheckState::Done;
  }
  if (answer.expedited) {
    // An expedited answer of up to four bytes must fit the buffer; for example, three bytes into a
    // two-byte buffer abort with out of memory.
    if (answer.byteCount > buffer_.size()) return Abort(cycle, node, sdo_abort::kOutOfMemory);
    std::copy_n(first.begin(), answer.byteCount, buffer_.begin());
    offset_ = answer.byteCount;
    phase_ = Phase::Idle;
    return CheckState::Done;
  }
  // A segmented initiate carries the total size as a little-endian 32-bit value, so bytes 10 00 00
  // 00 mean 16 bytes to come.
  remaining_ = ValueOf(first);
  if (remaining_ > buffer_.size()) return Abort(cycle, node, sdo_abort::kOutOfMemory);
  if (remaining_ == 0) {
    phase_ = Phase::Idle;
    return CheckState::Done;
  }
  return RequestSegment(cycle, node);
}

CheckState SegmentedUpload::Segment(CycleContext& cycle, NodeObject& node) noexcept {
  SegmentAnswer answer;
  const SegmentState state = CheckSdoSegmentResponse(
      cycle.exchange, toggle_, remaining_, node.answerRecord, node.request.countdown,
      node.request.requestResult, answer, buffer_, offset_);
  switch (state) {
    case SegmentState::Pending:
      return CheckState::Pending;
    case SegmentState::WouldOverflow:
      return Abort(cycle, node, sdo_abort::kOutOfMemory);
    case SegmentState::Done:
      break;
  }
  // An invalid-message result is a protocol breach that the server is told of; the toggle flag
  // picks the abort code.
  if (node.request.requestResult == common::kKernelCanMessageInvalid) {
    const bool toggleWrong = answer.toggleMismatch;
    return Abort(cycle, node,
                 toggleWrong ? sdo_abort::kToggleNotAlternated : sdo_abort::kCommandInvalid);
  }
  if (node.request.requestResult != common::kKernelSuccess) {
    phase_ = Phase::Idle;
    return CheckState::Done;
  }
  offset_ += answer.count;
  // Capped so that a segment longer than what is left brings the remaining count to zero instead
  // of wrapping.
  remaining_ -= std::min<std::uint32_t>(answer.count, remaining_);
  if (answer.last || remaining_ == 0) {
    phase_ = Phase::Idle;
    return CheckState::Done;
  }
  // The toggle alternates per segment request, starting from false as Start set it.
  toggle_ = !toggle_;
  return RequestSegment(cycle, node);
}

CheckState SegmentedUpload::RequestSegment(CycleContext& cycle, NodeObject& node) noexcept {
  node.request.countdown = node.countdownReload;
  if (!BuildSdoSegmentRequest(cycle.exchange, toggle_, RouteOf(node))) {
    phase_ = Phase::Idle;
    node.request.requestResult = common::kKernelCanMessageInvalid;
    return CheckState::Done;
  }
  phase_ = Phase::Segment;
  return CheckState::Pending;
}

CheckState SegmentedUpload::Abort(CycleContext& cycle, NodeObject& node,
                                  std::uint32_t abortCode) noexcept {
  ReleaseRecord(cycle.exchange, node.answerRecord);
  node.request.countdown = node.countdownReload;
  if (!SendSdoAbort(cycle.exchange, index_, subindex_, node.sdoRequestCobId, node.sendRecord,
                    abortCode)) {
    phase_ = Phase::Idle;
    node.request.requestResult = common::kKernelCanMessageInvalid;
    return CheckState::Done;
  }
  phase_ = Phase::Aborting;
  return CheckState::Pending;
}

}  // namespace vantor::canopen
