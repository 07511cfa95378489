// Makes the widget for one control of a template, named by its id.
#pragma once

#include <QString>

#include "platform/ui/dialog_template.h"

class QWidget;

namespace vantor::ui {

// The object name of a control ("<id>") and of a dialog ("tpl<id>").
QString ControlObjectName(int controlId);
QString TemplateObjectName(int templateId);

// Combo and list items sit in the caption, one per line. A line edit shows
// its whole text on hover, for texts longer than the field.
QWidget* MakeControl(const ControlEntry& entry, QWidget* parent);

// True when `text` marks a mnemonic ("&x"; "&&" is a plain "&").
bool HasMnemonic(const QString& text);
// `text` as shown without a mnemonic: the marking "&" dropped, "&&" as "&".
QString WithoutMnemonic(const QString& text);

// Gives each label with a mnemonic the control that follows it in the
// table as its buddy (the mnemonic then moves the focus there); a label
// with nothing to focus after it shows its text without the mnemonic.
void JoinLabelsToTheirControls(const DialogTemplate& dialogTemplate, QWidget& dialog);

}  // namespace vantor::ui
