// The library's boxes to the user (hints, the Info box, the saving's
// trouble), shown through the program's registered callbacks.
//
// Without a registration the library runs headless: the box goes to the
// debug output and the answer is OK.
#pragma once

#include <cstdint>
#include <string_view>

#include "interface/include/linkora_ui.h"

namespace vantor::interface {

// Replaces the registration (null: headless again). A call under way keeps
// the registration it started with; its Release follows the last such call.
void RegisterUi(const LinkoraUiCallbacks* callbacks);

// Shows the box and returns the answer (LINKORA_BOX_ANSWER_*).
std::uint32_t ShowLibraryBox(std::string_view caption, std::string_view text, std::uint32_t icon,
                             std::uint32_t buttons);

// Shows the registered status dialog; false when none is registered or it
// was not shown.
bool ShowRegisteredStatusDialog(const LinkoraStatusSnapshot& snapshot);

// A box with OK alone.
inline void ShowLibraryMessage(std::string_view caption, std::string_view text,
                               std::uint32_t icon = LINKORA_BOX_ICON_EXCLAMATION) {
  ShowLibraryBox(caption, text, icon, LINKORA_BOX_BUTTONS_OK);
}

}  // namespace vantor::interface
