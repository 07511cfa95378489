// The dialog templates of the commissioning commands.
#pragma once

#include "platform/ui/dialog_template.h"

namespace vantor::config {

inline constexpr int kSdoDialogTemplate = 186;

// Controls of the SDO dialog.
inline constexpr int kSdoNodeEdit = 1101;
inline constexpr int kSdoIndexEdit = 1102;
inline constexpr int kSdoSubindexEdit = 1103;
inline constexpr int kSdoValueEdit = 1104;
inline constexpr int kSdoHintText = 1046;
inline constexpr int kSdoReadButton = 1019;
inline constexpr int kSdoWriteButton = 1024;
inline constexpr int kSdoHelpButton = 1222;

const ui::DialogTemplate& SdoDialogTemplate();

// Every template of this folder, for the screenshot harness.
const ui::TemplateRegistry& CommissioningTemplates();

}  // namespace vantor::config
