/*
 * Builds Probex's main window and binds every menu command before the menu is set; Create adds the
 * bars and starts the status timer, and closing saves the bars and the placement.
 */
#include "testprog/probex_frame.h"

#include "platform/ui/plain_view.h"
#include "testprog/about_dialog.h"
#include "testprog/command_ids.h"
#include "testprog/driver_dialogs.h"
#include "testprog/library_dialogs.h"
#include "testprog/probex_menu.h"
#include "testprog/probex_settings.h"

namespace vantor::testprog {

// extensions_ is declared before the dialogs and moved in here, so the install calls in the body
// already see the handlers and updaters passed in.
ProbexFrame::ProbexFrame(ProbexExtensions extensions, QWidget* parent)
    : ui::MainFrame(parent),
      extensions_(std::move(extensions)),
      driverDialogs_(std::make_unique<DriverDialogs>(*this)),
      libraryDialogs_(std::make_unique<LibraryDialogs>(*this)) {
  setWindowTitle(QStringLiteral("Probex"));
  setCentralWidget(new ui::PlainView(this));
  InstallShellCommands();
  InstallExtensionCommands();
  InstallDriverCommands();
  InstallLibraryPortCommands();
  InstallLibraryCommands();
  SetMenu(ProbexMenu());
  SetCommandPrompts(ProbexCommandPrompts());
  SetIdlePrompt(QStringLiteral("Bereit"));
  SetCloseCheck([this] { return SaveOnClose(); });
}

ProbexFrame::~ProbexFrame() = default;

bool ProbexFrame::Create() {
  // No createBars means no bars and no failure; the saved bar state is loaded only after the bars
  // have been made.
  if (extensions_.createBars && !extensions_.createBars(*this)) return false;
  LoadBarState(kBarStateKey);
  // Each 500 ms tick calls onTimer when one is set; the timer id passed to the callback is
  // ignored.
  timers_.Set(kStatusTimer, kStatusTimerIntervalMs, [this](int) {
    if (extensions_.onTimer) extensions_.onTimer();
  });
  return true;
}

void ProbexFrame::InstallShellCommands() {
  auto& commands = Commands();
  commands.OnCommand(command::kExit, [this] { close(); });
  commands.OnCommand(command::kAbout, [this] {
    AboutDialog about(this);
    about.RunModal();
  });
  // Kept for trying out a single function during development.
  commands.OnCommand(command::kTest, [] {});
}

void ProbexFrame::InstallExtensionCommands() {
  auto& commands = Commands();
  for (const int id : kExtensionCommandIds) {
    const auto handler = extensions_.commands.find(id);
    // A missing handler becomes an empty lambda, so the id is still bound; updaters are bound only
    // when one is given.
    commands.OnCommand(id, handler != extensions_.commands.end()
                               ? handler->second
                               : ui::CommandTable::Handler([] {}));
    const auto updater = extensions_.updaters.find(id);
    if (updater != extensions_.updaters.end()) commands.OnUpdate(id, updater->second);
  }
  // The two check marks are opposites: after a successful initialisation only the initialise item
  // is checked, otherwise only the exit item.
  commands.OnUpdate(command::kInitialize,
                    [this](ui::CommandState& state) { state.checked = library_.initialised; });
  commands.OnUpdate(command::kExitLibrary,
                    [this](ui::CommandState& state) { state.checked = !library_.initialised; });
}

// Always returns true, so closing is never held up here; killing the timer keeps onTimer from
// running after the close.
bool ProbexFrame::SaveOnClose() {
  SaveBarState(kBarStateKey);
  timers_.Kill(kStatusTimer);
  ui::WriteWindowPlacement(kPlacementKey, ui::WindowPlacementOf(*this, startPlacement_));
  return true;
}

}  // namespace vantor::testprog
