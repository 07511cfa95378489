// Probex's menu 128 and the status-bar prompts of its commands.
#pragma once

#include <span>

#include "platform/ui/menu_description.h"
#include "platform/ui/string_table.h"

namespace vantor::testprog {

const ui::MenuDescription& ProbexMenu();
std::span<const ui::StringEntry> ProbexCommandPrompts();

}  // namespace vantor::testprog
