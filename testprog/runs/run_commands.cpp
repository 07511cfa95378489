/*
 * Gives each run command a method that opens its dialog, made on first use and kept under the
 * frame, and on OK passes the choice with runs_ and link_ to the matching Run function.
 * ProbexFrameLink is how those functions report back: it updates the bars, the frame's library
 * state and the message boxes. The path test shares link_ and movement_ with the commands, and the
 * timer polls the bars and drives the path test. Reset and Close end a running path test, and Exit
 * does so only when its library call succeeds.
 */
#include "testprog/runs/run_commands.h"

#include <QCoreApplication>

#include "common/status_code.h"
#include "platform/ui/box.h"
#include "testprog/result_display.h"
#include "testprog/runs/homing_run.h"
#include "testprog/runs/link_commands.h"
#include "testprog/runs/movement_command.h"
#include "testprog/status/motion_status_dialog.h"

namespace vantor::testprog {

ProbexFrameLink::ProbexFrameLink(QWidget& frame, StatusBars& bars, LibraryState& library)
    : frame_(frame), bars_(bars), library_(library) {}

// The frame's library state keeps the same axis count as the bars, so its check marks and status
// commands see what initialisation reported.
void ProbexFrameLink::SetCounts(int coordinates, int axes) {
  bars_.SetCounts(coordinates, axes);
  library_.axisCount = axes;
}

// After an exit no axes are known, so the frame's count drops to 0 along with the bars.
void ProbexFrameLink::AfterExit() {
  bars_.AfterExit();
  library_.axisCount = 0;
}

void ProbexFrameLink::ShowErrorCode(LinkoraStatus code) { testprog::ShowErrorCode(&frame_, code); }

void ProbexFrameLink::ShowResultText(const std::string& text) {
  testprog::ShowResultText(&frame_, text);
}

void ProbexFrameLink::ShowBox(const std::string& caption, const std::string& text) {
  ui::BoxRequest request;
  request.caption = QString::fromStdString(caption);
  request.text = QString::fromStdString(text);
  ui::ShowBox(&frame_, request);
}

// The members are built in their declaration order, so link_ receives bars_ after it is built, and
// pathTest_ receives link_ and movement_ after both are built.
RunCommands::RunCommands(QWidget& frame, LibraryState& library, RunsLibrary& runs,
                         StatusLibrary& status)
    : frame_(frame),
      runs_(runs),
      status_(status),
      bars_(status, frame),
      link_(frame, bars_, library),
      pathTest_(runs, link_, movement_) {}

RunCommands::~RunCommands() { Close(); }

void RunCommands::Initialise() {
  // The dialog is made once and kept. The QPointer turns null if the frame deletes the dialog, and
  // the next call then makes it again.
  if (initialise_ == nullptr) initialise_ = new InitialiseDialog(&frame_);
  if (initialise_->RunModal() != ui::kIdOk) return;
  RunInitialise(initialise_->choice(), QCoreApplication::applicationDirPath().toStdString(), runs_,
                link_);
}

void RunCommands::Exit() {
  if (exit_ == nullptr) exit_ = new ExitDialog(&frame_);
  if (exit_->RunModal() != ui::kIdOk) return;
  // CNC mode left or not, a path still to be ended after its test is no
  // longer the program's to end.
  if (common::IsSuccess(RunExit(exit_->level(), runs_, link_))) pathTest_.Abandon();
}

void RunCommands::Reset() {
  // A reset ends a running path test: the editor goes back to "Vector"
  // without the DLL path buffer, and the test's waiter ends.
  pathTest_.Abandon();
  RunReset(runs_, link_);
}

void RunCommands::Homing() {
  if (homingAxes_ == nullptr) homingAxes_ = new HomingAxesDialog(&frame_);
  RunHoming(&frame_, *homingAxes_, runs_, link_);
}

void RunCommands::Movement() {
  if (editor_ == nullptr) editor_ = new MovementEditor(movement_, &frame_);
  // The editor changes movement_ in place, so the mode before it has to be read first;
  // AfterMovementEditor gets both.
  const bool wasPath = movement_.path;
  if (editor_->RunModal() != ui::kIdOk) return;
  AfterMovementEditor(wasPath, movement_, pathTest_, runs_, link_);
}

void RunCommands::MotionStatus() {
  RunMotionStatusCommand(&frame_, status_, bars_.axisCount(),
                         [this](LinkoraStatus code) { link_.ShowErrorCode(code); });
}

void RunCommands::OnTimer(bool positionBarVisible, bool cncStatusBarVisible) {
  bars_.Poll(positionBarVisible, cncStatusBarVisible);
  // A pending end is still ticked after the editor has left path mode, so the test can finish.
  if (movement_.path || pathTest_.EndPending()) pathTest_.Tick();
}

void RunCommands::Close() { pathTest_.Abandon(); }

}  // namespace vantor::testprog
