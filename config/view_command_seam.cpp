// The commands that other parts of the program carry out, by id, with the
// handler each part plugs in; an entry without one does nothing yet.
#include <array>

#include "config/command_ids.h"
#include "config/figures/test_figures_command.h"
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
    PluggedCommand{kCommandReset, 0, nullptr},
    // The homing dialog's axis argument: 0 for ZXY, then one bit per axis.
    PluggedCommand{kCommandHomingAll, 0, nullptr},
    PluggedCommand{kCommandHomingAll + 1, 0x01, nullptr},
    PluggedCommand{kCommandHomingAll + 2, 0x02, nullptr},
    PluggedCommand{kCommandHomingAll + 3, 0x04, nullptr},
    PluggedCommand{kCommandHomingAll + 4, 0x08, nullptr},
    PluggedCommand{kCommandHomingAll + 5, 0x10, nullptr},
    PluggedCommand{kCommandHomingC, 0x20, nullptr},
    PluggedCommand{kCommandLeaveLimitSwitches, 0, nullptr},
    PluggedCommand{kCommandTestFigures, 0, &figures::RunTestFiguresCommand},
    PluggedCommand{kCommandDiagnosis, 0, nullptr},
    // Runs once the controller is initialised (the handling-axis test dialog).
    PluggedCommand{kCommandTestHandlingAxes, 0, nullptr},
    PluggedCommand{kCommandSdo, 0, &RunSdoCommand},
    PluggedCommand{kCommandBusScan, 0, &RunBusScanCommand},
    PluggedCommand{kCommandStatusLog, 0, &RunStatusLogCommand},
    PluggedCommand{kCommandConverterAddress, 0, &RunConverterAddressCommand},
    PluggedCommand{kCommandConverterBaudRate, 0, nullptr},
    PluggedCommand{kCommandSoftwareVersion, 0, nullptr},
};

}  // namespace

std::span<const PluggedCommand> PluggedViewCommands() { return kPluggedCommands; }

}  // namespace vantor::corvel
