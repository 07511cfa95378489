/*
 * Declares the SDO dialog's layout as a constant table of controls and registers that dialog in a
 * registry. Each entry gives an id, a kind, a caption and three numbers; each label is paired with
 * the edit that follows it.
 */
#include "config/commissioning/commissioning_templates.h"

#include <array>

namespace vantor::config {

namespace {

using K = ui::ControlKind;

// Label ids stay local here, while the edits and buttons use the ids shared in the header.
constexpr int kNodeLabel = 1201;
constexpr int kIndexLabel = 1202;
constexpr int kSubindexLabel = 1203;
constexpr int kValueLabel = 1204;

// The size must match the entries: fewer initialisers would leave value-initialised controls at
// the end.
constexpr std::array<ui::ControlEntry, 13> kSdoControls = {{
    {kNodeLabel, K::kLabel, "CAN-Knoten:", 0, 0, 0, ui::kNoFlags},
    {kSdoNodeEdit, K::kEdit, "", 0, 0, 1, ui::kNoFlags},
    {kIndexLabel, K::kLabel, "Index (HEX)", 0, 1, 0, ui::kNoFlags},
    {kSdoIndexEdit, K::kEdit, "", 0, 1, 1, ui::kNoFlags},
    {kSubindexLabel, K::kLabel, "Subindex (HEX)", 0, 2, 0, ui::kNoFlags},
    {kSdoSubindexEdit, K::kEdit, "", 0, 2, 1, ui::kNoFlags},
    {kValueLabel, K::kLabel, "Wert (HEX)", 0, 3, 0, ui::kNoFlags},
    {kSdoValueEdit, K::kEdit, "", 0, 3, 1, ui::kNoFlags},
    {kSdoHintText, K::kLabel, "", 0, 4, 0, ui::kNoFlags},
    {kSdoReadButton, K::kButton, "&Lesen", 0, 5, 0, ui::kNoFlags},
    {kSdoWriteButton, K::kButton, "&Schreiben", 0, 5, 1, ui::kNoFlags},
    {kSdoHelpButton, K::kButton, "Hilfe", 0, 6, 0, ui::kNoFlags},
    {ui::kIdCancel, K::kButton, "Schliessen", 0, 6, 1, ui::kNoFlags},
}};

constexpr ui::DialogTemplate kSdoDialog{kSdoDialogTemplate, "sdo-communication",
                                        "SDO Kommunikation", kSdoControls};

// Only the SDO dialog is registered; a new template needs an entry here and a larger array.
constexpr std::array<const ui::DialogTemplate*, 1> kTemplates = {&kSdoDialog};

constexpr ui::TemplateRegistry kRegistry{"corvel", kTemplates};

}  // namespace

const ui::DialogTemplate& SdoDialogTemplate() { return kSdoDialog; }
const ui::TemplateRegistry& CommissioningTemplates() { return kRegistry; }

}  // namespace vantor::config
