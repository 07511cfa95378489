/*
 * Runs a small modal dialog over its bound keys. The copy of the list is taken in the constructor,
 * before any exchange, so Cancel can restore it. Exchange runs every bound row in table order, and
 * help is handled only for the configured button id.
 */
#include "config/sheets/key_dialog.h"

#include "config/exchange/control_exchange.h"
#include "config/sheets/sheet_texts.h"
#include "platform/os/help_viewer.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/help_call.h"

namespace vantor::config {

KeyDialog::KeyDialog(const ui::DialogTemplate& dialogTemplate, paramfile::ParameterList& list,
                     BoundKeys bound, int helpButtonId)
    : ui::Dialog(dialogTemplate),
      keys_(list),
      copy_(list),
      bound_(std::move(bound)),
      helpButtonId_(helpButtonId) {
  ApplySheetLanguage(*this);
}

void KeyDialog::Exchange(ui::DataExchange& exchange) {
  KeyBinding binding{exchange, *this, keys_};
  for (const BoundKey& bound : bound_) ExchangeBoundKey(binding, bound);
}

void KeyDialog::OnCancel() {
  // Restoring before the base cancel puts the list back to its opening state, even after an OK
  // that wrote some rows and then failed.
  copy_.Restore();
  ui::Dialog::OnCancel();
}

bool KeyDialog::OnNotify(const ui::ControlNotification& notification) {
  if (notification.kind == ui::NotificationKind::kClicked &&
      notification.controlId == helpButtonId_) {
    // Returning true marks the help click as handled; every other notification returns false.
    ui::CallHelp(HelpContext(), os::kHelpContext);
    return true;
  }
  return false;
}

}  // namespace vantor::config
