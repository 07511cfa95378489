// The language of the framework's own texts: German unless a program
// switches to English.
#pragma once

#include <cstdint>

namespace vantor::ui {

enum class Language : std::uint8_t { kGerman, kEnglish };

Language CurrentLanguage();
void SetLanguage(Language language);

}  // namespace vantor::ui
