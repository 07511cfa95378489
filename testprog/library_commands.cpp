// The library commands of "Dll-&Funktionen" and "Dll-&Handlingfunktionen".
#include "interface/include/linkora.h"
#include "testprog/command_ids.h"
#include "testprog/library_dialogs.h"
#include "testprog/probex_frame.h"
#include "testprog/result_display.h"

namespace vantor::testprog {

void ProbexFrame::InstallLibraryCommands() {
  auto& commands = Commands();
  commands.OnCommand(command::kReset, [this] {
    const LinkoraStatus result = mctl_Reset();
    if (result == common::kLibrarySuccess && extensions_.onResetSucceeded) {
      extensions_.onResetSucceeded();
    }
    ShowErrorCode(this, result);
  });
  commands.OnCommand(command::kHomingBreak, [this] { ShowErrorCode(this, mctl_ReferenceBreak()); });
  commands.OnCommand(command::kClearSoftwareLimits, [this] { ShowErrorCode(this, mctl_ClearSWLS()); });
  commands.OnCommand(command::kDiagnosis, [this] {
    const LinkoraStatus result = mctl_Diagnosis();
    if (result != common::kLibrarySuccess) ShowErrorCode(this, result);
  });
}

}  // namespace vantor::testprog
