/*
 * Wires the view's menu commands into a command table and decides when each is enabled. Commands
 * from the plugged table are dispatched by id through RunPlugged. Some ids get a view-side
 * wrapper: a hint box first, the file information rewritten afterwards, or a controller
 * initialisation gate. Enabling reads the shared controller flags and the current ini file at each
 * update, so the menu follows state changes without further calls.
 */
#include "config/view_commands.h"

#include "config/command_ids.h"
#include "config/controller_flags.h"
#include "config/controller_link.h"
#include "config/current_ini_file.h"
#include "config/document.h"
#include "config/language.h"
#include "config/language_dialog.h"
#include "config/strings.h"
#include "config/view.h"
#include "platform/ui/box.h"

namespace vantor::corvel {
namespace {

constexpr const char* kNotFinishedGerman = "Funktion ist noch nicht fertig implementiert!";
constexpr const char* kNotFinishedEnglish = "Function ist not finished yet!";

// These commands use the bus and so are disabled while a bus scan runs.
bool TalksToTheBus(int commandId) {
  switch (commandId) {
    case kCommandBusScan:
    case kCommandSdo:
    case kCommandConverterAddress:
    case kCommandConverterBaudRate:
    case kCommandTestHandlingAxes:
    case kCommandDiagnosis:
    case kCommandAxisCorrection:
      return true;
    default:
      return false;
  }
}

void RunPlugged(ViewContext& context, int commandId) {
  // Every entry with a matching id runs, in table order, with its own argument. Entries without a
  // handler are skipped.
  for (const PluggedCommand& command : PluggedViewCommands()) {
    if (command.commandId == commandId && command.handler != nullptr) {
      command.handler(context, command.argument);
    }
  }
}

void ShowHint(ViewContext& context, int stringId) {
  ui::ShowBox(context.window, {.caption = ByLanguage("Hinweis", "Hint"),
                               .text = ProgramString(stringId),
                               .icon = ui::BoxIcon::kExclamation});
}

}  // namespace

bool ViewCommandEnabled(int commandId, const ControllerFlags& flags,
                        const paramfile::ParameterList* list) {
  const bool initialised = flags.controllerInitialised.load();
  const bool resetDone = flags.controllerResetDone.load();
  const bool scanning = flags.busScanRunning.load();
  // The checks go from most specific to general; the first that matches decides.
  if (commandId == kCommandTestFigures) return initialised && flags.AxesHomed() && resetDone;
  // The homing commands are recognised as an id range, so every homing id must lie between
  // kCommandHomingAll and kCommandHomingC.
  if (commandId >= kCommandHomingAll && commandId <= kCommandHomingC) {
    return initialised && resetDone;
  }
  if (commandId == kCommandLeaveLimitSwitches) return initialised;
  if (commandId == kCommandReset || commandId == kCommandBusOptimisation) {
    // A null list counts as not handling-only, so these two commands then depend on the scan flag
    // alone.
    const bool handlingOnly = list != nullptr && UsesOnlySerialHandlingAxes(*list);
    return !handlingOnly && !scanning;
  }
  if (TalksToTheBus(commandId)) return !scanning;
  return true;
}

void InstallViewCommands(ui::CommandTable& commands, ViewContext& context, FrameServices frame) {
  // The handlers keep this pointer, so the context must outlive the command table's handlers.
  ViewContext* view = &context;
  for (const PluggedCommand& command : PluggedViewCommands()) {
    const int id = command.commandId;
    commands.OnCommand(id, [view, id] { RunPlugged(*view, id); });
  }
  // Shows the hint box before the plugged sheet runs.
  commands.OnCommand(kCommandCanSheet, [view] {
    ShowHint(*view, kStringCanHint);
    RunPlugged(*view, kCommandCanSheet);
  });
  commands.OnCommand(kCommandTechnologySheet, [view] {
    ShowHint(*view, kStringTechnologyHint);
    RunPlugged(*view, kCommandTechnologySheet);
  });
  commands.OnCommand(kCommandRemark, [view] {
    RunPlugged(*view, kCommandRemark);
    // Rewrites the file information block after the remark handler, so the log shows the new
    // remark.
    view->view.WriteFileInformation(view->document);
  });
  commands.OnCommand(kCommandTestHandlingAxes, [view] {
    // The handling-axis test runs only after the controller initialises successfully for this
    // document.
    if (Link().InitCncControl(&view->document)) RunPlugged(*view, kCommandTestHandlingAxes);
  });
  commands.OnCommand(kCommandClearView, [view] { view->view.Clear(view->document); });
  for (const int id : {kCommandMachineCorrection, kCommandAxisCorrection}) {
    commands.OnCommand(id, [] { ShowBilingualMessage(kNotFinishedGerman, kNotFinishedEnglish); });
  }
  commands.OnCommand(kCommandHandlingVersion, [] {
    // Called only when the link provides a version function; otherwise the command does nothing.
    if (const auto& version = Link().Calls().pivexVersion) version();
  });
  commands.OnCommand(kCommandLanguage, [view] { RunLanguageDialog(view->window); });
  commands.OnCommand(kCommandCompatibilityMode, [frame] { frame.toggleFullMenu(); });
  commands.OnUpdate(kCommandCompatibilityMode,
                    [frame](ui::CommandState& state) { state.checked = frame.fullMenu(); });

  for (const PluggedCommand& command : PluggedViewCommands()) {
    const int id = command.commandId;
    // The rule is evaluated at each update, reading the flags and ini file current at that moment.
    commands.OnUpdate(id, [id](ui::CommandState& state) {
      state.enabled = ViewCommandEnabled(id, Flags(), CurrentIniFile());
    });
  }
  // Axis correction is not in the plugged table, so its rule is installed separately; it blocks
  // the command during a scan.
  commands.OnUpdate(kCommandAxisCorrection, [](ui::CommandState& state) {
    state.enabled = ViewCommandEnabled(kCommandAxisCorrection, Flags(), CurrentIniFile());
  });
}

}  // namespace vantor::corvel
