// The two menus: the full one (128) and the standard one (195), which
// lacks the items marked full menu only.
#pragma once

#include "platform/ui/menu_description.h"

class QMenuBar;

namespace vantor::ui {
class TextOverlay;
}

namespace vantor::corvel {

const ui::MenuDescription& FullMenu();
const ui::MenuDescription& StandardMenu();
const ui::MenuDescription& MenuOf(bool fullMenu);

// Puts the English set's texts on a menu shown from `menu`: a command's
// text by its id, a popup's title as command text 0 with the popup's id.
void TranslateMenu(QMenuBar& bar, const ui::MenuDescription& menu,
                   const ui::TextOverlay& english);

}  // namespace vantor::corvel
