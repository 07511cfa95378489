/*
 * Builds the Qt widget for each control kind of a dialog template. It applies the flags common to
 * all kinds and names the widget by its id, so dialogs can find it with findChild. After a dialog
 * has made all its controls, JoinLabelsToTheirControls walks the template in order. It pairs each
 * label that has a mnemonic with the next control that can take focus, or strips the mnemonic when
 * there is none. The mnemonic helpers read "&&" as a literal ampersand.
 */
#include "platform/ui/control_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "platform/ui/drawing_area.h"
#include "platform/ui/string_table.h"

namespace vantor::ui {
namespace {

// Empty lines are dropped, so "Red\n\nBlue" gives two items.
QStringList ItemsOf(const ControlEntry& entry) {
  return ToQString(entry.caption).split(u'\n', Qt::SkipEmptyParts);
}

// Multiline edits become a QPlainTextEdit with no tooltip. Single-line edits keep the tooltip in
// step with the text on every change.
QWidget* MakeEdit(const ControlEntry& entry, QWidget* parent) {
  if ((entry.flags & kMultiline) != 0) {
    auto* edit = new QPlainTextEdit(ToQString(entry.caption), parent);
    edit->setReadOnly((entry.flags & kReadOnly) != 0);
    return edit;
  }
  auto* edit = new QLineEdit(ToQString(entry.caption), parent);
  edit->setReadOnly((entry.flags & kReadOnly) != 0);
  edit->setToolTip(edit->text());
  QObject::connect(edit, &QLineEdit::textChanged, edit,
                   [edit](const QString& text) { edit->setToolTip(text); });
  return edit;
}

QWidget* MakeCombo(const ControlEntry& entry, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(entry.kind == ControlKind::kComboEditable);
  combo->addItems(ItemsOf(entry));
  // Starts with no selection rather than the first item.
  combo->setCurrentIndex(-1);
  return combo;
}

QWidget* MakeWidget(const ControlEntry& entry, QWidget* parent) {
  const QString caption = ToQString(entry.caption);
  switch (entry.kind) {
    case ControlKind::kLabel: return new QLabel(caption, parent);
    case ControlKind::kEdit: return MakeEdit(entry, parent);
    case ControlKind::kButton: {
      auto* button = new QPushButton(caption, parent);
      // autoDefault is switched off for every button, so only the button flagged kDefaultButton
      // takes the default role.
      button->setAutoDefault(false);
      button->setDefault((entry.flags & kDefaultButton) != 0);
      return button;
    }
    case ControlKind::kCheckBox: return new QCheckBox(caption, parent);
    case ControlKind::kRadio: return new QRadioButton(caption, parent);
    case ControlKind::kComboList:
    case ControlKind::kComboEditable: return MakeCombo(entry, parent);
    case ControlKind::kListBox: {
      auto* list = new QListWidget(parent);
      list->addItems(ItemsOf(entry));
      return list;
    }
    case ControlKind::kGroupBox: return new QGroupBox(caption, parent);
    case ControlKind::kSlider: return new QSlider(Qt::Horizontal, parent);
    case ControlKind::kProgress: return new QProgressBar(parent);
    case ControlKind::kDrawingArea: return new DrawingArea(parent);
  }
  // Reached only for a kind value outside the switch, which yields an empty plain widget.
  return new QWidget(parent);
}

// These kinds cannot be a label's buddy; a label followed by one of them loses its mnemonic.
bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::kLabel && kind != ControlKind::kGroupBox &&
         kind != ControlKind::kProgress && kind != ControlKind::kDrawingArea;
}

}  // namespace

// Scans in pairs; "&&" is skipped as a unit and a trailing lone "&" does not count. Example: "Save
// && &Quit" skips the first pair and returns true at "&Q".
bool HasMnemonic(const QString& text) {
  for (qsizetype at = 0; at + 1 < text.size(); ++at) {
    if (text[at] != u'&') continue;
    if (text[at + 1] != u'&') return true;
    ++at;
  }
  return false;
}

// Each "&" that is not last drops itself and keeps the next character, so "&&" yields "&" and
// "&File" yields "File". A final "&" is kept as it is.
QString WithoutMnemonic(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (text[at] == u'&' && at + 1 < text.size()) ++at;
    shown.append(text[at]);
  }
  return shown;
}

void JoinLabelsToTheirControls(const DialogTemplate& dialogTemplate, QWidget& dialog) {
  const auto& controls = dialogTemplate.controls;
  for (std::size_t at = 0; at < controls.size(); ++at) {
    if (controls[at].kind != ControlKind::kLabel) continue;
    auto* label = dialog.findChild<QLabel*>(ControlObjectName(controls[at].id));
    if (label == nullptr || !HasMnemonic(label->text())) continue;
    QWidget* buddy = nullptr;
    // Only the next template entry is considered, whatever its row or column.
    if (at + 1 < controls.size() && TakesFocus(controls[at + 1].kind)) {
      buddy = dialog.findChild<QWidget*>(ControlObjectName(controls[at + 1].id));
    }
    if (buddy != nullptr) {
      label->setBuddy(buddy);
    } else {
      label->setText(WithoutMnemonic(label->text()));
    }
  }
}

QString ControlObjectName(int controlId) { return QString::number(controlId); }

QString TemplateObjectName(int templateId) { return QStringLiteral("tpl%1").arg(templateId); }

// kHidden only hides the widget; it is still made, named and returned for layout.
QWidget* MakeControl(const ControlEntry& entry, QWidget* parent) {
  QWidget* widget = MakeWidget(entry, parent);
  widget->setObjectName(ControlObjectName(entry.id));
  widget->setEnabled((entry.flags & kDisabled) == 0);
  if ((entry.flags & kHidden) != 0) widget->hide();
  return widget;
}

}  // namespace vantor::ui
