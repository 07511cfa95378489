/*
 * Holds two dialogs whose chosen values live in members, so they persist between openings.
 * ExitDialog binds a radio group to an exit level. HomingAxesDialog binds one check box per axis
 * and turns the checks into a bit mask. Exchange moves each member to or from the controls.
 */
#include "testprog/runs/small_dialogs.h"

#include <algorithm>

#include "platform/ui/data_exchange.h"
#include "testprog/input_helpers.h"
#include "testprog/parameter_templates.h"
#include "testprog/runs/runs_templates.h"

namespace vantor::testprog {

ExitDialog::ExitDialog(QWidget* parent) : ui::Dialog(ExitTemplate(), parent) {}

// The radio value is clamped to 0..2 before the cast, so -1 reads as level 0 and 5 as level 2.
ExitLevel ExitDialog::level() const { return static_cast<ExitLevel>(std::clamp(level_, 0, 2)); }

void ExitDialog::Exchange(ui::DataExchange& exchange) {
  exchange.Radio(exit_dialog::kLevelGroup, level_);
}

HomingAxesDialog::HomingAxesDialog(QWidget* parent)
    : ui::Dialog(*ParameterTemplate(tpl::kAxisSelection), parent) {}

std::uint32_t HomingAxesDialog::axisMask() const { return AxisMaskFromChecks(axes_); }

void HomingAxesDialog::Exchange(ui::DataExchange& exchange) {
  // Check-box ids are consecutive from homing::kFirstAxis, one for each entry of axes_ in order.
  for (std::size_t axis = 0; axis < axes_.size(); ++axis) {
    exchange.Check(homing::kFirstAxis + static_cast<int>(axis), axes_[axis]);
  }
}

}  // namespace vantor::testprog
