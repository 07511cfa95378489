/*
 * Runs the upload of a text object on a node's request slot as a small state machine, one step per
 * cycle, with its state (index, subindex, toggle, bytes remaining and received) kept in the
 * request record between cycles. StepStringUpload frames the initiate request, then CheckInitiate
 * either takes an expedited answer whole or starts the segments. CheckSegment then requests and
 * checks segments with an alternating toggle until the last one or the text limit. When the limit
 * is reached with more still coming, CutAndAbort sends an abort and AwaitAbort waits for that
 * frame before the upload ends. Every path that ends successfully leaves the text zero-terminated
 * in the record, where UploadedText reads it.
 */
#include "kernel/canopen/string_upload.h"

#include <algorithm>
#include <array>

#include "kernel/canopen/slot_sdo.h"

namespace vantor::canopen {

namespace {

namespace su = string_upload_request;
using common::StatusCode;

enum Step : std::int32_t {
  kFrameInitiate = kStringUploadFirstStep,
  kCheckInitiate,
  kCheckSegment,
  kAwaitAbort,
};
// Breaks the build if a step is added without raising kStringUploadSteps, which later step
// functions number from.
static_assert(kAwaitAbort == kStringUploadSteps);

// The field is kMaxText + 1 = 50 bytes, so index kMaxText is always left for the terminator.
std::span<std::uint8_t> TextBytes(RequestRecord& record) noexcept {
  return record.MutableBytes().subspan(su::kText.kOffset, su::kText.kLength);
}

// Clamps the terminator position, e.g. a length of 60 puts the zero at index 49.
CheckState Terminated(NodeObject& node, std::size_t length) noexcept {
  TextBytes(*node.request.requestRecord)[std::min(length, su::kMaxText)] = 0;
  node.request.requestResult = common::kKernelSuccess;
  return CheckState::Done;
}

CheckState FailedWith(NodeObject& node, StatusCode result) noexcept {
  node.request.requestResult = result;
  return CheckState::Done;
}

// Received this far with more still to come: the text is cut at its limit
// and the server told that the transfer ends.
CheckState CutAndAbort(CycleContext& cycle, NodeObject& node, std::size_t received) noexcept {
  RequestRecord& record = *node.request.requestRecord;
  TextBytes(record)[std::min(received, su::kMaxText)] = 0;
  // No further segment answer is awaited once the abort is decided, so the answer record is given
  // back first.
  ReleaseRecord(cycle.exchange, node.answerRecord);
  // The reloaded countdown bounds AwaitAbort's wait for the abort frame to go out.
  node.request.countdown = node.countdownReload;
  if (!SendSdoAbort(cycle.exchange, record.Get(su::kIndex), record.Get(su::kSubindex),
                    node.sdoRequestCobId, node.sendRecord)) {
    return FailedWith(node, common::kKernelCanMessageInvalid);
  }
  // Pending here with the text already terminated; only the send of the abort remains.
  node.request.step = kAwaitAbort;
  return CheckState::Pending;
}

CheckState RequestSegment(CycleContext& cycle, NodeObject& node, bool toggle) noexcept {
  // Each segment gets a fresh countdown, so the time limit applies per answer and not to the whole
  // transfer.
  node.request.countdown = node.countdownReload;
  if (!BuildSdoSegmentRequest(cycle.exchange, toggle, RouteOf(node))) {
    return FailedWith(node, common::kKernelCanMessageInvalid);
  }
  node.request.step = kCheckSegment;
  return CheckState::Pending;
}

CheckState CheckInitiate(CycleContext& cycle, NodeObject& node) noexcept {
  RequestRecord& record = *node.request.requestRecord;
  std::array<std::uint8_t, 4> first{};
  InitiateAnswer answer;
  const SdoExpectation expected{false, record.Get(su::kIndex), record.Get(su::kSubindex),
                                node.answerRecord, 0};
  // Pending until an answer or the countdown's end; the check itself writes requestResult, so a
  // timeout or abort from the server ends the upload at the next line.
  if (CheckSdoInitiateResponse(cycle.exchange, expected, answer, node.request.countdown,
                               node.request.requestResult, first) == CheckState::Pending) {
    return CheckState::Pending;
  }
  if (node.request.requestResult != common::kKernelSuccess) return CheckState::Done;
  if (answer.expedited) {
    // Clamped to the four data bytes, e.g. a byteCount of 3 copies 3 bytes and terminates at index
    // 3.
    const std::size_t count = std::min<std::size_t>(answer.byteCount, first.size());
    std::copy_n(first.begin(), count, TextBytes(record).begin());
    record.Set(su::kReceived, static_cast<std::uint32_t>(count));
    return Terminated(node, count);
  }
  // The four data bytes of a non-expedited answer, taken as a value, become the count still to
  // come.
  record.Set(su::kRemaining, ValueOf(first));
  record.Set(su::kReceived, 0u);
  record.Set(su::kToggle, std::uint8_t{0});
  // A server announcing zero bytes ends the upload with an empty text and no segment request.
  if (record.Get(su::kRemaining) == 0) return Terminated(node, 0);
  // The first segment request carries toggle 0.
  return RequestSegment(cycle, node, false);
}

CheckState CheckSegment(CycleContext& cycle, NodeObject& node) noexcept {
  RequestRecord& record = *node.request.requestRecord;
  const bool toggle = record.Get(su::kToggle) != 0;
  // Read back from the record because each call handles one cycle and the values must survive
  // until the next.
  std::uint32_t remaining = record.Get(su::kRemaining);
  std::uint32_t received = record.Get(su::kReceived);
  // The text field less its terminator: a segment never writes beyond it.
  const std::span<std::uint8_t> text = TextBytes(record).first(su::kMaxText);
  SegmentAnswer answer;
  const SegmentState state = CheckSdoSegmentResponse(
      cycle.exchange, toggle, remaining, node.answerRecord, node.request.countdown,
      node.request.requestResult, answer, text, received);
  if (state == SegmentState::Pending) return CheckState::Pending;
  // A short segment earlier left less room than a full one needs.
  if (state == SegmentState::WouldOverflow) return CutAndAbort(cycle, node, received);
  if (node.request.requestResult != common::kKernelSuccess) return CheckState::Done;
  received += answer.count;
  // Clamped so a segment longer than announced cannot wrap: remaining 3 and a 7-byte segment give
  // 0.
  remaining -= std::min<std::uint32_t>(answer.count, remaining);
  // Either a zero count or the server's last-segment flag ends the transfer.
  const bool more = remaining > 0 && !answer.last;
  record.Set(su::kReceived, received);
  record.Set(su::kRemaining, remaining);
  // With 7-byte segments and a 60-byte text, received reaches 49 after the seventh; 11 remain, so
  // the text is cut at 49 and the server is aborted.
  if (received >= su::kMaxText) {
    record.Set(su::kReceived, static_cast<std::uint32_t>(su::kMaxText));
    return more ? CutAndAbort(cycle, node, su::kMaxText) : Terminated(node, su::kMaxText);
  }
  if (!more) return Terminated(node, received);
  // The stored toggle and the one sent in the next request are flipped together, so the next check
  // expects the new value.
  record.Set(su::kToggle, static_cast<std::uint8_t>(toggle ? 0 : 1));
  return RequestSegment(cycle, node, !toggle);
}

// The text was kept before the abort went out: the upload succeeds
// whether or not the abort frame reached the bus.
CheckState AwaitAbort(CycleContext& cycle, NodeObject& node) noexcept {
  // The send's own result is kept only locally and never reaches the request result.
  StatusCode sent = common::kKernelSuccess;
  if (CheckFrameSent(cycle.exchange, node.sendRecord, node.request.countdown, sent) ==
      CheckState::Pending) {
    return CheckState::Pending;
  }
  node.request.requestResult = common::kKernelSuccess;
  return CheckState::Done;
}

}  // namespace

void PrepareStringUpload(RequestRecord& record, std::uint16_t index,
                         std::uint8_t subindex) noexcept {
  record.Set(su::kIndex, index);
  record.Set(su::kSubindex, subindex);
  record.Set(su::kToggle, std::uint8_t{0});
  record.Set(su::kRemaining, 0u);
  record.Set(su::kReceived, 0u);
  TextBytes(record)[0] = 0;
}

CheckState StepStringUpload(CycleContext& cycle, NodeObject& node) noexcept {
  RequestRecord& record = *node.request.requestRecord;
  // The step persists in the slot, so each call resumes where the previous cycle left off.
  switch (node.request.step) {
    case kFrameInitiate:
      if (!FrameSlotUpload(cycle, node, record.Get(su::kIndex), record.Get(su::kSubindex))) {
        return FailedWith(node, common::kKernelCanMessageInvalid);
      }
      node.request.step = kCheckInitiate;
      return CheckState::Pending;
    case kCheckInitiate:
      return CheckInitiate(cycle, node);
    case kCheckSegment:
      return CheckSegment(cycle, node);
    case kAwaitAbort:
      return AwaitAbort(cycle, node);
    // A step outside 1 to 4 fails the request rather than being ignored.
    default:
      return FailedWith(node, common::kKernelCanMessageInvalid);
  }
}

void StringUploadStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  // A null node means there is nothing to step for this number this cycle.
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  // Only the bare upload finishes the slot; callers of StepStringUpload that go on do it
  // themselves.
  if (StepStringUpload(cycle, *node) == CheckState::Done) FinishNodeRequest(*node);
}

std::string_view UploadedText(const RequestRecord& record) noexcept {
  const auto text = record.Bytes().subspan(su::kText.kOffset, su::kText.kLength);
  // If no zero is found the whole 50-byte field is returned; paths that end successfully always
  // write a terminator within it.
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(end - text.begin())};
}

}  // namespace vantor::canopen
