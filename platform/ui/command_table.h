// The commands of a window by id: one action each (object name "cmd<id>"),
// shared by menus, toolbars and accelerators. A command has a handler and
// may have an update handler that sets it enabled and checked; a command
// without a handler is disabled. Update handlers run before a menu shows
// and on UpdateAll; a command invoked by id while disabled is refused.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <functional>
#include <map>
#include <span>
#include <string_view>

class QAction;

namespace vantor::ui {

struct CommandState {
  bool enabled = true;
  bool checked = false;
};

struct AcceleratorEntry {
  int commandId;
  std::string_view keys;  // "Ctrl+O", "F3"
};

class CommandTable final : public QObject {
 public:
  using Handler = std::function<void()>;
  using Updater = std::function<void(CommandState&)>;

  explicit CommandTable(QObject* parent = nullptr);

  // The command's action, made on first use.
  QAction* Action(int commandId);

  void OnCommand(int commandId, Handler handler);
  void OnUpdate(int commandId, Updater updater);
  void AddAccelerators(std::span<const AcceleratorEntry> accelerators);

  // Runs every update handler and sets the actions.
  void UpdateAll();
  // Runs the command as its menu entry would; false when it is disabled.
  bool Invoke(int commandId);

 private:
  struct Command {
    QAction* action = nullptr;
    Handler handler;
    Updater updater;
  };
  Command& Entry(int commandId);
  void Update(Command& command);

  std::map<int, Command> commands_;
};

}  // namespace vantor::ui
