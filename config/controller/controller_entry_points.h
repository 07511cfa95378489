// The view's handlers of the controller test commands, homing and the
// handling-axis test, in the form the view's command table takes them
// (PluggedHandler): each runs the command over the program's own host.
#pragma once

#include "config/view_commands.h"

namespace vantor::corvel {

void OnReset(ViewContext& context, int argument);               // 32795
void OnLeaveLimitSwitches(ViewContext& context, int argument);  // 32797
void OnDiagnosis(ViewContext& context, int argument);           // 32851
void OnSoftwareVersion(ViewContext& context, int argument);     // 32848
// 32804..32810 with the axis argument 0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20.
void OnHoming(ViewContext& context, int argument);
// 32820, once the view has initialised the controller.
void OnTestHandlingAxes(ViewContext& context, int argument);

}  // namespace vantor::corvel
