/*
 * Tests the command table, which binds numeric command ids to QActions with command and update
 * handlers, and SetMenu, which builds a menu bar from flat entry tables. The first test drives the
 * handlers through UpdateAll and Invoke on a table with no window. The second hangs the table on a
 * QMainWindow and swaps a short menu for a full one. It then checks that the actions survive the
 * swap, that accelerator shortcuts are applied, and that opening a popup runs the update handlers.
 */
#include "platform/ui/command_table.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <array>

#include "platform/ui/menu_description.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::ui {
namespace {

constexpr int kOpen = 57601;
constexpr int kSave = 57603;
constexpr int kStatusBar = 59393;
constexpr int kScan = 32813;

using K = MenuEntryKind;

// The entries form a flat list in which kPopup opens a menu and kEndPopup closes it. The last
// popup here has no kEndPopup, yet the test still expects its command in the bar.
constexpr std::array<MenuEntry, 5> kShortMenu = {{
    {K::kPopup, 0, "&Datei"},
    {K::kCommand, kOpen, "Ö&ffnen...\tStrg+O"},
    {K::kEndPopup, 0, ""},
    {K::kPopup, 0, "&Ansicht"},
    {K::kCommand, kStatusBar, "&Statusleiste"},
}};

constexpr std::array<MenuEntry, 11> kFullMenu = {{
    {K::kPopup, 0, "&Datei"},
    {K::kCommand, kOpen, "Ö&ffnen...\tStrg+O"},
    {K::kCommand, kSave, "&Speichern\tStrg+S"},
    {K::kEndPopup, 0, ""},
    {K::kPopup, 0, "&Ansicht"},
    {K::kCommand, kStatusBar, "&Statusleiste"},
    {K::kEndPopup, 0, ""},
    {K::kPopup, 0, "&Test"},
    {K::kSeparator, 0, ""},
    {K::kCommand, kScan, "CAN-Bus scannen"},
    {K::kEndPopup, 0, ""},
}};

constexpr std::array<AcceleratorEntry, 2> kAccelerators = {{{kOpen, "Ctrl+O"}, {kSave, "Ctrl+S"}}};

// Collects the object names of each non-separator action one level under each top-level menu,
// skipping top-level actions with no menu. The result lists commands in menu order, e.g. cmd57601
// then cmd59393 for the short menu.
QStringList CommandNames(const QMenuBar& bar) {
  QStringList names;
  for (QAction* top : bar.actions()) {
    if (top->menu() == nullptr) continue;
    for (QAction* action : top->menu()->actions()) {
      if (!action->isSeparator()) names.append(action->objectName());
    }
  }
  return names;
}

TEST(CommandTable, UpdateHandlersSetEnabledAndChecked) {
  CommandTable commands;
  bool documentOpen = false;
  bool barShown = true;
  int saved = 0;
  commands.OnCommand(kSave, [&] { ++saved; });
  commands.OnUpdate(kSave, [&](CommandState& state) { state.enabled = documentOpen; });
  commands.OnCommand(kStatusBar, [&] { barShown = !barShown; });
  commands.OnUpdate(kStatusBar, [&](CommandState& state) { state.checked = barShown; });

  commands.UpdateAll();
  EXPECT_FALSE(commands.Action(kSave)->isEnabled());
  EXPECT_TRUE(commands.Action(kStatusBar)->isChecked());
  EXPECT_FALSE(commands.Invoke(kSave));  // refused while disabled
  EXPECT_EQ(saved, 0);

  documentOpen = true;
  EXPECT_TRUE(commands.Invoke(kSave));
  EXPECT_EQ(saved, 1);
  EXPECT_TRUE(commands.Invoke(kStatusBar));
  commands.UpdateAll();
  EXPECT_FALSE(commands.Action(kStatusBar)->isChecked());

  // No handler: disabled, whatever its update handler says.
  commands.OnUpdate(kScan, [](CommandState& state) { state.enabled = true; });
  EXPECT_FALSE(commands.Action(kScan)->isEnabled());
  EXPECT_FALSE(commands.Invoke(kScan));
  // 4711 is an id with no handler of any kind, so Invoke reports false.
  EXPECT_FALSE(commands.Invoke(4711));
}

// The short menu gives way to the full one; the commands keep their actions
// and states, and a popup runs the update handlers as it opens.
TEST(CommandTable, WholeMenuSwapKeepsTheCommands) {
  QMainWindow window;
  CommandTable commands(&window);
  bool barShown = true;
  commands.OnCommand(kOpen, [] {});
  commands.OnCommand(kStatusBar, [&] { barShown = !barShown; });
  commands.OnUpdate(kStatusBar, [&](CommandState& state) { state.checked = barShown; });
  commands.AddAccelerators(kAccelerators);

  SetMenu(*window.menuBar(), {195, kShortMenu}, commands);
  EXPECT_EQ(CommandNames(*window.menuBar()),
            (QStringList{QStringLiteral("cmd57601"), QStringLiteral("cmd59393")}));
  SetMenu(*window.menuBar(), {128, kFullMenu}, commands);
  EXPECT_EQ(window.menuBar()->objectName(), QStringLiteral("menu128"));
  // The full menu holds five entries under its popups, but the separator in the Test popup is not
  // counted, leaving four.
  EXPECT_EQ(CommandNames(*window.menuBar()).size(), 4);
  // The action found by object name in the window is the same object the table held before the
  // swap, so states and handlers carry over.
  EXPECT_EQ(window.findChild<QAction*>(QStringLiteral("cmd57601")), commands.Action(kOpen));
  // The tab and the text after it are not part of the action text; the shortcut comes from
  // kAccelerators instead.
  EXPECT_EQ(commands.Action(kOpen)->text(), QStringLiteral("Ö&ffnen..."));
  EXPECT_EQ(commands.Action(kSave)->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));

  barShown = false;
  QMenu* view = window.menuBar()->actions()[1]->menu();
  ASSERT_NE(view, nullptr);
  // Emitting aboutToShow runs the update handlers without a user opening the menu, so the check
  // state follows barShown, which is now false.
  emit view->aboutToShow();
  EXPECT_FALSE(commands.Action(kStatusBar)->isChecked());
}

}  // namespace
}  // namespace vantor::ui
