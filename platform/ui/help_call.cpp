#include "platform/ui/help_call.h"

#include <utility>

#include "platform/os/help_viewer.h"

namespace vantor::ui {
namespace {

// The UI thread's alone, like the windows that call it.
HelpRoutine& InstalledRoutine() {
  static HelpRoutine routine;
  return routine;
}

}  // namespace

HelpRoutine HelpFileRoutine(std::string helpFile, std::shared_ptr<os::HelpViewer> viewer) {
  return [helpFile = std::move(helpFile), viewer = std::move(viewer)](
             std::uint32_t context, std::uint32_t command) -> std::uintptr_t {
    return viewer ? viewer->Show(helpFile, command, context) : 0;
  };
}

void SetHelpRoutine(HelpRoutine routine) { InstalledRoutine() = std::move(routine); }

std::uintptr_t CallHelp(std::uint32_t context, std::uint32_t command) {
  // A copy: the routine may install another while it runs.
  const HelpRoutine routine = InstalledRoutine();
  return routine ? routine(context, command) : 0;
}

}  // namespace vantor::ui
