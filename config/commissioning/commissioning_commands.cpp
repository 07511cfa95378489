/*
 * Handles the commissioning menu commands as short sequences of host calls. The two SDO commands
 * start the CAN-only bus through StartCanOnly and run the SDO dialog with the error boxes off.
 * Afterwards they switch the boxes back on and end the bus. The optimisation needs the full
 * controller initialisation and a confirmation; it then measures the latency and writes the
 * look-ahead key.
 */
#include "config/commissioning/commissioning_commands.h"

#include <QString>

#include "config/commissioning/bus_optimisation.h"
#include "config/commissioning/sdo_dialog.h"
#include "config/shown_can_error_code.h"

namespace vantor::config {

namespace {


QString Pick(const CommissioningHost& host, const BilingualText& text) {
  return QString::fromUtf8(text.Pick(host.English()));
}

// The SDO dialog between the error boxes switched off and on again.
SdoDialogFields RunSdoDialog(CommissioningHost& host, const BilingualText& hint,
                             const SdoDialogFields* preset) {
  // Switched off here; each caller switches the boxes on again after the dialog closes.
  ResetSdoErrorBox(false);
  SdoDialog dialog(Pick(host, hint), host.Exchange(), host.Window());
  if (preset != nullptr) dialog.Preset(*preset);
  dialog.RunModal();
  return dialog.Fields();
}

}  // namespace

bool StartCanOnly(CommissioningHost& host) {
  // Ended first, and left ended when the CAN-only start fails.
  host.ExitControl();
  const std::optional<ScanSettings> settings = ReadScanSettings(host.Configuration());
  if (!settings) {
    host.ShowMessage(kCanOnlyKeysUnreadable);
    return false;
  }
  if (IsCorvelFailure(host.InitCanBus(settings->baudRate))) {
    host.ShowMessage(kCanOnlyBusFailed);
    return false;
  }
  return true;
}

std::optional<SdoDialogFields> OnSdoCommunication(CommissioningHost& host) {
  if (!StartCanOnly(host)) return std::nullopt;
  const SdoDialogFields fields = RunSdoDialog(host, kSdoCommunicationHint, nullptr);
  ResetSdoErrorBox(true);
  host.ExitCanBus();
  return fields;
}

std::optional<SdoDialogFields> OnKebAddress(CommissioningHost& host) {
  if (!StartCanOnly(host)) return std::nullopt;
  // Fields the dialog opens with instead of empty ones.
  const SdoDialogFields converter{2, "4606", "00", "00000009"};
  const SdoDialogFields fields = RunSdoDialog(host, kKebAddressHint, &converter);
  // Shown after every dialog run, whether or not anything was written.
  host.ShowMessage(kKebAddressDone);
  ResetSdoErrorBox(true);
  host.ExitCanBus();
  return fields;
}

void OnBusOptimisation(CommissioningHost& host) {
  if (!host.InitCncControl()) return;
  if (!host.ConfirmLatencyMeasurement()) return;
  LinkoraTimingRecord latency{};
  const std::uint32_t measured = host.GetLatencyTime(latency);
  // A failed measurement shows the library's error box and changes nothing.
  if (IsCorvelFailure(measured)) {
    host.ShowCanError(corvel::ShownCanErrorCode(measured));
    return;
  }
  // Only a written key marks the document modified and shows the closing note; any other outcome
  // ends silently.
  if (ApplyLatencyToConfiguration(host.Configuration(), latency.CompletionIntervalMax) ==
      OptimisationOutcome::kWritten) {
    host.ConfigurationModified();
    host.ShowOptimisationDone();
  }
}

}  // namespace vantor::config
