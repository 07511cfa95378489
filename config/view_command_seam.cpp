// The commands that other parts of the program carry out, by id. Each part
// fills its entries with its handler; until then an entry does nothing.
#include <array>

#include "config/command_ids.h"
#include "config/view_commands.h"

namespace vantor::corvel {
namespace {

constexpr std::array kPluggedCommands{
    PluggedCommand{kCommandRemark, 0, nullptr},
    PluggedCommand{kCommandInitialisationKind, 0, nullptr},
    PluggedCommand{kCommandCanSheet, 0, nullptr},
    PluggedCommand{kCommandAxesSheet, 0, nullptr},
    PluggedCommand{kCommandHandwheel, 0, nullptr},
    PluggedCommand{kCommandTechnologySheet, 0, nullptr},
    PluggedCommand{kCommandVelocitySheet, 0, nullptr},
    PluggedCommand{kCommandBusOptimisation, 0, nullptr},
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
    PluggedCommand{kCommandTestFigures, 0, nullptr},
    PluggedCommand{kCommandDiagnosis, 0, nullptr},
    // Runs once the controller is initialised (the handling-axis test dialog).
    PluggedCommand{kCommandTestHandlingAxes, 0, nullptr},
    PluggedCommand{kCommandSdo, 0, nullptr},
    PluggedCommand{kCommandBusScan, 0, nullptr},
    PluggedCommand{kCommandStatusLog, 0, nullptr},
    PluggedCommand{kCommandConverterAddress, 0, nullptr},
    PluggedCommand{kCommandConverterBaudRate, 0, nullptr},
    PluggedCommand{kCommandSoftwareVersion, 0, nullptr},
};

}  // namespace

std::span<const PluggedCommand> PluggedViewCommands() { return kPluggedCommands; }

}  // namespace vantor::corvel
