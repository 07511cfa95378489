/*
 * Builds the main window around one command table, so each menu and toolbar entry for a command id
 * shares the same action. The status bar's message pane shows the tip of the command under the
 * pointer or, when there is none, the idle prompt; three greyed lock labels are enabled while
 * their key is on. An application-wide event filter toggles the lock flags on each press of a lock
 * key, closeEvent asks the close check, and F1 goes to the help call. The layout of docks and
 * toolbars is stored as base64 text in a current-user settings key.
 */
#include "platform/ui/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusTipEvent>
#include <QStatusBar>
#include <QToolBar>
#include <string>

#include "platform/os/help_viewer.h"
#include "platform/os/settings.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help_call.h"

namespace vantor::ui {
namespace {

// Passed to both saveState and restoreState; a state saved under another version is not restored.
constexpr int kBarStateVersion = 1;
constexpr std::string_view kBarStateValue = "State";

QLabel* MakeIndicator(const QString& text, QStatusBar* bar) {
  auto* label = new QLabel(text, bar);
  label->setEnabled(false);
  bar->addPermanentWidget(label);
  return label;
}

}  // namespace

MainFrame::MainFrame(QWidget* parent)
    : QMainWindow(parent), commands_(this), message_(new QLabel(this)) {
  statusBar()->addWidget(message_, 1);
  // Permanent widgets sit at the right end of the bar; the message pane, with stretch 1, takes the
  // rest.
  caps_ = MakeIndicator(QStringLiteral("UF"), statusBar());
  num_ = MakeIndicator(QStringLiteral("NUM"), statusBar());
  scroll_ = MakeIndicator(QStringLiteral("RF"), statusBar());
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
  // Filtering the whole application sees lock keys pressed in any window, not only in this one.
  QCoreApplication::instance()->installEventFilter(this);
}

void MainFrame::SetMenu(const MenuDescription& menu) {
  ui::SetMenu(*menuBar(), menu, commands_);
  menuId_ = menu.id;
}

void MainFrame::SetCommandPrompts(std::span<const StringEntry> prompts) {
  for (const StringEntry& entry : prompts) {
    QAction* action = commands_.Action(entry.id);
    const QString prompt = ToQString(entry.text);
    // Example: "Opens a file\nOpen" gives the status tip "Opens a file" and the tooltip "Open"; a
    // prompt without a line break leaves the tooltip as it was.
    action->setStatusTip(prompt.section(u'\n', 0, 0));
    if (prompt.contains(u'\n')) action->setToolTip(prompt.section(u'\n', 1));
  }
}

QToolBar* MainFrame::AddToolbar(int id, std::span<const int> commandIds) {
  auto* toolbar = new QToolBar(this);
  // saveState and restoreState match toolbars and docks by object name, so the name must stay the
  // same between sessions.
  toolbar->setObjectName(QStringLiteral("bar%1").arg(id));
  for (int commandId : commandIds) {
    if (commandId == 0) {
      toolbar->addSeparator();
    } else {
      toolbar->addAction(commands_.Action(commandId));
    }
  }
  addToolBar(Qt::TopToolBarArea, toolbar);
  return toolbar;
}

QDockWidget* MainFrame::AddDialogBar(Dialog& bar, Qt::DockWidgetArea area) {
  auto* dock = new QDockWidget(bar.windowTitle(), this);
  dock->setObjectName(QStringLiteral("bar%1").arg(bar.Template().id));
  // Clearing the window flags makes the dialog a plain child widget, so it can sit inside the
  // scroll area.
  bar.setWindowFlags(Qt::Widget);
  // A bar larger than its share of a small screen scrolls inside its dock
  // instead of stretching the frame past the screen's edge.
  auto* scroller = new QScrollArea(dock);
  scroller->setObjectName(QStringLiteral("scroller%1").arg(bar.Template().id));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroller->setWidget(&bar);
  dock->setWidget(scroller);
  dock->setAllowedAreas(Qt::AllDockWidgetAreas);
  addDockWidget(area, dock);
  return dock;
}

void MainFrame::SetIdlePrompt(const QString& prompt) {
  idlePrompt_ = prompt;
  message_->setText(prompt);
}

void MainFrame::ShowPrompt(const QString& prompt) {
  // The empty tip sent when the pointer leaves a command brings back the idle prompt.
  message_->setText(prompt.isEmpty() ? idlePrompt_ : prompt);
}

QString MainFrame::StatusText() const { return message_->text(); }

void MainFrame::SetLockStates(bool caps, bool num, bool scroll) {
  capsOn_ = caps;
  numOn_ = num;
  scrollOn_ = scroll;
  caps_->setEnabled(caps);
  num_->setEnabled(num);
  scroll_->setEnabled(scroll);
}

QString MainFrame::LockIndicatorText() const {
  QStringList on;
  if (capsOn_) on.append(caps_->text());
  if (numOn_) on.append(num_->text());
  if (scrollOn_) on.append(scroll_->text());
  return on.join(u' ');
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      // The flags are toggled from their last state, so a lock key pressed while the application
      // sees no key events leaves the indicator out of step.
      case Qt::Key_CapsLock: SetLockStates(!capsOn_, numOn_, scrollOn_); break;
      case Qt::Key_NumLock: SetLockStates(capsOn_, !numOn_, scrollOn_); break;
      case Qt::Key_ScrollLock: SetLockStates(capsOn_, numOn_, !scrollOn_); break;
      default: break;
    }
  }
  // The event is never consumed here, so the key still goes on to its target.
  return QMainWindow::eventFilter(watched, event);
}

bool MainFrame::event(QEvent* event) {
  // Pointing at a command sends its prompt; leaving it sends an empty one.
  if (event->type() == QEvent::StatusTip) {
    ShowPrompt(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void MainFrame::closeEvent(QCloseEvent* event) {
  // Without a close check the window always closes.
  if (mayClose_ && !mayClose_()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void MainFrame::keyPressEvent(QKeyEvent* event) {
  // With context 0 F1 gets the base window's handling.
  if (event->key() == Qt::Key_F1 && helpContext_ != 0) {
    CallHelp(helpContext_, os::kHelpContext);
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

os::OsError MainFrame::SaveBarState(std::string_view keyPath) const {
  auto key = os::SettingsKey::Create(os::SettingsRoot::CurrentUser, keyPath);
  if (!key) return key.error();
  // The binary state is stored as base64 so it can be written as text.
  const QByteArray state = saveState(kBarStateVersion).toBase64();
  return key->WriteText(kBarStateValue, std::string_view(state.constData(), state.size()));
}

bool MainFrame::LoadBarState(std::string_view keyPath) {
  const auto key = os::SettingsKey::Open(os::SettingsRoot::CurrentUser, keyPath,
                                         os::SettingsAccess::Read);
  if (!key) return false;
  const auto text = key->ReadText(kBarStateValue);
  if (!text) return false;
  const auto decoded = QByteArray::fromBase64Encoding(
      QByteArray::fromStdString(*text), QByteArray::AbortOnBase64DecodingErrors);
  // A missing key or value, malformed base64 and a state that restoreState refuses all give false.
  return decoded && restoreState(*decoded, kBarStateVersion);
}

}  // namespace vantor::ui
