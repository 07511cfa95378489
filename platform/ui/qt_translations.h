// Qt's own texts (file dialogs, standard buttons, context menus of edit
// fields) in the program's language, from the translations Qt ships.
#pragma once

#include "platform/ui/language.h"

namespace vantor::ui {

// Installs Qt's translation for `language` in the running application,
// replacing one installed before. English is Qt's own language and needs
// none; false when the translation for German cannot be loaded.
bool InstallQtTranslations(Language language);

}  // namespace vantor::ui
