// The commands that other parts of the program carry out, by id, with the
// handler each part plugs in; an entry without one does nothing yet.
#include <array>

#include "config/command_ids.h"
#include "config/controller/controller_entry_points.h"
#include "config/part_commands.h"
#include "config/view_commands.h"

namespace vantor::corvel {
namespace {

constexpr std::array kPluggedCommands{
    PluggedCommand{kCommandRemark, 0, &RunRemarksCommand},
    PluggedCommand{kCommandInitialisationKind, 0, &RunInitKindCommand},
    PluggedCommand{kCommandCanSheet, 0, &RunCanCommand},
    PluggedCommand{kCommandAxesSheet, 0, &RunCoordinatesAndAxesCommand},
    PluggedCommand{kCommandHandwheel, 0, &RunHandwheelCommand},
    PluggedCommand{kCommandTechnologySheet, 0, &RunTechnologyCommand},
    PluggedCommand{kCommandVelocitySheet, 0, &RunVelocityCommand},
    PluggedCommand{kCommandBusOptimisation, 0, &RunBusOptimisationCommand},
    PluggedCommand{kCommandReset, 0, &OnReset},
    // The homing dialog's axis argument: 0 for ZXY, then one bit per axis.
    PluggedCommand{kCommandHomingAll, 0, &OnHoming},
    PluggedCommand{kCommandHomingAll + 1, 0x01, &OnHoming},
    PluggedCommand{kCommandHomingAll + 2, 0x02, &OnHoming},
    PluggedCommand{kCommandHomingAll + 3, 0x04, &OnHoming},
    PluggedCommand{kCommandHomingAll + 4, 0x08, &OnHoming},
    PluggedCommand{kCommandHomingAll + 5, 0x10, &OnHoming},
    PluggedCommand{kCommandHomingC, 0x20, &OnHoming},
    PluggedCommand{kCommandLeaveLimitSwitches, 0, &OnLeaveLimitSwitches},
    PluggedCommand{kCommandTestFigures, 0, &RunTestFiguresCommand},
    PluggedCommand{kCommandDiagnosis, 0, &OnDiagnosis},
    // Runs once the controller is initialised (the handling-axis test dialog).
    PluggedCommand{kCommandTestHandlingAxes, 0, &OnTestHandlingAxes},
    PluggedCommand{kCommandSdo, 0, &RunSdoCommand},
    PluggedCommand{kCommandBusScan, 0, &RunBusScanCommand},
    PluggedCommand{kCommandStatusLog, 0, &RunStatusLogCommand},
    PluggedCommand{kCommandConverterAddress, 0, &RunConverterAddressCommand},
    PluggedCommand{kCommandConverterBaudRate, 0, &RunConverterBitRateCommand},
    PluggedCommand{kCommandSoftwareVersion, 0, &OnSoftwareVersion},
};

}  // namespace

std::span<const PluggedCommand> PluggedViewCommands() { return kPluggedCommands; }

}  // namespace vantor::corvel
