#include "testprog/runs/path_test.h"

#include "common/status_code.h"

namespace vantor::testprog {
namespace {

constexpr const char* kNoSegment = "Es gibt keinen Bewegungssegment";
constexpr const char* kNoResources = "Nicht genug Systemresourcen!";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kResetNeeded = "Ein Aufruf der Resetfunktion ist notwendig";

}  // namespace

PathTest::PathTest(RunsLibrary& library, FrameLink& frame, MovementState& state)
    : library_(library), frame_(frame), state_(state) {}

PathTest::~PathTest() { Drop(); }

void PathTest::Drop() {
  loop_.reset();
  waiter_.reset();
}

void PathTest::Start() {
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
  // it is ended first, as an application finishes its path. While the path
  // still runs out its queue the kernel refuses the end; path mode is left
  // all the same, and only that answer tells the user anything.
  library_.EndPath();
  return library_.DisablePath();
}

void PathTest::End(LinkoraStatus failure, bool withMessages) {
  const LinkoraStatus disabled = LeavePath();
  if (!withMessages) return;
  if (!common::IsSuccess(disabled)) {
    frame_.ShowResultText(kResetNeeded);
  } else {
    frame_.ShowErrorCode(failure);
  }
}

void PathTest::StopByUser() {
  state_.dllBuffer = false;
  library_.DisableDllPathBuffer();
  const LinkoraStatus result = EndAndLeavePathMode();
  state_.path = false;
  Drop();
  frame_.ShowErrorCode(result);
}

void PathTest::Tick() {
  if (loop_ == nullptr) return;
  if (!state_.path) {
    // The type went back to "Vector" elsewhere: the test is over.
    Drop();
    return;
  }
  const PathFillLoop::Result fill = loop_->Continue();
  if (fill.outcome == PathFillLoop::Outcome::kEnded) End(fill.code, false);
}

void PathTest::StopByMotionState() {
  if (!Running()) {
    Abandon();
    return;
  }
  // The motion state's own result is shown by its command; only a path
  // mode left on needs a word of its own.
  if (!common::IsSuccess(LeavePath())) frame_.ShowResultText(kResetNeeded);
}

void PathTest::Abandon() {
  state_.path = false;
  state_.dllBuffer = false;
  Drop();
}

}  // namespace vantor::testprog
