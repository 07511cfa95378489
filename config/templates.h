// The dialogs of the program's core as tables, and the registry of every
// template of the program that the tests photograph.
#pragma once

#include "platform/ui/dialog_template.h"

namespace vantor::corvel {

inline constexpr int kAboutTemplate = 100;
inline constexpr int kLanguageTemplate = 196;

// Language dialog.
inline constexpr int kLanguageGroupBox = 1086;
inline constexpr int kGermanRadio = 1087;
inline constexpr int kEnglishRadio = 1088;
// The radios sit in the group box and form one exclusive group.
inline constexpr int kLanguageRadioGroup = kLanguageGroupBox;

// About box.
inline constexpr int kAboutVersionLine = 1001;
inline constexpr int kAboutNoticeLine = 1002;
inline constexpr int kAboutAddressLine = 1003;

const ui::DialogTemplate& AboutTemplate();
const ui::DialogTemplate& LanguageTemplate();

// The core's templates and those of every part of the program.
ui::TemplateRegistry CorvelTemplates();

}  // namespace vantor::corvel
