#include "platform/ui/dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSlider>

#include "platform/os/help_viewer.h"
#include "platform/ui/control_factory.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/drawing_area.h"
#include "platform/ui/help_call.h"
#include "platform/ui/string_table.h"
#include "platform/ui/virtual_key.h"

namespace vantor::ui {

Dialog::Dialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent),
      template_(dialogTemplate),
      helpContext_(kHelpContextBase + static_cast<std::uint32_t>(dialogTemplate.id)) {
  OpenInbox();
  setObjectName(TemplateObjectName(dialogTemplate.id));
  setWindowTitle(ToQString(dialogTemplate.caption));
  BuildControls();
}

void Dialog::BuildControls() {
  auto* layout = new QGridLayout(this);
  std::map<int, QGridLayout*> boxLayouts;
  for (const ControlEntry& entry : template_.controls) {
    QWidget* widget = MakeControl(entry, this);
    controls_[entry.id] = widget;
    idsByWidget_[widget] = entry.id;
    keysAfterDefault_[widget] = (entry.flags & kKeysAfterDefault) != 0;
    if (entry.kind == ControlKind::kGroupBox) boxLayouts[entry.id] = new QGridLayout(widget);
    if (entry.kind == ControlKind::kRadio && entry.group != 0) {
      QButtonGroup*& group = radioGroups_[entry.group];
      if (group == nullptr) group = new QButtonGroup(this);
      static_cast<QAbstractButton*>(widget)->setAutoExclusive(false);
      group->addButton(static_cast<QAbstractButton*>(widget));
    }
  }
  for (const ControlEntry& entry : template_.controls) {
    const auto box = boxLayouts.find(entry.group);
    QGridLayout* target = box != boxLayouts.end() && box->first != entry.id ? box->second : layout;
    target->addWidget(controls_[entry.id], entry.row, entry.column);
    ConnectControl(entry, controls_[entry.id]);
  }
}

void Dialog::ConnectControl(const ControlEntry& entry, QWidget* widget) {
  const int id = entry.id;
  widget->installEventFilter(this);
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    connect(button, &QAbstractButton::clicked, this, [this, id] { Command(id); });
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this, id](int index) {
      OnNotify({.controlId = id, .kind = NotificationKind::kSelectionChanged, .index = index});
    });
    if (combo->isEditable()) {
      connect(combo, &QComboBox::editTextChanged, this, [this, id] {
        OnNotify({.controlId = id, .kind = NotificationKind::kTextChanged});
      });
    }
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    connect(line, &QLineEdit::textChanged, this,
            [this, id] { OnNotify({.controlId = id, .kind = NotificationKind::kTextChanged}); });
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
    connect(text, &QPlainTextEdit::textChanged, this,
            [this, id] { OnNotify({.controlId = id, .kind = NotificationKind::kTextChanged}); });
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    connect(list, &QListWidget::currentRowChanged, this, [this, id](int row) {
      OnNotify({.controlId = id, .kind = NotificationKind::kSelectionChanged, .index = row});
    });
  } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
    connect(slider, &QSlider::valueChanged, this, [this, id](int value) {
      OnNotify({.controlId = id, .kind = NotificationKind::kValueChanged, .index = value});
    });
  }
}

QButtonGroup* Dialog::RadioButtonGroup(int group) const {
  const auto found = radioGroups_.find(group);
  return found == radioGroups_.end() ? nullptr : found->second;
}

QWidget* Dialog::Control(int controlId) const {
  const auto found = controls_.find(controlId);
  return found == controls_.end() ? nullptr : found->second;
}

QList<QAbstractButton*> Dialog::RadioGroup(int group) const {
  QList<QAbstractButton*> radios;
  for (const ControlEntry& entry : template_.controls) {
    if (entry.kind == ControlKind::kRadio && entry.group == group) {
      radios.append(ControlAs<QAbstractButton>(entry.id));
    }
  }
  return radios;
}

void Dialog::OpenInbox() {
  inbox_ = std::make_unique<NotificationInbox>(
      [this](const PostedNotification& notification) { OnPosted(notification); });
}

int Dialog::RunModal() {
  UpdateData(false);
  OnInit();
  const int code = exec();
  OpenInbox();
  return code;
}

bool Dialog::SetButtonImage(int controlId, const QPixmap& image) {
  auto* button = ControlAs<QAbstractButton>(controlId);
  if (button == nullptr) return false;
  button->setIcon(QIcon(image));
  button->setIconSize(image.size());
  button->setText(QString());
  return true;
}

bool Dialog::UpdateData(bool save) {
  DataExchange exchange(*this, save ? DataExchange::Direction::kSave : DataExchange::Direction::kLoad);
  Exchange(exchange);
  exchange.Commit();
  return !exchange.Failed();
}

void Dialog::End(int code) { done(code); }

void Dialog::Command(int id) {
  if (FilterCommand(id)) return;
  if (id == kIdOk) {
    OnOk();
  } else if (id == kIdCancel) {
    OnCancel();
  } else {
    OnNotify({.controlId = id, .kind = NotificationKind::kClicked});
  }
}

void Dialog::Exchange(DataExchange& /*exchange*/) {}

bool Dialog::FilterCommand(int /*id*/) { return false; }

bool Dialog::OnNotify(const ControlNotification& /*notification*/) { return false; }

void Dialog::OnPosted(const PostedNotification& /*notification*/) {}

void Dialog::OnOk() {
  if (UpdateData(true)) End(kIdOk);
}

void Dialog::OnCancel() { End(kIdCancel); }

void Dialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && helpContext_ != 0) {
    CallHelp(helpContext_, os::kHelpContext);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void Dialog::accept() { Command(kIdOk); }

void Dialog::reject() { Command(kIdCancel); }

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
  const auto found = idsByWidget_.find(watched);
  if (found == idsByWidget_.end()) return QDialog::eventFilter(watched, event);
  const int id = found->second;
  switch (event->type()) {
    case QEvent::FocusIn:
      OnNotify({.controlId = id, .kind = NotificationKind::kFocusIn});
      break;
    case QEvent::FocusOut:
      OnNotify({.controlId = id, .kind = NotificationKind::kFocusOut});
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool after = keysAfterDefault_[watched];
      // The control's own handling first; the event passes no filter again.
      if (after) watched->event(event);
      const bool handled = OnNotify({.controlId = id,
                                     .kind = event->type() == QEvent::KeyPress
                                                 ? NotificationKind::kKeyDown
                                                 : NotificationKind::kKeyUp,
                                     .key = VirtualKeyOf(key->key()),
                                     .autoRepeat = key->isAutoRepeat()});
      if (handled || after) return true;
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
      if (qobject_cast<DrawingArea*>(watched) == nullptr) break;
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      const NotificationKind kind = event->type() == QEvent::MouseButtonPress ? NotificationKind::kMouseDown
                                    : event->type() == QEvent::MouseMove      ? NotificationKind::kMouseMove
                                                                              : NotificationKind::kMouseUp;
      OnNotify({.controlId = id, .kind = kind, .x = at.x(), .y = at.y()});
      break;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace vantor::ui
