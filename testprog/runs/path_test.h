// The endless path test: its start from the movement editor, the timer's
// filling while it runs, its stop by the user and its ends.
#pragma once

#include <cstdint>
#include <memory>

#include "testprog/runs/frame_link.h"
#include "testprog/runs/movement_state.h"
#include "testprog/runs/path_fill_loop.h"
#include "testprog/runs/path_test_waiter.h"
#include "testprog/runs/runs_library.h"

namespace vantor::testprog {

class PathTest {
 public:
  PathTest(RunsLibrary& library, FrameLink& frame, MovementState& state);
  ~PathTest();
  PathTest(const PathTest&) = delete;
  PathTest& operator=(const PathTest&) = delete;

  // The editor was switched from "Vector" to "Path".
  void Start();
  // The editor was switched from "Path" back to "Vector" while it ran.
  void StopByUser();
  // Timer 101: fills the queue again while the type is "Path", and ends a
  // path whose motion has run out since its test ended.
  void Tick();
  // The motion state `state` (0 continue, 1 stop, 2 break, 3 abort) was
  // set: a running test ends and leaves its path. A stopped path still
  // holds the rest of the test's queue, which only an abort drops; without
  // it neither the path's end nor a single move would ever be taken.
  // Without a test only the type goes back to "Vector".
  void StopByMotionState(std::uint32_t state);
  // A reset, an exit or the program's end: the test is dropped without
  // library calls, the type goes back to "Vector" and the waiter ends.
  void Abandon();

  bool Running() const { return loop_ != nullptr; }
  // The test has ended but its path still runs out its queue: the timer
  // ends the path once the motion has ended.
  bool EndPending() const { return endPending_; }
  // The rounds of slots 3 to 14 that the running test has sent.
  int RoundsSent() const { return loop_ != nullptr ? loop_->roundsSent() : 0; }
  // The waiter, while a test runs (for tests).
  PathTestWaiter* waiter() { return waiter_.get(); }

 private:
  // Step 7: the end of a test after a failure, with its messages or
  // (from the timer) only the one that a reset is needed.
  void End(LinkoraStatus failure, bool withMessages);
  // What every end of a running test does: the DLL buffer off, the type
  // back to "Vector", the path ended and path mode left; returns what
  // EndAndLeavePathMode gave.
  LinkoraStatus LeavePath();
  // Ends the path, then leaves path mode. Returns the refusal that leaves
  // the path started until a reset, else what leaving path mode gave.
  LinkoraStatus EndAndLeavePathMode();
  // Ends a path whose end was put off; tells the user when the kernel
  // refuses it for good.
  void EndPendingPath();
  // Drops the rest of a stopped path's queue, so that its end is taken.
  void DropStoppedQueue(std::uint32_t state);
  void Drop();

  RunsLibrary& library_;
  FrameLink& frame_;
  MovementState& state_;
  std::unique_ptr<PathTestWaiter> waiter_;
  std::unique_ptr<PathFillLoop> loop_;
  bool endPending_ = false;
};

}  // namespace vantor::testprog
