/*
 * Edits the CAN dongle driver's parallel port number and mode in the machine-wide settings. The
 * function reads both values, fills a small dialog with them, and after OK writes back only the
 * values that changed. The dialog holds the chosen indices in public fields, which the function
 * sets before RunModal and reads after it.
 */
#include "config/sheets/parallel_port_settings.h"

#include "config/exchange/control_exchange.h"
#include "config/sheets/key_dialog.h"
#include "config/sheets/sheet_messages.h"
#include "config/sheets/sheet_texts.h"
#include "config/sheets/template_parts.h"
#include "platform/os/help_viewer.h"
#include "platform/os/settings.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/help_call.h"

namespace vantor::config {

CDongleSettingsDlg::CDongleSettingsDlg() : ui::Dialog(kDongleTemplate) {
  ApplySheetLanguage(*this);
}

void CDongleSettingsDlg::Exchange(ui::DataExchange& exchange) {
  exchange.ComboIndex(1301, portIndex);
  exchange.Radio(kPortModeRadios, modeIndex);
}

// Only a click on the help button is handled, opening help at the settings' context; every other
// notification returns false and is left unhandled.
bool CDongleSettingsDlg::OnNotify(const ui::ControlNotification& notification) {
  if (notification.kind == ui::NotificationKind::kClicked && notification.controlId == kIdHelp) {
    ui::CallHelp(HelpContext(), os::kHelpContext);
    return true;
  }
  return false;
}

void RunParallelPortSettings(QWidget* parent) {
  // Only a key that may be written is of use here.
  auto key = os::SettingsKey::Open(os::SettingsRoot::LocalMachine, kDongleDriverKey,
                                   os::SettingsAccess::ReadWrite);
  if (!key) {
    ShowBilingualBox(parent, messages::kRegistryEntryMissing);
    return;
  }
  const std::optional<std::uint32_t> port = key->ReadWord("ParallelPortNumber");
  // The mode is read only when the port was read, since a missing value of either kind ends with
  // the same message.
  const std::optional<std::uint32_t> mode = port ? key->ReadWord("ParallelPortMode") : std::nullopt;
  if (!port || !mode) {
    ShowBilingualBox(parent, messages::kRegistryValueMissing);
    return;
  }
  CDongleSettingsDlg dialog;
  dialog.portIndex = static_cast<int>(*port);
  // The stored mode counts from 1 and the dialog's index from 0: stored 2 becomes index 1, and
  // stored 0 becomes -1, meaning no mode.
  dialog.modeIndex = static_cast<int>(*mode) - 1;
  if (dialog.RunModal() != ui::kIdOk) return;
  // Each write shows its own box, the restart notice on success or the missing-entry message on
  // failure, so changing both values shows two boxes.
  const auto write = [&](const char* name, std::uint32_t value) {
    const bool written = key->WriteWord(name, value) == os::OsError::Ok;
    ShowBilingualBox(parent,
                     written ? messages::kRestartComputer : messages::kRegistryEntryMissing);
  };
  // A negative port index writes nothing.
  if (dialog.portIndex >= 0 && static_cast<std::uint32_t>(dialog.portIndex) != *port) {
    write("ParallelPortNumber", static_cast<std::uint32_t>(dialog.portIndex));
  }
  // No ticked mode writes nothing.
  if (dialog.modeIndex >= 0 && static_cast<std::uint32_t>(dialog.modeIndex + 1) != *mode) {
    write("ParallelPortMode", static_cast<std::uint32_t>(dialog.modeIndex + 1));
  }
}

}  // namespace vantor::config
