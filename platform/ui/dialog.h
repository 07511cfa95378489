// A dialog built from a template. Controls are found by id within this
// dialog; every button click arrives as a command that passes the dialog's
// command filter first; OK runs the save direction of the data exchange and
// stays open when it fails; Cancel may be refused.
#pragma once

#include <QDialog>
#include <QList>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/ui/control_notification.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/notification_inbox.h"

class QAbstractButton;
class QButtonGroup;
class QPixmap;

namespace vantor::ui {

class DataExchange;

class Dialog : public QDialog {
  Q_OBJECT

 public:
  explicit Dialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);

  const DialogTemplate& Template() const { return template_; }

  // Null when this dialog has no control of that id.
  QWidget* Control(int controlId) const;
  template <class Widget>
  Widget* ControlAs(int controlId) const {
    return qobject_cast<Widget*>(Control(controlId));
  }
  // The radios of one group in table order.
  QList<QAbstractButton*> RadioGroup(int group) const;
  // The exclusive group of those radios; null when there is none.
  QButtonGroup* RadioButtonGroup(int group) const;

  // Fills the controls from the members, runs the dialog modally and returns
  // its end code. A dialog object that lives on offers its last values.
  int RunModal();

  // Shows an image on a button instead of its caption; false when the
  // control is no button.
  bool SetButtonImage(int controlId, const QPixmap& image);

  // Runs the data exchange; false when the save direction failed.
  bool UpdateData(bool save);

  // Ends a modal run with the given code, without any exchange.
  void End(int code);

  // Dispatches a command as a click of control `id` would.
  void Command(int id);

  // F1 asks the help call for this context with the context command; by
  // default the help context base plus the template's id, 0 for none.
  std::uint32_t HelpContext() const { return helpContext_; }
  void SetHelpContext(std::uint32_t context) { helpContext_ = context; }

  // Where workers post notifications to this dialog (OnPosted). Each modal
  // run has an address of its own: what is posted to it after the run ended
  // is dropped, also when the dialog object lives on. Asked on the UI
  // thread; the address itself may travel to any thread.
  NotificationAddress Address() const { return inbox_->Address(); }

  // A window is wide enough for its caption in a title bar.
  QSize sizeHint() const override;

 protected:
  // Called once the controls are filled, before the dialog shows.
  virtual void OnInit() {}
  // Binds controls to members in both directions.
  virtual void Exchange(DataExchange& exchange);
  // Sees every command first; true consumes it.
  virtual bool FilterCommand(int id);
  // Control notifications. A key reaches the dialog before the control
  // handles it, and true skips the control's own handling; for a control
  // flagged kKeysAfterDefault it arrives after.
  virtual bool OnNotify(const ControlNotification& notification);
  // A notification posted by a worker, on the UI thread, in posting order.
  virtual void OnPosted(const PostedNotification& notification);
  // OK: the save direction, then the end with kIdOk.
  virtual void OnOk();
  // Cancel (button, Escape, close): ends with kIdCancel unless overridden.
  virtual void OnCancel();

  void accept() override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void ConnectControl(const ControlEntry& entry, QWidget* widget);

  const DialogTemplate& template_;
  std::map<int, QWidget*> controls_;
  std::map<QObject*, int> idsByWidget_;
  std::map<QObject*, bool> keysAfterDefault_;
  std::map<int, QButtonGroup*> radioGroups_;
  void OpenInbox();
  std::unique_ptr<NotificationInbox> inbox_;
  std::uint32_t helpContext_;
};

}  // namespace vantor::ui
