// Menus as tables: popups nest between kPopup and kEndPopup; command entries
// use the window's command table, so a whole-menu swap keeps each command's
// state.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

class QMenuBar;

namespace vantor::ui {

class CommandTable;

enum class MenuEntryKind : std::uint8_t { kPopup, kEndPopup, kCommand, kSeparator };

struct MenuEntry {
  MenuEntryKind kind;
  int commandId;          // kCommand only
  std::string_view text;  // "&Öffnen...\tStrg+O": the part after the tab is not shown
};

struct MenuDescription {
  int id;
  std::span<const MenuEntry> entries;
};

// Replaces the bar's whole menu by the description's. Update handlers run
// before each popup shows.
void SetMenu(QMenuBar& bar, const MenuDescription& menu, CommandTable& commands);

}  // namespace vantor::ui
