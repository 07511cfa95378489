// The watching program's main frame: never shown, it owns the notification
// icon, takes the commands posted to the program's endpoint and opens the
// Info dialog when the icon is clicked.
//
// Where the desktop has no notification area the frame runs without icon
// and shows the Info window instead, once, so that the user sees that a
// channel runs; presence and the exit command work the same.
#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <functional>

#include "platform/os/message_loop.h"

class QCloseEvent;

namespace vantor::watch {

class InfoDlg;

class MainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // `onClose` runs once, on the close path, after an open Info dialog was
  // dismissed: it withdraws the program's presence and ends the event loop.
  explicit MainFrame(std::function<void()> onClose, QWidget* parent = nullptr);
  ~MainFrame() override;

  // A command posted to the program's endpoint: the exit command closes the
  // frame, anything else is ignored.
  void HandleCommand(const os::Command& command);

  // The notification icon's callback: a left or right click opens the Info
  // dialog modally; a click while it is open and other notifications are
  // ignored.
  void HandleNotifyIconActivation(QSystemTrayIcon::ActivationReason reason);

  bool hasNotifyIcon() const { return notifyIcon_ != nullptr; }
  // The Info window shown in place of the icon (null with an icon).
  InfoDlg* standingInfo() const { return standingInfo_; }

  // Shows the Info window that stands in for the icon, the first time it is
  // asked: painted, in the screen's lower right corner, raised and active,
  // so that it shows above a program that fills the screen. Asked again,
  // it raises the window while it is open and leaves it closed once the
  // user closed it; the window is never made twice. The frame asks once
  // the event loop runs.
  void ShowStandingInfo();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void AddNotifyIcon();
  void ShowInfoDialog();

  std::function<void()> onClose_;
  QSystemTrayIcon* notifyIcon_ = nullptr;
  InfoDlg* openInfoDialog_ = nullptr;
  InfoDlg* standingInfo_ = nullptr;
  bool standingInfoShown_ = false;
  bool closed_ = false;
};

}  // namespace vantor::watch
