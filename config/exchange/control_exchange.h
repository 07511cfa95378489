// The exchange routines a dialog's data exchange calls to bind one control
// to one key of the line list: the load direction fills the control, the
// save direction checks the control's value and writes the list. A fault
// shows its message in the program's language and ends the exchange with the
// focus on the control; the routines of the same exchange after it do
// nothing. Values written before a fault stay written: the dialogs keep a
// copy of the list for Cancel (see LineListCopy).
#pragma once

#include <QString>
#include <string_view>

#include "config/exchange/exchange_messages.h"
#include "config/exchange/key_exchange.h"

class QWidget;

namespace vantor::ui {
class DataExchange;
class Dialog;
}  // namespace vantor::ui

namespace vantor::config {

// What the routines of one exchange share.
struct KeyBinding {
  ui::DataExchange& exchange;
  ui::Dialog& dialog;
  KeyExchange& keys;
};

// A check box for a bool key, otherwise an edit or any control whose text
// holds the value (an editable combo).
void ExchangeParameterControl(KeyBinding& binding, int controlId, std::string_view group,
                              std::string_view key);
// A combo list's selection index.
void ExchangeParameterComboIndex(KeyBinding& binding, int controlId, std::string_view group,
                                 std::string_view key);
// The index of the checked radio of a group (-1 when none is).
void ExchangeParameterRadio(KeyBinding& binding, int radioGroup, std::string_view group,
                            std::string_view key);
// The bit-rate combo: entries stand for the codes of BaudRateCodeOfEntry.
void ExchangeBaudRateCombo(KeyBinding& binding, int controlId, std::string_view group,
                           std::string_view key);

// The text of the program's language.
QString InProgramLanguage(const BilingualText& text);
// The program's message box with an OK button; every message of the
// program shows in it.
void ShowProgramBox(QWidget* parent, const QString& text);
// The program's message box with the text of the program's language.
void ShowBilingualBox(QWidget* parent, const BilingualText& text);

}  // namespace vantor::config
