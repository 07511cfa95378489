// The view's command "Testfiguren fahren" (32792): the test-figures dialog
// over the interface library, modal, with no parent.
#pragma once

#include <QWidget>
#include <functional>

namespace vantor::corvel {
struct ViewContext;
}

namespace vantor::corvel::figures {

// Plugs into the view's command table for kCommandTestFigures.
void RunTestFiguresCommand(ViewContext& context, int argument);

// How the dialog's homing button runs the homing dialog for all axes (it
// returns the homing dialog's break flag). Until one is set the button
// homes nothing.
void SetTestFiguresHoming(std::function<bool(QWidget* parent)> runHoming);

}  // namespace vantor::corvel::figures
