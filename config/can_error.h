// The one place where a result code of the CAN system is shown to the user:
// the code, the component it comes from and its explanation from the error
// text files beside the program.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "paramfile/parameter_line.h"

class QWidget;

namespace vantor::corvel {

// The driver's name by the file's CAN-Hardware/CanInterface and KernelModus
// ("RAVUND.SYS" for the parallel-port adapter, "TARNIS1.SYS" ... else).
std::string DriverComponentName(const paramfile::ParameterList* list);

// The box's text; empty for a code whose low 16 bits are 0. `folder` holds
// the error text files.
QString CanErrorMessage(std::uint32_t code, bool english, const std::string& folder,
                        const paramfile::ParameterList* list);

// Where the error text files are looked for (the program's folder unless
// set).
void SetErrorTextFolder(std::string folder);
std::string ErrorTextFolder();

// Shows the message in a stop box "Can-Error", owned by `owner` (the main
// frame when none), in the program's language, naming the open file's
// driver.
void ShowCanError(std::uint32_t code, QWidget* owner = nullptr);

}  // namespace vantor::corvel
