/*
 * Serves the controller tests' host requests for the running program by forwarding each one to the
 * program's own facilities: the open document's initialisation file, the language setting, the
 * shared flag record, the program's controller link, the CAN driver query and the box helpers.
 * Both call tables are filled once at construction from the libraries' exports and are handed out
 * by reference, so every test the program runs reaches the libraries through these same tables.
 */
#include "config/controller/program_controller_host.h"

#include "config/can_error.h"
#include "config/controller_link.h"
#include "config/document.h"
#include "config/driver_access.h"
#include "config/language.h"
#include "platform/ui/box.h"

namespace vantor::corvel {

ProgramControllerHost::ProgramControllerHost(ViewContext& context)
    : context_(context), calls_(LibraryControllerCalls()), pivex_(LibraryPivexCalls()) {}

const paramfile::ParameterList* ProgramControllerHost::Configuration() {
  return context_.document.IniFile();
}

// IsEnglish answers with a number, and any nonzero value counts as English.
bool ProgramControllerHost::English() const { return IsEnglish() != 0; }

ControllerFlags& ProgramControllerHost::Flags() { return corvel::Flags(); }

bool ProgramControllerHost::InitCncControl() { return Link().InitCncControl(&context_.document); }

void ProgramControllerHost::ExitControl() { Link().ExitControl(); }

CanDriverQuery ProgramControllerHost::QueryCanDriver(std::uint32_t interfaceKind,
                                                     std::uint32_t kernelMode) {
  return QueryCanDriverVersion(interfaceKind, kernelMode);
}

void ProgramControllerHost::ShowCanError(std::uint32_t code) { corvel::ShowCanError(code); }

void ProgramControllerHost::ShowMessage(std::string_view german, std::string_view english) {
  ShowBilingualMessage(german, english);
}

void ProgramControllerHost::ShowText(const QString& text) { corvel::ShowMessage(text); }

void ProgramControllerHost::ShowBox(const QString& caption, const QString& text) {
  ui::ShowBox(MessageOwner(),
              {.caption = caption, .text = text, .icon = ui::BoxIcon::kInformation});
}

}  // namespace vantor::corvel
