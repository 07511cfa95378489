/*
 * Keeps one QAction per command id, created on first use, and sets its enabled and checked state
 * from the registered handler and updater. Entry wires triggered to Invoke, so menu clicks and
 * direct Invoke calls take one path: refresh the state, refuse when disabled, run the handler.
 * OnCommand and OnUpdate refresh the state right after registering.
 */
#include "platform/ui/command_table.h"

#include <QAction>

#include "platform/ui/string_table.h"

namespace vantor::ui {

CommandTable::CommandTable(QObject* parent) : QObject(parent) {}

// operator[] inserts an empty Command for a new id. The action is parented to the table, which
// owns it.
CommandTable::Command& CommandTable::Entry(int commandId) {
  Command& command = commands_[commandId];
  if (command.action == nullptr) {
    command.action = new QAction(this);
    command.action->setObjectName(QStringLiteral("cmd%1").arg(commandId));
    command.action->setEnabled(false);
    connect(command.action, &QAction::triggered, this, [this, commandId] { Invoke(commandId); });
  }
  return command;
}

QAction* CommandTable::Action(int commandId) { return Entry(commandId).action; }

void CommandTable::OnCommand(int commandId, Handler handler) {
  Command& command = Entry(commandId);
  command.handler = std::move(handler);
  Update(command);
}

void CommandTable::OnUpdate(int commandId, Updater updater) {
  Command& command = Entry(commandId);
  command.updater = std::move(updater);
  Update(command);
}

void CommandTable::AddAccelerators(std::span<const AcceleratorEntry> accelerators) {
  for (const AcceleratorEntry& accelerator : accelerators) {
    QAction* action = Action(accelerator.commandId);
    QList<QKeySequence> keys = action->shortcuts();
    keys.append(QKeySequence::fromString(ToQString(accelerator.keys)));
    action->setShortcuts(keys);
  }
}

// State starts enabled only when a handler exists, and the updater may adjust it. It is then
// forced off without a handler, so an updater cannot enable a command that does nothing.
void CommandTable::Update(Command& command) {
  CommandState state{.enabled = static_cast<bool>(command.handler), .checked = false};
  if (command.updater) command.updater(state);
  if (!command.handler) state.enabled = false;
  command.action->setEnabled(state.enabled);
  // Once an action reports checked, it stays checkable.
  if (state.checked) command.action->setCheckable(true);
  command.action->setChecked(state.checked);
}

void CommandTable::UpdateAll() {
  for (auto& [id, command] : commands_) Update(command);
}

bool CommandTable::Invoke(int commandId) {
  const auto found = commands_.find(commandId);
  // Unknown ids are refused without creating an entry, unlike Action.
  if (found == commands_.end()) return false;
  Command& command = found->second;
  Update(command);
  if (!command.action->isEnabled()) return false;
  // The handler may replace itself; it runs from a copy.
  const Handler handler = command.handler;
  handler();
  return true;
}

}  // namespace vantor::ui
