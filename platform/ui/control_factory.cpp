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

namespace vantor::ui {
namespace {

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList ItemsOf(const ControlSpec& spec) {
  return FromView(spec.caption).split(u'\n', Qt::SkipEmptyParts);
}

QWidget* MakeEdit(const ControlSpec& spec, QWidget* parent) {
  if ((spec.flags & kMultiline) != 0) {
    auto* edit = new QPlainTextEdit(FromView(spec.caption), parent);
    edit->setReadOnly((spec.flags & kReadOnly) != 0);
    return edit;
  }
  auto* edit = new QLineEdit(FromView(spec.caption), parent);
  edit->setReadOnly((spec.flags & kReadOnly) != 0);
  return edit;
}

QWidget* MakeCombo(const ControlSpec& spec, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(spec.kind == ControlKind::kComboEditable);
  combo->addItems(ItemsOf(spec));
  combo->setCurrentIndex(-1);
  return combo;
}

QWidget* MakeWidget(const ControlSpec& spec, QWidget* parent) {
  const QString caption = FromView(spec.caption);
  switch (spec.kind) {
    case ControlKind::kLabel: return new QLabel(caption, parent);
    case ControlKind::kEdit: return MakeEdit(spec, parent);
    case ControlKind::kButton: {
      auto* button = new QPushButton(caption, parent);
      button->setAutoDefault(false);
      button->setDefault((spec.flags & kDefaultButton) != 0);
      return button;
    }
    case ControlKind::kCheckBox: return new QCheckBox(caption, parent);
    case ControlKind::kRadio: return new QRadioButton(caption, parent);
    case ControlKind::kComboList:
    case ControlKind::kComboEditable: return MakeCombo(spec, parent);
    case ControlKind::kListBox: {
      auto* list = new QListWidget(parent);
      list->addItems(ItemsOf(spec));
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

QWidget* MakeControl(const ControlSpec& spec, QWidget* parent) {
  QWidget* widget = MakeWidget(spec, parent);
  widget->setObjectName(ControlObjectName(spec.id));
  widget->setEnabled((spec.flags & kDisabled) == 0);
  if ((spec.flags & kHidden) != 0) widget->hide();
  return widget;
}

}  // namespace vantor::ui
