// Makes the widget for one control of a template, named by its id.
#pragma once

#include <QString>

#include "platform/ui/dialog_template.h"

class QWidget;

namespace vantor::ui {

// The object name of a control ("<id>") and of a dialog ("tpl<id>").
QString ControlObjectName(int controlId);
QString TemplateObjectName(int templateId);

// Combo and list items sit in the caption, one per line.
QWidget* MakeControl(const ControlEntry& entry, QWidget* parent);

}  // namespace vantor::ui
