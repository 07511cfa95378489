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

QStringList ItemsOf(const ControlEntry& entry) {
  return ToQString(entry.caption).split(u'\n', Qt::SkipEmptyParts);
}

QWidget* MakeEdit(const ControlEntry& entry, QWidget* parent) {
  if ((entry.flags & kMultiline) != 0) {
    auto* edit = new QPlainTextEdit(ToQString(entry.caption), parent);
    edit->setReadOnly((entry.flags & kReadOnly) != 0);
    return edit;
  }
  auto* edit = new QLineEdit(ToQString(entry.caption), parent);
  edit->setReadOnly((entry.flags & kReadOnly) != 0);
  return edit;
}

QWidget* MakeCombo(const ControlEntry& entry, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(entry.kind == ControlKind::kComboEditable);
  combo->addItems(ItemsOf(entry));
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
  return new QWidget(parent);
}

}  // namespace

QString ControlObjectName(int controlId) { return QString::number(controlId); }

QString TemplateObjectName(int templateId) { return QStringLiteral("tpl%1").arg(templateId); }

QWidget* MakeControl(const ControlEntry& entry, QWidget* parent) {
  QWidget* widget = MakeWidget(entry, parent);
  widget->setObjectName(ControlObjectName(entry.id));
  widget->setEnabled((entry.flags & kDisabled) == 0);
  if ((entry.flags & kHidden) != 0) widget->hide();
  return widget;
}

}  // namespace vantor::ui
