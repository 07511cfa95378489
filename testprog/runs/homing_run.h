// Homing from the menu: the axes chosen in dialog 143, then the library's
// homing on a worker thread while the wait dialog 163 offers the break.
//
// The wait dialog exists before the worker starts; Escape and its close
// button break the run as "Unterbrechen" does; only the worker's posted
// notification ends it, and the result is shown once the worker has ended.
#pragma once

#include "platform/ui/dialog.h"
#include "testprog/runs/frame_link.h"
#include "testprog/runs/runs_library.h"
#include "testprog/runs/small_dialogs.h"

namespace vantor::testprog {

class HomingWaitDialog final : public ui::Dialog {
 public:
  static constexpr int kHomingEnded = 1;

  HomingWaitDialog(RunsLibrary& library, QWidget* parent = nullptr);

 protected:
  bool OnNotify(const ui::ControlNotification& notification) override;
  void OnCancel() override;
  void OnOk() override;
  void OnPosted(const ui::PostedNotification& notification) override;

 private:
  RunsLibrary& library_;
};

// "&Start" under "Referenzfahrt".
void RunHoming(QWidget* parent, HomingAxesDialog& axes, RunsLibrary& library, FrameLink& frame);

}  // namespace vantor::testprog
