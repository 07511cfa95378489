/*
 * Implements the handlers that the view's command table calls for the configuration sheets, the
 * commissioning commands, the test figures and the diagnosis viewer. Sheet handlers pass the
 * document's parameter list to a sheet function. Commissioning handlers build a
 * ViewCommissioningHost over the view context for the one call. Both kinds do nothing while the
 * document has no list. Only the test figures command uses its integer argument.
 */
#include "config/part_commands.h"

#include "config/commissioning/commissioning_commands.h"
#include "config/commissioning/keb_bit_rate_page.h"
#include "config/controller/homing_dialog.h"
#include "config/controller/program_controller_host.h"
#include "config/document.h"
#include "config/figures/test_figures_command.h"
#include "config/language.h"
#include "config/sheets/configuration_commands.h"
#include "config/status_log/status_log_viewer.h"
#include "config/view_commands.h"
#include "config/view_commissioning_host.h"

namespace vantor::corvel {
namespace {

using EditList = bool (*)(paramfile::ParameterList& list);

// The parts' sheets change the lines of the list, which marks them; the
// document's modified state and the link's restart follow from the marks.
void EditDocumentList(ViewContext& context, EditList edit) {
  // Without a loaded list the command does nothing. The sheet's bool result is not used here;
  // marks on the list's lines carry the change.
  if (paramfile::ParameterList* list = context.document.IniFile()) edit(*list);
}

// The host exists only for the one command and is built only while a document list is loaded.
template <class Command>
void WithHost(ViewContext& context, Command command) {
  if (context.document.IniFile() == nullptr) return;
  ViewCommissioningHost host(context);
  command(host);
}

}  // namespace

void RunCoordinatesAndAxesCommand(ViewContext& context, int /*argument*/) {
  EditDocumentList(context, [](paramfile::ParameterList& list) {
    return config::RunCoordinatesAndAxesSheet(list);
  });
}
void RunInitKindCommand(ViewContext& context, int /*argument*/) {
  EditDocumentList(context, &config::RunInitKindDialog);
}
void RunTechnologyCommand(ViewContext& context, int /*argument*/) {
  EditDocumentList(context, &config::RunTechnologySheet);
}
void RunVelocityCommand(ViewContext& context, int /*argument*/) {
  EditDocumentList(context, &config::RunVelocitySheet);
}
void RunCanCommand(ViewContext& context, int /*argument*/) {
  EditDocumentList(context, &config::RunCanSheet);
}
void RunRemarksCommand(ViewContext& context, int /*argument*/) {
  EditDocumentList(context, &config::RunRemarksDialog);
}
void RunHandwheelCommand(ViewContext& context, int /*argument*/) {
  EditDocumentList(context, &config::RunHandwheelDialog);
}

void RunBusScanCommand(ViewContext& context, int /*argument*/) {
  WithHost(context, [](ViewCommissioningHost& host) { config::RunBusScan(host); });
}
void RunSdoCommand(ViewContext& context, int /*argument*/) {
  WithHost(context, [](ViewCommissioningHost& host) { config::OnSdoCommunication(host); });
}
void RunConverterAddressCommand(ViewContext& context, int /*argument*/) {
  WithHost(context, [](ViewCommissioningHost& host) { config::OnKebAddress(host); });
}
void RunConverterBitRateCommand(ViewContext& context, int /*argument*/) {
  WithHost(context, [](ViewCommissioningHost& host) { config::OnKebBitRate(host); });
}
void RunBusOptimisationCommand(ViewContext& context, int /*argument*/) {
  WithHost(context, [](ViewCommissioningHost& host) { config::OnBusOptimisation(host); });
}

void RunTestFiguresCommand(ViewContext& context, int argument) {
  // Installs a homing callback for the length of the command. It opens the homing dialog over a
  // fresh controller host and returns whether homing was broken off.
  figures::SetTestFiguresHoming([&context](QWidget* parent) {
    ProgramControllerHost host(context);
    HomingDialog homing(host, 0, false, parent);
    homing.Run();
    return homing.Broken();
  });
  figures::RunTestFiguresCommand(context, argument);
  // The callback captures the context by reference, so it is cleared as soon as the command
  // returns and cannot be called after this frame ends.
  figures::SetTestFiguresHoming({});
}

void RunStatusLogCommand(ViewContext& context, int /*argument*/) {
  // The language flag is read at each call, so a language set earlier in the session applies here.
  config::status_log::ShowStatusLogViewer(context.window, IsEnglish() == 1
                                                              ? common::TextLanguage::English
                                                              : common::TextLanguage::German);
}

}  // namespace vantor::corvel
