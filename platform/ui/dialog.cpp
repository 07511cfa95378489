/*
 * Builds a modal dialog from a DialogTemplate. Each control is made, recorded by id and by widget,
 * placed in the outer grid or its group box's inner grid, and wired so clicks, changes, focus,
 * keys and drawing-area mouse events reach Command or OnNotify. Command sends OK and Cancel to
 * OnOk and OnCancel; subclasses override these along with Exchange, FilterCommand, OnNotify and
 * OnPosted. RunModal loads members into controls, calls OnInit, runs exec, then makes a fresh
 * inbox. accept and reject go through Command, so Enter and Escape follow that path.
 */
#include "platform/ui/dialog.h"

#include <algorithm>
#include <utility>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>

#include "platform/os/help_viewer.h"
#include "platform/ui/control_factory.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/drawing_area.h"
#include "platform/ui/help_call.h"
#include "platform/ui/string_table.h"
#include "platform/ui/virtual_key.h"
#include "platform/ui/window_placement.h"

namespace vantor::ui {
namespace {

// The inner margin of a compact group box: enough to keep its controls off
// the frame.
constexpr int kCompactMargin = 4;

// Buttons other than left, right and middle all become kOther.
MouseButton MouseButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::NoButton: return MouseButton::kNone;
    case Qt::LeftButton: return MouseButton::kLeft;
    case Qt::RightButton: return MouseButton::kRight;
    case Qt::MiddleButton: return MouseButton::kMiddle;
    default: return MouseButton::kOther;
  }
}

}  // namespace

// The help context is the template id offset by kHelpContextBase; F1 uses it.
Dialog::Dialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent),
      template_(dialogTemplate),
      helpContext_(kHelpContextBase + static_cast<std::uint32_t>(dialogTemplate.id)) {
  OpenInbox();
  setObjectName(TemplateObjectName(dialogTemplate.id));
  setWindowTitle(ToQString(dialogTemplate.caption));
  BuildControls();
}

// Makes two passes over the template. The first makes the widgets and fills the id maps and radio
// groups. After counting controls per row and columns per grid, the second connects each control
// and adds it to its grid.
void Dialog::BuildControls() {
  auto* layout = new QGridLayout(this);
  std::map<int, QGridLayout*> boxLayouts;
  for (const ControlEntry& entry : template_.controls) {
    QWidget* widget = MakeControl(entry, this);
    controls_[entry.id] = widget;
    idsByWidget_[widget] = entry.id;
    // Stored per widget so eventFilter can tell which controls handle their keys before OnNotify
    // sees them.
    keysAfterDefault_[widget] = (entry.flags & kKeysAfterDefault) != 0;
    if (entry.kind == ControlKind::kGroupBox) {
      auto* inner = new QGridLayout(widget);
      if ((entry.flags & kCompact) != 0) {
        inner->setContentsMargins(kCompactMargin, kCompactMargin, kCompactMargin, kCompactMargin);
        inner->setVerticalSpacing(0);
      }
      boxLayouts[entry.id] = inner;
    }
    if (entry.kind == ControlKind::kRadio && entry.group != 0) {
      // Through this reference into the map, the first radio of a group creates the QButtonGroup
      // and later radios reuse it.
      QButtonGroup*& group = radioGroups_[entry.group];
      if (group == nullptr) group = new QButtonGroup(this);
      // Auto-exclusivity is turned off so that only the QButtonGroup enforces exclusion, which
      // DataExchange::Radio can suspend.
      static_cast<QAbstractButton*>(widget)->setAutoExclusive(false);
      group->addButton(static_cast<QAbstractButton*>(widget));
    }
  }
  // A control goes into the inner grid of the group box its group names. A group box whose group
  // equals its own id stays in the outer grid, and a group with no matching box falls back to the
  // outer grid.
  const auto targetOf = [&](const ControlEntry& entry) {
    const auto box = boxLayouts.find(entry.group);
    return box != boxLayouts.end() && box->first != entry.id ? box->second : layout;
  };
  // A control alone in its row takes the row's whole width: a group of
  // fields or a long edit below a row of several boxes is not squeezed into
  // the first box's column. A button keeps its own width.
  std::map<std::pair<QGridLayout*, int>, int> inRow;
  // A grid's column count is one past the highest column used in it.
  std::map<QGridLayout*, int> columns;
  for (const ControlEntry& entry : template_.controls) {
    QGridLayout* target = targetOf(entry);
    ++inRow[{target, entry.row}];
    columns[target] = std::max(columns[target], entry.column + 1);
  }
  const auto& entries = template_.controls;
  for (std::size_t at = 0; at < entries.size(); ++at) {
    const ControlEntry& entry = entries[at];
    QGridLayout* target = targetOf(entry);
    ConnectControl(entry, controls_[entry.id]);
    // A check box without a caption whose text is the label beside it:
    // both in one cell, the text right after the box instead of a column
    // away.
    if (entry.kind == ControlKind::kCheckBox && entry.caption.empty() && at + 1 < entries.size() &&
        entries[at + 1].kind == ControlKind::kLabel && entries[at + 1].group == entry.group &&
        entries[at + 1].row == entry.row && entries[at + 1].column == entry.column + 1) {
      auto* pair = new QWidget(this);
      auto* line = new QHBoxLayout(pair);
      line->setContentsMargins(0, 0, 0, 0);
      line->addWidget(controls_[entry.id]);
      line->addWidget(controls_[entries[at + 1].id], 1);
      target->addWidget(pair, entry.row, entry.column, 1, 2);
      // The label is taken here and connected separately, because the loop never reaches it on its
      // own.
      ++at;
      ConnectControl(entries[at], controls_[entries[at].id]);
      continue;
    }
    const bool alone = inRow[{target, entry.row}] == 1 && entry.kind != ControlKind::kButton;
    // Example: in a grid using columns 0 to 2, a lone edit at column 1 spans 2 columns, while a
    // lone button spans 1.
    const int span = alone ? columns[target] - entry.column : 1;
    target->addWidget(controls_[entry.id], entry.row, entry.column, 1, span);
  }
  // Runs after every widget exists, because buddies are found by object name.
  JoinLabelsToTheirControls(template_, *this);
}

void Dialog::ConnectControl(const ControlEntry& entry, QWidget* widget) {
  const int id = entry.id;
  // The dialog filters every control, turning focus, key and mouse events into notifications.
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
      // Radios come in template order, which is the index order DataExchange::Radio uses.
      radios.append(ControlAs<QAbstractButton>(entry.id));
    }
  }
  return radios;
}

// The callback captures this; the dialog owns the inbox through unique_ptr, so the inbox dies with
// it.
void Dialog::OpenInbox() {
  inbox_ = std::make_unique<NotificationInbox>(
      [this](const PostedNotification& notification) { OnPosted(notification); });
}

int Dialog::RunModal() {
  UpdateData(false);
  OnInit();
  const int code = exec();
  // Replaces and destroys the inbox used during this run, so the next run starts with a new one.
  OpenInbox();
  return code;
}

// The button shows only the image, at the image's own size; its text is cleared.
bool Dialog::SetButtonImage(int controlId, const QPixmap& image) {
  auto* button = ControlAs<QAbstractButton>(controlId);
  if (button == nullptr) return false;
  button->setIcon(QIcon(image));
  button->setIconSize(image.size());
  button->setText(QString());
  return true;
}

// Returns false when any binding failed; in that case Commit wrote nothing.
bool Dialog::UpdateData(bool save) {
  DataExchange exchange(*this, save ? DataExchange::Direction::kSave : DataExchange::Direction::kLoad);
  Exchange(exchange);
  exchange.Commit();
  return !exchange.Failed();
}

void Dialog::End(int code) { done(code); }

// FilterCommand is asked first, and returning true swallows the command, OK and Cancel included.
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
  // A failed save leaves the dialog open, with focus already on the failing control.
  if (UpdateData(true)) End(kIdOk);
}

void Dialog::OnCancel() { End(kIdCancel); }

void Dialog::keyPressEvent(QKeyEvent* event) {
  // F1 opens help only when a context is set; otherwise the key goes to QDialog.
  if (event->key() == Qt::Key_F1 && helpContext_ != 0) {
    CallHelp(helpContext_, os::kHelpContext);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void Dialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only a top-level dialog is moved; an embedded one stays where its parent put it.
  if (!isWindow()) return;
  // Centred on a frame taller than the screen, a dialog would open above
  // the screen's top edge with its title bar out of reach.
  const QScreen* shownOn = screen();
  if (shownOn == nullptr) return;
  const QRect outer = frameGeometry();
  const QRect kept = KeepOnScreen(outer, shownOn->availableGeometry());
  // Moves only when KeepOnScreen changed the top-left corner.
  if (kept.topLeft() != outer.topLeft()) move(kept.topLeft());
}

QSize Dialog::sizeHint() const {
  QSize hint = QDialog::sizeHint();
  // A top-level dialog is made at least TitleBarWidth wide, even when its contents are narrower.
  if (isWindow()) hint.setWidth(std::max(hint.width(), TitleBarWidth(*this)));
  return hint;
}

// QDialog calls this for the default button and Escape calls reject, so both pass through
// FilterCommand and OnOk or OnCancel instead of closing directly.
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
      // A key that OnNotify handles is consumed. A keys-after-default control's key is also
      // consumed, since the control already had it; any other key goes on to the control.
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
      // Mouse events are reported only for drawing areas; other controls receive them untouched.
      if (qobject_cast<DrawingArea*>(watched) == nullptr) break;
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // Position is relative to the widget, rounded to whole pixels.
      const QPoint at = mouse->position().toPoint();
      const NotificationKind kind = event->type() == QEvent::MouseButtonPress ? NotificationKind::kMouseDown
                                    : event->type() == QEvent::MouseMove      ? NotificationKind::kMouseMove
                                                                              : NotificationKind::kMouseUp;
      // For a move, button() is NoButton, so kMouseMove carries kNone.
      OnNotify({.controlId = id, .kind = kind, .x = at.x(), .y = at.y(), .button = MouseButtonOf(mouse->button())});
      break;
    }
    default:
      break;
  }
  // Events still go on to QDialog's filter and then to the control after the notification.
  return QDialog::eventFilter(watched, event);
}

}  // namespace vantor::ui
