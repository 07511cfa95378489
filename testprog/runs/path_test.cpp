#include "testprog/runs/path_test.h"

#include "common/status_code.h"

namespace vantor::testprog {
namespace {

constexpr const char* kNoSegment = "Es gibt keinen Bewegungssegment";
constexpr const char* kNoResources = "Nicht genug Systemresourcen!";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kResetNeeded = "Ein Aufruf der Resetfunktion ist notwendig";
// The kernel's refusal to end a path while its motion is active.
constexpr LinkoraStatus kMotionStillActive = common::kKernelMovementSegmentActive;
constexpr std::uint32_t kMotionStop = 1;
constexpr std::uint32_t kMotionAbort = 3;

}  // namespace

PathTest::PathTest(RunsLibrary& library, FrameLink& frame, MovementState& state)
    : library_(library), frame_(frame), state_(state) {}

PathTest::~PathTest() { Drop(); }

void PathTest::Drop() {
  loop_.reset();
  waiter_.reset();
}

void PathTest::Start() {
  if (endPending_) EndPendingPath();
  Drop();
  if (!HasPathSegment(state_.segments)) {
    state_.path = false;
    frame_.ShowResultText(kNoSegment);
    return;
  }
  LinkoraStatus result = library_.EnablePath();
  if (!common::IsSuccess(result)) {
    state_.path = false;
    frame_.ShowErrorCode(result);
    return;
  }
  if (state_.dllBuffer) {
    result = library_.EnableDllPathBuffer();
    if (!common::IsSuccess(result)) {
      library_.DisablePath();
      state_.path = false;
      state_.dllBuffer = false;
      frame_.ShowErrorCode(result);
      return;
    }
  }
  waiter_ = std::make_unique<PathTestWaiter>();
  if (!waiter_->Start()) {
    frame_.ShowBox(kErrorCaption, kNoResources);
    // Without its waiter the test ends as after a failed step.
    End(common::kLibrarySuccess, false);
    return;
  }
  state_.path = true;
  loop_ = std::make_unique<PathFillLoop>(library_, state_.segments, state_.dllBuffer,
                                         [this](int event) { waiter_->SetEvent(event); });
  const PathFillLoop::Result fill = loop_->FirstFill();
  if (fill.outcome == PathFillLoop::Outcome::kPathStarted) {
    frame_.ShowErrorCode(fill.code);
    return;
  }
  End(fill.code, true);
}

LinkoraStatus PathTest::LeavePath() {
  if (state_.dllBuffer) {
    state_.dllBuffer = false;
    library_.DisableDllPathBuffer();
  }
  state_.path = false;
  const LinkoraStatus disabled = EndAndLeavePathMode();
  Drop();
  return disabled;
}

LinkoraStatus PathTest::EndAndLeavePathMode() {
  // A path left started refuses single moves and homing until a reset, so
  // it is ended first, as an application finishes its path. While its
  // motion still runs out the queue the kernel refuses the end: path mode
  // is left all the same (the queue runs out as it would), and the timer
  // ends the path once the motion has ended. Any other refusal holds until
  // a reset.
  const LinkoraStatus ended = library_.EndPath();
  const LinkoraStatus left = library_.DisablePath();
  endPending_ = ended == kMotionStillActive;
  if (!common::IsSuccess(ended) && !endPending_) return ended;
  return left;
}

void PathTest::EndPendingPath() {
  const LinkoraStatus ended = library_.EndPath();
  if (ended == kMotionStillActive) return;
  // Cleared before the box: the timer goes on while it is shown.
  endPending_ = false;
  if (!common::IsSuccess(ended)) frame_.ShowResultText(kResetNeeded);
}

void PathTest::DropStoppedQueue(std::uint32_t state) {
  // A stopped motion keeps the rest of the queue and stays active until it
  // is continued or aborted; the test that queued it is over.
  if (state == kMotionStop) library_.SetMotionState(kMotionAbort);
}

void PathTest::End(LinkoraStatus failure, bool withMessages) {
  if (!common::IsSuccess(LeavePath())) {
    frame_.ShowResultText(kResetNeeded);
  } else if (withMessages) {
    frame_.ShowErrorCode(failure);
  }
}

void PathTest::StopByUser() {
  state_.dllBuffer = false;
  library_.DisableDllPathBuffer();
  state_.path = false;
  const LinkoraStatus result = EndAndLeavePathMode();
  Drop();
  if (!common::IsSuccess(result)) {
    frame_.ShowResultText(kResetNeeded);
  } else {
    frame_.ShowErrorCode(result);
  }
}

void PathTest::Tick() {
  if (endPending_) EndPendingPath();
  if (loop_ == nullptr) return;
  if (!state_.path) {
    // The type went back to "Vector" elsewhere: the test is over.
    Drop();
    return;
  }
  const PathFillLoop::Result fill = loop_->Continue();
  if (fill.outcome == PathFillLoop::Outcome::kEnded) End(fill.code, false);
}

void PathTest::StopByMotionState(std::uint32_t state) {
  if (!Running()) {
    state_.path = false;
    state_.dllBuffer = false;
    Drop();
    // The path of a test that ended before may still be running out.
    if (endPending_) {
      DropStoppedQueue(state);
      EndPendingPath();
    }
    return;
  }
  DropStoppedQueue(state);
  // The motion state's own result is shown by its command; only a path
  // left started needs a word of its own.
  if (!common::IsSuccess(LeavePath())) frame_.ShowResultText(kResetNeeded);
}

void PathTest::Abandon() {
  state_.path = false;
  state_.dllBuffer = false;
  endPending_ = false;
  Drop();
}

}  // namespace vantor::testprog
