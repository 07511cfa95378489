/*
 * Defines the controls of the homing dialog and the handling-axis test as constexpr tables and
 * registers both templates in one registry, which the accessors at the end hand out. Each control
 * row gives its id, kind, German caption, three placing numbers and its flags. In the
 * handling-axis test the last two placing numbers run 0..12 and 0..2 in the order the rows are
 * listed. Ids that the dialog code addresses come from the header; ids used only by static labels
 * stay local to this file.
 */
#include "config/controller/controller_templates.h"

#include <array>

namespace vantor::corvel {
namespace {

using K = ui::ControlKind;

// The homing dialog holds only a Cancel button. Its press reaches HomingDialog::OnCancel, which
// breaks the homing instead of closing the dialog.
constexpr std::array<ui::ControlEntry, 1> kHomingControls = {{
    {ui::kIdCancel, K::kButton, "Abbrechen", 0, 0, 0, ui::kNoFlags},
}};

// Ties the header's template id, an internal name and the German title to the control list above.
constexpr ui::DialogTemplate kHoming{kHomingTemplate, "homing", "Referenzfahrt", kHomingControls};

// Labels of the handling-axis test.
constexpr int kPositionLabel = 1201;
constexpr int kVelocityLabel = 1202;
constexpr int kAccelerationLabel = 1203;
constexpr int kRotationLabel = 1206;
constexpr int kAccelerationUnit = 1207;
constexpr int kRotationUnit = 1208;
constexpr int kAxisLabel = 1209;

// The array size must equal the number of rows: fewer rows would leave zeroed entries, more would
// not compile. The acceleration edit sits beside the "Beschleunigung Drehung" label and feeds
// rotationAcceleration. Ok is the default button, captioned Schliessen, so it closes the test
// through OnOk.
constexpr std::array<ui::ControlEntry, 33> kHandlingControls = {{
    {kAxisLabel, K::kLabel, "Achse:", 0, 0, 0, ui::kNoFlags},
    {kAxisCombo, K::kComboList, "", 0, 0, 1, ui::kNoFlags},
    {kPositionLabel, K::kLabel, "Position:", 0, 1, 0, ui::kNoFlags},
    {kPositionEdit, K::kEdit, "", 0, 1, 1, ui::kNoFlags},
    {kVelocityLabel, K::kLabel, "Geschwindigkeit:", 0, 2, 0, ui::kNoFlags},
    {kVelocityEdit, K::kEdit, "", 0, 2, 1, ui::kNoFlags},
    {kAccelerationLabel, K::kLabel, "Beschleunigung Drehung:", 0, 3, 0, ui::kNoFlags},
    {kAccelerationEdit, K::kEdit, "", 0, 3, 1, ui::kNoFlags},
    {kAccelerationUnit, K::kLabel, "''/(s^2)", 0, 3, 2, ui::kNoFlags},
    {kRotationLabel, K::kLabel, "Geschwindigkeit Drehung:", 0, 4, 0, ui::kNoFlags},
    {kRotationVelocityEdit, K::kEdit, "", 0, 4, 1, ui::kNoFlags},
    {kRotationUnit, K::kLabel, "''/s", 0, 4, 2, ui::kNoFlags},
    {kMoveAbsButton, K::kButton, "MoveAbs", 0, 5, 0, ui::kNoFlags},
    {kMoveRelButton, K::kButton, "MoveRel", 0, 5, 1, ui::kNoFlags},
    {kBreakButton, K::kButton, "Break (Quickstop)", 0, 5, 2, ui::kNoFlags},
    {kResetButton, K::kButton, "Reset", 0, 6, 0, ui::kNoFlags},
    {kStartButton, K::kButton, "Start", 0, 6, 1, ui::kNoFlags},
    {kStopButton, K::kButton, "Stop", 0, 6, 2, ui::kNoFlags},
    {kAbortButton, K::kButton, "Abort", 0, 7, 0, ui::kNoFlags},
    {kRotateButton, K::kButton, "Drehung starten", 0, 7, 1, ui::kNoFlags},
    {kEndRotationButton, K::kButton, "Drehung beenden", 0, 7, 2, ui::kNoFlags},
    {kLeaveLimitSwitchButton, K::kButton, "Endschalter freifahren", 0, 8, 0, ui::kNoFlags},
    {kHomingButton, K::kButton, "Referenzfahrt", 0, 8, 1, ui::kNoFlags},
    {kHomingActualButton, K::kButton, "Referenzfahrt auf aktuelle Position", 0, 8, 2, ui::kNoFlags},
    {kSynchroniseButton, K::kButton, "Synchronisation mit Achse:", 0, 9, 0, ui::kNoFlags},
    {kPartnerCombo, K::kComboList, "", 0, 9, 1, ui::kNoFlags},
    {kBackAndForthButton, K::kButton, "Hin- und Herfahren", 0, 9, 2, ui::kNoFlags},
    {kJogMinusButton, K::kButton, "< -", 0, 10, 0, ui::kNoFlags},
    {kJogPlusButton, K::kButton, "+ >", 0, 10, 1, ui::kNoFlags},
    {kPositionText, K::kLabel, "", 0, 11, 0, ui::kNoFlags},
    {kStatusText, K::kLabel, "", 0, 11, 1, ui::kNoFlags},
    {kHandlingHelpButton, K::kButton, "Hilfe", 0, 12, 0, ui::kNoFlags},
    {ui::kIdOk, K::kButton, "Schliessen", 0, 12, 2, ui::kDefaultButton},
}};

// The handling-axis test uses the header's template id with its own name, title and the 33
// controls above.
constexpr ui::DialogTemplate kHandlingAxisTest{kHandlingAxisTestTemplate, "handling-axis-test",
                                               "Handlingsachsen testen", kHandlingControls};

// The registry lists exactly these two templates.
constexpr std::array<const ui::DialogTemplate*, 2> kTemplates = {&kHoming, &kHandlingAxisTest};
constexpr ui::TemplateRegistry kRegistry{"corvel", kTemplates};

}  // namespace

// Each accessor returns a reference to a namespace-scope constexpr object, so the reference stays
// valid for the whole run of the program.
const ui::DialogTemplate& HomingTemplate() { return kHoming; }
const ui::DialogTemplate& HandlingAxisTestTemplate() { return kHandlingAxisTest; }
const ui::TemplateRegistry& ControllerTemplates() { return kRegistry; }

}  // namespace vantor::corvel
