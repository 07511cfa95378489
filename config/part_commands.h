// The handlers with which the parts of the program plug into the view's
// command table (PluggedViewCommands).
#pragma once

namespace vantor::corvel {

struct ViewContext;

// The configuration sheets and small dialogs, on the document's list; a
// change makes the document modified and restarts the controller link at
// its next use.
void RunCoordinatesAndAxesCommand(ViewContext& context, int argument);
void RunInitKindCommand(ViewContext& context, int argument);
void RunTechnologyCommand(ViewContext& context, int argument);
void RunVelocityCommand(ViewContext& context, int argument);
void RunCanCommand(ViewContext& context, int argument);
void RunRemarksCommand(ViewContext& context, int argument);
void RunHandwheelCommand(ViewContext& context, int argument);

// The commissioning commands over the view's host.
void RunBusScanCommand(ViewContext& context, int argument);
void RunSdoCommand(ViewContext& context, int argument);
void RunConverterAddressCommand(ViewContext& context, int argument);
void RunConverterBitRateCommand(ViewContext& context, int argument);
void RunBusOptimisationCommand(ViewContext& context, int argument);

// The test figures, whose homing button homes all axes in the homing
// dialog.
void RunTestFiguresCommand(ViewContext& context, int argument);

// The diagnosis file's viewer in the program's language.
void RunStatusLogCommand(ViewContext& context, int argument);

}  // namespace vantor::corvel
