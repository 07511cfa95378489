/*
 * Rebuilds a menu bar from a flat entry table with a stack of open popups: kPopup adds a menu
 * under the innermost open one, or on the bar, and pushes it, and kEndPopup pops it. Commands and
 * separators go into the innermost popup, and commands reuse the table's action for their id.
 */
#include "platform/ui/menu_description.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <vector>

#include "platform/ui/command_table.h"
#include "platform/ui/string_table.h"

namespace vantor::ui {
namespace {

QString ShownText(std::string_view text) {
  // Keeps the text before the first tab: "&Öffnen...\tStrg+O" shows "&Öffnen...".
  return ToQString(text).section(u'\t', 0, 0);
}

}  // namespace

void SetMenu(QMenuBar& bar, const MenuDescription& menu, CommandTable& commands) {
  bar.clear();
  bar.setObjectName(QStringLiteral("menu%1").arg(menu.id));
  std::vector<QMenu*> open;
  for (const MenuEntry& entry : menu.entries) {
    switch (entry.kind) {
      case MenuEntryKind::kPopup: {
        QMenu* popup = open.empty() ? bar.addMenu(ShownText(entry.text))
                                    : open.back()->addMenu(ShownText(entry.text));
        QObject::connect(popup, &QMenu::aboutToShow, &commands, &CommandTable::UpdateAll);
        open.push_back(popup);
        break;
      }
      case MenuEntryKind::kEndPopup:
        // An extra kEndPopup is ignored, and so is a separator outside any popup; a command
        // outside any popup goes straight onto the bar.
        if (!open.empty()) open.pop_back();
        break;
      case MenuEntryKind::kSeparator:
        if (!open.empty()) open.back()->addSeparator();
        break;
      case MenuEntryKind::kCommand: {
        QAction* action = commands.Action(entry.commandId);
        action->setText(ShownText(entry.text));
        if (open.empty()) {
          bar.addAction(action);
        } else {
          open.back()->addAction(action);
        }
        break;
      }
    }
  }
}

}  // namespace vantor::ui
