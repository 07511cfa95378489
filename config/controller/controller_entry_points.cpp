/*
 * Adapts the view's command handlers to the controller code. Each handler builds a
 * ProgramControllerHost over the view's context that lives only for this one command, then runs
 * the matching controller routine or modal dialog on it. Only the homing handler uses the
 * command's argument.
 */
#include "config/controller/controller_entry_points.h"

#include "config/controller/controller_commands.h"
#include "config/controller/handling_axis_dialog.h"
#include "config/controller/homing_dialog.h"
#include "config/controller/program_controller_host.h"

namespace vantor::corvel {

void OnReset(ViewContext& context, int /*argument*/) {
  ProgramControllerHost host(context);
  RunReset(host);
}

void OnLeaveLimitSwitches(ViewContext& context, int /*argument*/) {
  ProgramControllerHost host(context);
  RunLeaveLimitSwitches(host);
}

void OnDiagnosis(ViewContext& context, int /*argument*/) {
  ProgramControllerHost host(context);
  RunDiagnosis(host);
}

void OnSoftwareVersion(ViewContext& context, int /*argument*/) {
  ProgramControllerHost host(context);
  RunSoftwareVersion(host);
}

void OnHoming(ViewContext& context, int argument) {
  ProgramControllerHost host(context);
  // False selects CNC homing, so the argument is one of homing_run.h's selections; for example
  // 0x04 homes Z alone and 0 homes Z, X and Y.
  HomingDialog dialog(host, static_cast<std::uint32_t>(argument), false);
  dialog.Run();
}

void OnTestHandlingAxes(ViewContext& context, int /*argument*/) {
  ProgramControllerHost host(context);
  HandlingAxisDialog dialog(host, context.window);
  dialog.RunModal();
}

}  // namespace vantor::corvel
