/*
 * Defines the constant control tables and templates for the sample dialogs and property pages, and
 * gathers the five templates into a registry named "sample". The accessor functions hand out
 * references to these namespace-level objects, so they stay valid for the whole program. Each
 * ControlEntry row gives an id, a kind, a text, a group, two numbers and flags. Lists and combos
 * keep their items in one text separated by newlines.
 */
#include "platform/ui/tests/sample_templates.h"

#include <array>

namespace vantor::ui::sample {
namespace {

using K = ControlKind;

// There are 22 rows: one control of each kind plus OK and Cancel. The apply button starts
// disabled, OK is the default button, and the double edit carries kKeysAfterDefault. The direction
// radios name their group box as group, while the mode radios use group 2, which has no box.
constexpr std::array<ControlEntry, 22> kEveryKindControls = {{
    {kLabel, K::kLabel, "Achse:", 0, 0, 0, kNoFlags},
    {kIntEdit, K::kEdit, "", 0, 0, 1, kNoFlags},
    {kByteEdit, K::kEdit, "", 0, 1, 1, kNoFlags},
    {kTextEdit, K::kEdit, "", 0, 2, 1, kNoFlags},
    {kDoubleEdit, K::kEdit, "", 0, 3, 1, kKeysAfterDefault},
    {kCheck, K::kCheckBox, "&Aktiv", 0, 4, 0, kNoFlags},
    {kGroup, K::kGroupBox, "Richtung", 0, 5, 0, kNoFlags},
    {kRadioFirst, K::kRadio, "CW", kRadioGroup, 0, 0, kNoFlags},
    {kRadioSecond, K::kRadio, "CCW", kRadioGroup, 0, 1, kNoFlags},
    {kRadioThird, K::kRadio, "Keine", kRadioGroup, 0, 2, kNoFlags},
    {kModeFirst, K::kRadio, "Positionsmode", kModeGroup, 6, 0, kNoFlags},
    {kModeSecond, K::kRadio, "Geschwindigkeitsmode", kModeGroup, 6, 1, kNoFlags},
    {kCombo, K::kComboList, "10Kbit/s\n20Kbit/s\n50Kbit/s", 0, 7, 0, kNoFlags},
    {kEditableCombo, K::kComboEditable, "19200\n57600", 0, 7, 1, kNoFlags},
    {kList, K::kListBox, "Port_00\nPort_01\nPort_02", 0, 8, 0, kNoFlags},
    {kSlider, K::kSlider, "", 0, 9, 0, kNoFlags},
    {kProgress, K::kProgress, "", 0, 9, 1, kNoFlags},
    {kDrawing, K::kDrawingArea, "", 0, 10, 0, kNoFlags},
    {kLogEdit, K::kEdit, "", 0, 11, 0, kMultiline | kReadOnly},
    {kApplyButton, K::kButton, "&Übernehmen", 0, 12, 0, kDisabled},
    {kIdOk, K::kButton, "OK", 0, 12, 1, kDefaultButton},
    {kIdCancel, K::kButton, "Abbrechen", 0, 12, 2, kNoFlags},
}};

// This first-bar template holds the shared control id 1071 as a read-only edit.
constexpr std::array<ControlEntry, 2> kFirstBarControls = {{
    {1070, K::kLabel, "Position", 0, 0, 0, kNoFlags},
    {kSharedControlId, K::kEdit, "", 0, 0, 1, kReadOnly},
}};

// The second bar also holds 1071, but as its first row, and it has an OK default button of its
// own.
constexpr std::array<ControlEntry, 3> kSecondBarControls = {{
    {kSharedControlId, K::kEdit, "", 0, 0, 0, kReadOnly},
    {1072, K::kLabel, "Geschwindigkeit", 0, 0, 1, kNoFlags},
    {kIdOk, K::kButton, "OK", 0, 1, 0, kDefaultButton},
}};

// These are the property-page controls the property sheet tests use: a label and the axis count
// edit.
constexpr std::array<ControlEntry, 2> kAxesPageControls = {{
    {1100, K::kLabel, "Anzahl der Achsen:", 0, 0, 0, kNoFlags},
    {kAxisCountEdit, K::kEdit, "", 0, 0, 1, kNoFlags},
}};

constexpr std::array<ControlEntry, 2> kBusPageControls = {{
    {1200, K::kLabel, "Name:", 0, 0, 0, kNoFlags},
    {kBusNameEdit, K::kEdit, "", 0, 0, 1, kNoFlags},
}};

// Each template gives an id, a name, a caption and its controls. The screenshot test expects file
// names built from the id and name, as in 140-every-kind.png.
constexpr DialogTemplate kEveryKind{kEveryKindTemplate, "every-kind", "Alle Steuerelemente",
                                    kEveryKindControls};
constexpr DialogTemplate kFirstBar{kFirstBarTemplate, "first-bar", "Positionen", kFirstBarControls};
constexpr DialogTemplate kSecondBar{kSecondBarTemplate, "second-bar", "Geschwindigkeiten",
                                    kSecondBarControls};

constexpr DialogTemplate kAxesPage{kAxesPageTemplate, "axes-page", "Achsen", kAxesPageControls};
constexpr DialogTemplate kBusPage{kBusPageTemplate, "bus-page", "CAN-Bus", kBusPageControls};

// The every-kind template comes first, matching the screenshot test's expectation that the first
// file written is template 140's.
constexpr std::array<const DialogTemplate*, 5> kTemplates = {&kEveryKind, &kFirstBar, &kSecondBar,
                                                             &kAxesPage, &kBusPage};
constexpr TemplateRegistry kRegistry{"sample", kTemplates};

}  // namespace

// These return references to constexpr objects with static storage, so callers may keep them.
const DialogTemplate& EveryKindTemplate() { return kEveryKind; }
const DialogTemplate& AxesPageTemplate() { return kAxesPage; }
const DialogTemplate& BusPageTemplate() { return kBusPage; }
const TemplateRegistry& SampleRegistry() { return kRegistry; }

}  // namespace vantor::ui::sample
