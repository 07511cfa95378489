#include "watch/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <utility>

#include "watch/info_dialog.h"
#include "watch/watch_icon.h"
#include "watch/watch_texts.h"

namespace vantor::watch {

namespace {

QString FromText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MainFrame::MainFrame(std::function<void()> onClose, QWidget* parent)
    : QMainWindow(parent), onClose_(std::move(onClose)) {
  QMenu* fileMenu = menuBar()->addMenu(FromText(kFileMenuText));
  QAction* exitAction = fileMenu->addAction(FromText(kExitMenuText));
  connect(exitAction, &QAction::triggered, this,
          [this] { HandleCommand(os::Command{os::kExitCommand, 0}); });
  AddNotifyIcon();
}

MainFrame::~MainFrame() {
  if (notifyIcon_ != nullptr) notifyIcon_->hide();
}

void MainFrame::AddNotifyIcon() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    // Many desktops have no notification area: the Info window stands in
    // for the icon, a window of its own. It shows once the event loop runs,
    // so that it is painted as soon as it is on screen.
    standingInfo_ = new InfoDlg(this);
    standingInfo_->setObjectName(QStringLiteral("standingInfo"));
    standingInfo_->setWindowFlags(Qt::Window);
    standingInfo_->setWindowIcon(WatchIcon());
    QTimer::singleShot(0, this, [this] { ShowStandingInfo(); });
    return;
  }
  notifyIcon_ = new QSystemTrayIcon(WatchIcon(), this);
  notifyIcon_->setToolTip(FromText(kNotifyIconTip));
  connect(notifyIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            HandleNotifyIconActivation(reason);
          });
  notifyIcon_->show();
}

void MainFrame::ShowStandingInfo() {
  if (standingInfo_ == nullptr || closed_) return;
  if (!standingInfoShown_) {
    standingInfoShown_ = true;
    standingInfo_->show();
    // It stands in the corner where a notification area would be, clear of
    // the programs' menus and of the dialogs centred on them.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      const QSize outer = standingInfo_->frameGeometry().size();
      standingInfo_->move(area.right() + 1 - outer.width(), area.bottom() + 1 - outer.height());
    }
  }
  if (!standingInfo_->isVisible()) return;
  standingInfo_->raise();
  standingInfo_->activateWindow();
}

void MainFrame::HandleCommand(const os::Command& command) {
  if (command.code == os::kExitCommand) close();
}

void MainFrame::HandleNotifyIconActivation(QSystemTrayIcon::ActivationReason reason) {
  const bool buttonPress =
      reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context;
  if (!buttonPress || openInfoDialog_ != nullptr || closed_) return;
  ShowInfoDialog();
}

void MainFrame::ShowInfoDialog() {
  InfoDlg dialog;
  dialog.setWindowIcon(WatchIcon());
  openInfoDialog_ = &dialog;
  dialog.exec();
  openInfoDialog_ = nullptr;
}

void MainFrame::closeEvent(QCloseEvent* event) {
  event->accept();
  if (closed_) return;
  closed_ = true;
  // The modal dialog's own loop returns once we are back in it.
  if (openInfoDialog_ != nullptr) openInfoDialog_->reject();
  if (notifyIcon_ != nullptr) notifyIcon_->hide();
  if (standingInfo_ != nullptr) standingInfo_->hide();
  if (onClose_) onClose_();
}

}  // namespace vantor::watch
