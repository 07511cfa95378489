/*
 * Keeps sending the path slots to the library until the kernel's queue is full. Fill repeats Step,
 * which makes an event registration, an empty step or a segment send. Judge sorts each status into
 * move on, repeat, queue full or failure, and Advance wraps the slot from the last path slot back
 * to the first. slot_, step_, emptyStepMade_ and rounds_ carry over between fills, so Continue
 * resumes where the last fill stopped.
 */
#include "testprog/runs/path_fill_loop.h"

#include <string>

#include "common/status_code.h"

namespace vantor::testprog {
namespace {

// The library's DLL path buffer is full.
constexpr LinkoraStatus kDllBufferFull = common::kLibraryDllPathBufferActive;
// The kernel's segment queue is full.
constexpr LinkoraStatus kKernelQueueFull = common::kKernelPathBufferError;

}  // namespace

bool HasPathSegment(const SegmentSlots& slots) {
  // Slots are numbered from 1, hence slot - 1 as the array index.
  for (int slot = kFirstPathSlot; slot <= kLastPathSlot; ++slot) {
    if (slots[static_cast<std::size_t>(slot - 1)].used) return true;
  }
  return false;
}

PathFillLoop::PathFillLoop(RunsLibrary& library, const SegmentSlots& slots, bool dllBuffer,
                           std::function<void(int)> setEvent)
    : library_(library), slots_(slots), dllBuffer_(dllBuffer), setEvent_(std::move(setEvent)) {}

PathFillLoop::Result PathFillLoop::FirstFill() { return Fill(true); }

PathFillLoop::Result PathFillLoop::Continue() { return Fill(false); }

void PathFillLoop::Advance() {
  slot_ = slot_ >= kLastPathSlot ? kFirstPathSlot : slot_ + 1;
  if (slot_ == kFirstPathSlot) {
    emptyStepMade_ = false;
    ++rounds_;
  }
}

LinkoraStatus PathFillLoop::Step(bool first, bool& advances) {
  advances = false;
  // Only the first fill counts steps; at step_ 20 it registers event 0 and at 22 event 1, instead
  // of sending, and neither step advances the slot.
  if (first && (step_ == kFirstEventStep || step_ == kSecondEventStep)) {
    const int event = step_ == kFirstEventStep ? 0 : 1;
    const LinkoraStatus result =
        library_.EventToSet(std::string(kPathTestEventNames[static_cast<std::size_t>(event)]));
    // A registration that failed still lets the test's waiter end.
    if (!common::IsSuccess(result)) setEvent_(event);
    return common::kLibrarySuccess;
  }
  // Before each pass through the first path slot, one step sends nothing and reports success;
  // Advance clears the flag when it wraps back.
  if (slot_ == kFirstPathSlot && !emptyStepMade_) {
    emptyStepMade_ = true;
    return common::kLibrarySuccess;
  }
  advances = true;
  return SendSegment(library_, slots_[static_cast<std::size_t>(slot_ - 1)]);
}

PathFillLoop::StepEnd PathFillLoop::Judge(LinkoraStatus result, bool advances,
                                          LinkoraStatus& failure) {
  // A success moves on only after a segment send; event and empty steps keep the slot for the next
  // step.
  if (common::IsSuccess(result)) return advances ? StepEnd::kNext : StepEnd::kSame;
  if (dllBuffer_ && result == kDllBufferFull) {
    std::uint32_t recordNumber = 0;
    // With the DLL buffer, a full buffer is moved into the kernel. A full kernel queue that took
    // no record counts as the queue being full, and any other transfer failure ends the test.
    const LinkoraStatus transfer = library_.TransferDllPathBuffer(recordNumber);
    if (common::IsSuccess(transfer)) return StepEnd::kSame;
    if (transfer == kKernelQueueFull && recordNumber == 0) return StepEnd::kQueueFull;
    failure = transfer;
    return StepEnd::kFailed;
  }
  if (!dllBuffer_ && result == kKernelQueueFull) return StepEnd::kQueueFull;
  failure = result;
  return StepEnd::kFailed;
}

PathFillLoop::Result PathFillLoop::Fill(bool first) {
  for (;;) {
    bool advances = false;
    const LinkoraStatus result = Step(first, advances);
    // step_ grows on every step of the first fill, including repeats, so it starts at 0 and
    // reaches 20 after twenty steps of any kind.
    if (first) ++step_;
    LinkoraStatus failure = result;
    switch (Judge(result, advances, failure)) {
      case StepEnd::kNext:
        Advance();
        break;
      case StepEnd::kSame:
        break;
      case StepEnd::kFailed:
        return {Outcome::kEnded, failure};
      case StepEnd::kQueueFull: {
        // The slot that did not fit is sent first by the next fill.
        if (!first) return {Outcome::kQueueFull, result};
        const LinkoraStatus start = library_.StartPath();
        if (!common::IsSuccess(start)) return {Outcome::kEnded, start};
        return {Outcome::kPathStarted, start};
      }
    }
  }
}

}  // namespace vantor::testprog
