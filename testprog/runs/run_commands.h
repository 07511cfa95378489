// The frame's entry points for the commands of this folder and for timer
// 101, with the dialogs that live for the whole run (138, 143, 149, 157),
// the movement state and the path test.
//
//   32802 "&Initialisieren"      Initialise()     check mark: initialised
//   32803 "&Freilassen"          Exit()           check mark: not initialised
//   32815 "&Reset"               Reset()
//   32819 "&Start" (homing)      Homing()
//   32825 "&Bewegung"            Movement()
//   32835 "&Mtcl_Status"         MotionStatus()
//   32822 "&Position && ..."     bars().positionBar(): the frame shows or hides its dock
//   32824 "&CNC_Status"          bars().cncStatusBar(): the same, then RequestRefill()
//   timer 101                    OnTimer(positionBarVisible, cncStatusBarVisible)
//   frame closing                Close()
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "testprog/probex_frame.h"
#include "testprog/runs/frame_link.h"
#include "testprog/runs/initialise_dialog.h"
#include "testprog/runs/movement_editor.h"
#include "testprog/runs/movement_state.h"
#include "testprog/runs/path_test.h"
#include "testprog/runs/runs_library.h"
#include "testprog/runs/small_dialogs.h"
#include "testprog/status/status_bars.h"
#include "testprog/status/status_library.h"

namespace vantor::testprog {

// The frame's side of the commands: the bars, the library state the frame
// keeps for its check marks and status commands, and the result boxes.
class ProbexFrameLink final : public FrameLink {
 public:
  ProbexFrameLink(QWidget& frame, StatusBars& bars, LibraryState& library);

  void SetInitialised(bool initialised) override { library_.initialised = initialised; }
  void SetCounts(int coordinates, int axes) override;
  void AfterExit() override;
  void AfterReset() override { bars_.AfterReset(); }
  void SetHomingRuns(bool runs) override { bars_.SetHomingRuns(runs); }
  void ShowErrorCode(LinkoraStatus code) override;
  void ShowResultText(const std::string& text) override;
  void ShowBox(const std::string& caption, const std::string& text) override;

 private:
  QWidget& frame_;
  StatusBars& bars_;
  LibraryState& library_;
};

class RunCommands {
 public:
  // `frame` parents the bars and dialogs; `library` is the frame's state.
  RunCommands(QWidget& frame, LibraryState& library, RunsLibrary& runs, StatusLibrary& status);
  ~RunCommands();

  StatusBars& bars() { return bars_; }
  MovementState& movement() { return movement_; }
  PathTest& pathTest() { return pathTest_; }
  int axisCount() const { return bars_.axisCount(); }

  void Initialise();
  void Exit();
  void Reset();
  void Homing();
  void Movement();
  void MotionStatus();
  void OnTimer(bool positionBarVisible, bool cncStatusBarVisible);
  // The program ends: a running path test is dropped and its waiter ends.
  void Close();

 private:
  QWidget& frame_;
  RunsLibrary& runs_;
  StatusLibrary& status_;
  StatusBars bars_;
  ProbexFrameLink link_;
  MovementState movement_;
  PathTest pathTest_;
  QPointer<InitialiseDialog> initialise_;
  QPointer<ExitDialog> exit_;
  QPointer<HomingAxesDialog> homingAxes_;
  QPointer<MovementEditor> editor_;
};

}  // namespace vantor::testprog
