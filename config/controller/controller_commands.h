// The controller test commands of the view: each runs on the user-interface
// thread, one library call after the other, and shows a failure once by
// ShowCanError.
#pragma once

#include "config/controller/controller_host.h"

namespace vantor::corvel {

// "Reset" (32795): sets ControllerResetDone only when mctl_Reset succeeds.
void RunReset(ControllerHost& host);
// "Hardware Endschalter frei fahren" (32797).
void RunLeaveLimitSwitches(ControllerHost& host);
// "Diagnose" (32851): the library writes the log; its result is not looked at.
void RunDiagnosis(ControllerHost& host);
// "Softwareversion" (32848): the version box with the CAN driver's line.
void RunSoftwareVersion(ControllerHost& host);

}  // namespace vantor::corvel
