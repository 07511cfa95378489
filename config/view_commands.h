// The view's menu commands: their routing, their update rules, and the
// handlers of the commands the view runs itself. Commands carried out by
// other parts of the program (sheets, dialogs, tests) plug into one table
// keyed by command id; an entry without a handler does nothing yet.
#pragma once

#include <functional>
#include <span>

#include "paramfile/parameter_line.h"
#include "platform/ui/command_table.h"

class QWidget;

namespace vantor::corvel {

class CorvelDocument;
class CorvelView;
struct ControllerFlags;

// What a plugged command works on.
struct ViewContext {
  CorvelView& view;
  CorvelDocument& document;
  QWidget* window;  // the parent of its dialogs
};

using PluggedHandler = void (*)(ViewContext& context, int argument);
struct PluggedCommand {
  int commandId;
  int argument;  // the homing commands' axis argument; 0 for the rest
  PluggedHandler handler;
};

// The table other parts plug their commands into.
std::span<const PluggedCommand> PluggedViewCommands();

// The update rule of a view command (true for every command without one).
bool ViewCommandEnabled(int commandId, const ControllerFlags& flags,
                        const paramfile::ParameterList* list);

// What the view's commands need of the frame.
struct FrameServices {
  std::function<bool()> fullMenu;
  std::function<void()> toggleFullMenu;
};

// Installs every view command with its handler and update rule.
void InstallViewCommands(ui::CommandTable& commands, ViewContext& context,
                         FrameServices frame);

}  // namespace vantor::corvel
