/*
 * Binds dialog controls to keys of the parameter list through KeyExchange. Each Exchange routine
 * takes the direction from the dialog's DataExchange. On load it puts a LoadedValue into the
 * control; on save it reads the control and hands the value to a KeyExchange save call. Every
 * routine returns at once when the exchange has already failed, so the first fault stops all later
 * controls of the same exchange. Failed turns a non-OK ExchangeResult into a message and marks the
 * exchange failed on the control that should take the focus.
 */
#include "config/exchange/control_exchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/ui/box.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/framework_texts.h"
#include "platform/ui/language.h"

namespace vantor::config {
namespace {

// Line edits, plain text edits and combos give their text. Any other widget gives its window
// title, and a null widget gives an empty string.
QString ControlText(QWidget* widget) {
  if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
  if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) return text->toPlainText();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  return widget != nullptr ? widget->windowTitle() : QString();
}

void SetControlText(QWidget* widget, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    plain->setPlainText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    combo->setCurrentText(text);
  }
  // A check box keeps its caption: a bool key with a faulty value leaves it
  // as it is.
}

// An index outside the combo's entries, including -1, clears the selection rather than keeping the
// old one. Widgets that are not combos are left alone.
void SelectIndex(QWidget* widget, int index) {
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  }
}

// Ends the exchange with the fault's message; true when it failed.
bool Failed(KeyBinding& binding, const ExchangeResult& result, int controlId,
            std::string_view group, std::string_view key) {
  // kEnterInteger and kEnterNumber take the framework's own conversion message. Other faults take
  // ExchangeFaultText's bilingual message, and a fault that has none, such as kSilent, fails the
  // exchange with an empty message.
  if (result.Ok()) return false;
  QString message;
  if (result.fault == ExchangeFault::kEnterInteger) {
    message = ui::FrameworkMessage(ui::FrameworkText::kEnterInteger);
  } else if (result.fault == ExchangeFault::kEnterNumber) {
    message = ui::FrameworkMessage(ui::FrameworkText::kEnterNumber);
  } else if (const auto text = ExchangeFaultText(result, group, key)) {
    message = InProgramLanguage(*text);
  }
  binding.exchange.Fail(controlId, message);
  return true;
}

void ShowLoaded(KeyBinding& binding, int controlId, const LoadedValue& loaded) {
  QWidget* widget = binding.dialog.Control(controlId);
  // kNothing leaves the control as it was. A load yields it when the typed read of a stored value
  // fails.
  switch (loaded.shows) {
    case LoadedValue::Shows::kText:
      SetControlText(widget, QString::fromStdString(loaded.text));
      break;
    case LoadedValue::Shows::kCheck:
      if (auto* box = qobject_cast<QAbstractButton*>(widget)) box->setChecked(loaded.checked);
      break;
    case LoadedValue::Shows::kIndex:
      SelectIndex(widget, loaded.index);
      break;
    case LoadedValue::Shows::kNothing:
      break;
  }
}

int SelectedIndex(KeyBinding& binding, int controlId) {
  auto* combo = binding.dialog.ControlAs<QComboBox>(controlId);
  // Gives -1 when the control is missing or is not a combo. Both SaveIndex and SaveBaudRate treat
  // a negative index as nothing chosen and write nothing.
  return combo != nullptr ? combo->currentIndex() : -1;
}

}  // namespace

QString InProgramLanguage(const BilingualText& text) {
  return QString::fromStdString(ui::CurrentLanguage() == ui::Language::kEnglish ? text.english
                                                                                : text.german);
}

void ShowProgramBox(QWidget* parent, const QString& text) {
  ui::ShowBox(parent, {.caption = QCoreApplication::applicationName(),
                       .text = text,
                       .icon = ui::BoxIcon::kExclamation,
                       .buttons = ui::BoxButtons::kOk});
}

void ShowBilingualBox(QWidget* parent, const BilingualText& text) {
  ShowProgramBox(parent, InProgramLanguage(text));
}

void ExchangeParameterControl(KeyBinding& binding, int controlId, std::string_view group,
                              std::string_view key) {
  if (binding.exchange.Failed()) return;
  if (!binding.exchange.Saving()) {
    const LoadedValue loaded = binding.keys.LoadControl(group, key);
    if (!Failed(binding, loaded.result, controlId, group, key))
      ShowLoaded(binding, controlId, loaded);
    return;
  }
  QWidget* widget = binding.dialog.Control(controlId);
  auto* box = qobject_cast<QAbstractButton*>(widget);
  // A check box is saved as a flag only when the key's row is bool. Any other control, or a bool
  // key shown in an edit, goes through SaveText, which parses the text by the row's type.
  const bool isCheck = binding.keys.RowType(group, key) == paramfile::ParameterType::Bool && box;
  const ExchangeResult result =
      isCheck ? binding.keys.SaveCheck(group, key, box->isChecked())
              : binding.keys.SaveText(group, key, ControlText(widget).toStdString());
  Failed(binding, result, controlId, group, key);
}

void ExchangeParameterComboIndex(KeyBinding& binding, int controlId, std::string_view group,
                                 std::string_view key) {
  if (binding.exchange.Failed()) return;
  if (!binding.exchange.Saving()) {
    const LoadedValue loaded = binding.keys.LoadIndex(group, key);
    if (!Failed(binding, loaded.result, controlId, group, key))
      ShowLoaded(binding, controlId, loaded);
    return;
  }
  Failed(binding, binding.keys.SaveIndex(group, key, SelectedIndex(binding, controlId)), controlId,
         group, key);
}

void ExchangeParameterRadio(KeyBinding& binding, int radioGroup, std::string_view group,
                            std::string_view key) {
  if (binding.exchange.Failed()) return;
  const QList<QAbstractButton*> radios = binding.dialog.RadioGroup(radioGroup);
  // The first radio's object name, read as a number, is the control id a fault puts the focus on;
  // an empty group gives 0.
  const int focusId = radios.isEmpty() ? 0 : radios.front()->objectName().toInt();
  if (!binding.exchange.Saving()) {
    const LoadedValue loaded = binding.keys.LoadIndex(group, key);
    if (Failed(binding, loaded.result, focusId, group, key)) return;
    // A stored value that cannot be read as an index leaves the radios as they are.
    if (loaded.shows != LoadedValue::Shows::kIndex) return;
    // An exclusive group cannot be left with none checked otherwise.
    QButtonGroup* exclusive = binding.dialog.RadioButtonGroup(radioGroup);
    if (exclusive != nullptr) exclusive->setExclusive(false);
    for (qsizetype i = 0; i < radios.size(); ++i) radios[i]->setChecked(i == loaded.index);
    if (exclusive != nullptr) exclusive->setExclusive(true);
    return;
  }
  int checked = -1;
  // When several radios are checked, the last one wins. When none is checked, the index stays -1
  // and SaveIndex writes nothing for it.
  for (qsizetype i = 0; i < radios.size(); ++i) {
    if (radios[i]->isChecked()) checked = static_cast<int>(i);
  }
  Failed(binding, binding.keys.SaveIndex(group, key, checked), focusId, group, key);
}

void ExchangeBaudRateCombo(KeyBinding& binding, int controlId, std::string_view group,
                           std::string_view key) {
  if (binding.exchange.Failed()) return;
  if (!binding.exchange.Saving()) {
    const LoadedValue loaded = binding.keys.LoadBaudRate(group, key);
    if (!Failed(binding, loaded.result, controlId, group, key))
      ShowLoaded(binding, controlId, loaded);
    return;
  }
  // SaveBaudRate turns the combo's entry into a bit-rate code; no conversion happens here.
  Failed(binding, binding.keys.SaveBaudRate(group, key, SelectedIndex(binding, controlId)),
         controlId, group, key);
}

}  // namespace vantor::config
