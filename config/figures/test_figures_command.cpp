/*
 * Runs the test-figures dialog modally, over a fresh library binding and the shared controller
 * flags. CAN errors are shown through ShowCanError, and the dialog gets the homing callback stored
 * by SetTestFiguresHoming. The context and the argument are ignored.
 */
#include "config/figures/test_figures_command.h"

#include "config/can_error.h"
#include "config/controller_flags.h"
#include "config/figures/figure_library.h"
#include "config/figures/test_figures_dialog.h"

namespace vantor::corvel::figures {
namespace {

std::function<bool(QWidget*)>& HomingRunner() {
  // This function-local static holds the runner between calls. Each dialog gets a copy when it is
  // built, so a later SetTestFiguresHoming does not reach an open dialog. An empty runner makes
  // the dialog treat homing as broken.
  static std::function<bool(QWidget*)> runner;
  return runner;
}

}  // namespace

void SetTestFiguresHoming(std::function<bool(QWidget* parent)> runHoming) {
  HomingRunner() = std::move(runHoming);
}

void RunTestFiguresCommand(ViewContext& /*context*/, int /*argument*/) {
  LibraryFigureCalls library;
  TestFiguresDialog dialog(library, Flags(),
                           {.showCanError = [](QWidget* owner, std::uint32_t code) { ShowCanError(code, owner); },
                            .runHoming = HomingRunner()});
  dialog.RunModal();
}

}  // namespace vantor::corvel::figures
