// The dialogs of the controller tests as tables.
#pragma once

#include "config/jog_button.h"
#include "platform/ui/dialog_template.h"

namespace vantor::corvel {

// These template ids are carried by the two tables in controller_templates.cpp.
inline constexpr int kHomingTemplate = 192;
inline constexpr int kHandlingAxisTestTemplate = 187;

// Handling-axis test.
inline constexpr int kAxisCombo = 1301;
inline constexpr int kPartnerCombo = 1302;
// HandlingAxisDialog::Exchange moves these four edit ids to and from HandlingAxisValues.
inline constexpr int kPositionEdit = 1101;
inline constexpr int kVelocityEdit = 1102;
inline constexpr int kAccelerationEdit = 1103;
inline constexpr int kRotationVelocityEdit = 1104;
// The motion and single-call buttons are carried out by HandlingAxisActions::Press. Homing,
// synchronise, back-and-forth and help are caught first in HandlingAxisDialog::FilterCommand.
inline constexpr int kMoveAbsButton = 1030;
inline constexpr int kMoveRelButton = 1033;
inline constexpr int kBreakButton = 1032;
inline constexpr int kResetButton = 1026;
inline constexpr int kStartButton = 1027;
inline constexpr int kStopButton = 1029;
inline constexpr int kAbortButton = 1031;
inline constexpr int kRotateButton = 1044;
inline constexpr int kEndRotationButton = 1025;
inline constexpr int kLeaveLimitSwitchButton = 1034;
inline constexpr int kHomingButton = 1028;
inline constexpr int kHomingActualButton = 1205;
inline constexpr int kSynchroniseButton = 1074;
inline constexpr int kBackAndForthButton = 1089;
inline constexpr int kHandlingHelpButton = 1035;
// The 100 ms display timer rewrites these two labels with the position text and the status text.
inline constexpr int kPositionText = 1046;
inline constexpr int kStatusText = 1204;

// Each returns a reference to a table in controller_templates.cpp, which stays valid for the whole
// run.
const ui::DialogTemplate& HomingTemplate();
const ui::DialogTemplate& HandlingAxisTestTemplate();
const ui::TemplateRegistry& ControllerTemplates();

}  // namespace vantor::corvel
