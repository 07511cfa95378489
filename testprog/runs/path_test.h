// The endless path test: its start from the movement editor, the timer's
// filling while it runs, its stop by the user and its ends.
#pragma once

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
  // Timer 101: fills the queue again while the type is "Path".
  void Tick();
  // The motion state was set (an abort ends the path's motion): a running
  // test ends as after a failure and leaves path mode, telling the user
  // when the kernel would not leave it; without a test only the type goes
  // back to "Vector".
  void StopByMotionState();
  // A reset or the program's end: the test is dropped without library
  // calls, the type goes back to "Vector" and the waiter ends.
  void Abandon();

  bool Running() const { return loop_ != nullptr; }
  // The waiter, while a test runs (for tests).
  PathTestWaiter* waiter() { return waiter_.get(); }

 private:
  // Step 7: the end of a test after a failure, with its messages or
  // (from the timer) without.
  void End(LinkoraStatus failure, bool withMessages);
  // What every end of a running test does: the DLL buffer off, the type
  // back to "Vector", path mode left; returns what leaving path mode gave.
  LinkoraStatus LeavePath();
  // Ends the path, then leaves path mode; returns what leaving gave.
  LinkoraStatus EndAndLeavePathMode();
  void Drop();

  RunsLibrary& library_;
  FrameLink& frame_;
  MovementState& state_;
  std::unique_ptr<PathTestWaiter> waiter_;
  std::unique_ptr<PathFillLoop> loop_;
};

}  // namespace vantor::testprog
