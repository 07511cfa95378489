// The library commands of "Dll-&Funktionen" that need no dialog, and the
// two that show the kernel's timing and data record as text.
#include <cstdio>
#include <string>

#include "interface/include/linkora.h"
#include "platform/ui/box.h"
#include "platform/ui/string_table.h"
#include "testprog/command_ids.h"
#include "testprog/library_texts.h"
#include "testprog/probex_frame.h"
#include "testprog/result_display.h"

namespace vantor::testprog {

// Installs the commands that need no dialog plus the two text displays, then the motion,
// axis-parameter, CANopen and handling command groups.
void ProbexFrame::InstallLibraryCommands() {
  auto& commands = Commands();
  commands.OnCommand(command::kReset, [this] {
    // The before-reset hook runs whatever the reset returns, while the success hook runs only when
    // the library reports success.
    if (extensions_.beforeReset) extensions_.beforeReset();
    const LinkoraStatus result = mctl_Reset();
    if (result == common::kLibrarySuccess && extensions_.onResetSucceeded) {
      extensions_.onResetSucceeded();
    }
    ShowErrorCode(this, result);
  });
  commands.OnCommand(command::kHomingBreak, [this] { ShowErrorCode(this, mctl_ReferenceBreak()); });
  commands.OnCommand(command::kClearSoftwareLimits,
                     [this] { ShowErrorCode(this, mctl_ClearSWLS()); });
  commands.OnCommand(command::kDiagnosis, [this] {
    const LinkoraStatus result = mctl_Diagnosis();
    // A successful diagnosis shows nothing; only a failure code is displayed.
    if (result != common::kLibrarySuccess) ShowErrorCode(this, result);
  });
  commands.OnCommand(command::kLibraryLatency, [this] {
    LinkoraTimingRecord timing{};
    const LinkoraStatus result = fnGetLatencyTime(&timing);
    if (result != common::kLibrarySuccess) return ShowErrorCode(this, result);
    ShowResultText(this, LibraryLatencyText(timing));
  });
  commands.OnCommand(command::kDataRecord, [this] {
    LinkoraKernelDataRecord data{};
    const LinkoraStatus result = fnGetDataRecord(&data);
    if (result != common::kLibrarySuccess) return ShowErrorCode(this, result);
    // The data record goes to a message box with an OK button rather than to the result text.
    ui::ShowBox(this, {.caption = QStringLiteral("Probex"),
                       .text = ui::ToQString(DataRecordText(data)),
                       .buttons = ui::BoxButtons::kOk});
  });
  InstallMotionCommands();
  InstallAxisParameterCommands();
  InstallCanOpenCommands();
  InstallHandlingCommands();
}

}  // namespace vantor::testprog
