// The framework's help call: F1 in the frame or in a dialog, and whatever
// help command a program routes here, ends in the program's help routine
// with a context and a help command (os::kHelpContext, os::kHelpFinder,
// ...). The usual routine shows the topic of the program's help file
// through the help table; its answer is 0 when nothing opened, help being
// unavailable among the reasons (asked once, never again).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantor::os {
class HelpViewer;
}

namespace vantor::ui {

// Help contexts: a window's is this base plus its resource id.
inline constexpr std::uint32_t kHelpContextBase = 0x20000;

using HelpRoutine = std::function<std::uintptr_t(std::uint32_t context, std::uint32_t command)>;

// A routine over the help table for one help file.
HelpRoutine HelpFileRoutine(std::string helpFile, std::shared_ptr<os::HelpViewer> viewer);

// Installs the program's routine; an empty one makes help answer 0.
void SetHelpRoutine(HelpRoutine routine);

// The help call; 0 when help opened nothing or is unavailable.
std::uintptr_t CallHelp(std::uint32_t context, std::uint32_t command);

}  // namespace vantor::ui
