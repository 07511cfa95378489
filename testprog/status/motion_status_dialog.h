// Dialog 158 "MotionControlStatus": the library's digest of the controller
// and of each axis, read by the "&Mtcl_Status" command before it opens.
#pragma once

#include <functional>
#include <vector>

#include "interface/include/linkora.h"
#include "platform/ui/dialog.h"
#include "testprog/status/status_library.h"

namespace vantor::testprog {

class MotionStatusDialog final : public ui::Dialog {
 public:
  MotionStatusDialog(const LinkoraMotionControlStatus& status, std::vector<LinkoraAxisStatus> axes,
                     QWidget* parent = nullptr);

 protected:
  void OnInit() override;
  bool FilterCommand(int id) override;
  bool OnNotify(const ui::ControlNotification& notification) override;

 private:
  void Refresh();

  LinkoraMotionControlStatus status_;
  std::vector<LinkoraAxisStatus> axes_;
};

// "&Mtcl_Status": reads the status and each axis's status (the first
// failure is shown with `showErrorCode` and ends the command), then runs
// the dialog.
void RunMotionStatusCommand(QWidget* parent, StatusLibrary& library, int axisCount,
                            const std::function<void(LinkoraStatus)>& showErrorCode);

}  // namespace vantor::testprog
