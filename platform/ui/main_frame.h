// A program's single main window: a whole-menu swap over its command table,
// a toolbar, dialog bars docked at the sides, a status bar whose message
// pane shows the prompt of the command under the mouse, lock-key
// indicators, a close veto, and the bar state and placement kept in the
// settings.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/os/os_error.h"
#include "platform/ui/command_table.h"
#include "platform/ui/menu_description.h"
#include "platform/ui/string_table.h"

class QDockWidget;
class QLabel;
class QToolBar;

namespace vantor::ui {

class Dialog;

class MainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainFrame(QWidget* parent = nullptr);

  CommandTable& Commands() { return commands_; }

  void SetMenu(const MenuDescription& menu);
  int MenuId() const { return menuId_; }

  // Each command's prompt, "status text\ntooltip", from a string table by
  // command id.
  void SetCommandPrompts(std::span<const StringEntry> prompts);
  // A toolbar docked at the top, object name "bar<id>"; command id 0 is a
  // separator.
  QToolBar* AddToolbar(int id, std::span<const int> commandIds);
  // A dialog bar: the dialog's controls in a dock, object name "bar<id>" with
  // the template's id; the frame keeps the dialog.
  QDockWidget* AddDialogBar(Dialog& bar, Qt::DockWidgetArea area);

  // The message pane's text while no command is pointed at.
  void SetIdlePrompt(const QString& prompt);
  QString StatusText() const;
  // Caps, Num and Scroll lock, as last seen by the frame.
  void SetLockStates(bool caps, bool num, bool scroll);
  QString LockIndicatorText() const;

  // F1 asks the help call for this context with the context command (0,
  // the default: no help).
  void SetHelpContext(std::uint32_t context) { helpContext_ = context; }

  // Asked before the window closes; false keeps it open.
  void SetCloseCheck(std::function<bool()> mayClose) { mayClose_ = std::move(mayClose); }

  // The docks' and toolbars' places and visibility under `keyPath`.
  os::OsError SaveBarState(std::string_view keyPath) const;
  bool LoadBarState(std::string_view keyPath);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowPrompt(const QString& prompt);

  CommandTable commands_;
  int menuId_ = 0;
  QString idlePrompt_;
  QLabel* message_;
  QLabel* caps_;
  QLabel* num_;
  QLabel* scroll_;
  bool capsOn_ = false;
  bool numOn_ = false;
  bool scrollOn_ = false;
  std::function<bool()> mayClose_;
  std::uint32_t helpContext_ = 0;
};

}  // namespace vantor::ui
