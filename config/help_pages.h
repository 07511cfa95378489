// The help pages beside the program, one per language: a page with an
// anchor and a caption per help context (the main window's, one per dialog
// template, and those of the dialogs whose context is not their
// template's), which the help routine opens at a context.
#pragma once

#include <string>

#include "platform/ui/dialog_template.h"

namespace vantor::ui {
class TextOverlay;
}

namespace vantor::corvel {

// With the English set the captions are its dialog captions.
std::string HelpPageText(const ui::TemplateRegistry& templates, const ui::TextOverlay* english);

}  // namespace vantor::corvel
