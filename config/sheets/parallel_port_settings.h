// The parallel-port settings of the CAN dongle's driver, kept in the
// machine-wide settings where the driver host reads them at its start.
#pragma once

#include "platform/ui/dialog.h"

namespace vantor::config {

inline constexpr const char* kDongleDriverKey = "SYSTEM\\CurrentControlSet\\Services\\Ravund";

// Shows the port index (0 is LPT1) and the mode index (0 EPP, 1 ECP,
// 2 ECP+EPP, 3 bidirectional; -1 none) and gives back what was chosen.
class CDongleSettingsDlg final : public ui::Dialog {
 public:
  CDongleSettingsDlg();
  int portIndex = 0;
  int modeIndex = -1;

 protected:
  void Exchange(ui::DataExchange& exchange) override;
  bool OnNotify(const ui::ControlNotification& notification) override;
};

// Reads the driver's values, shows the dialog and writes what OK changed,
// each change followed by the notice to restart.
void RunParallelPortSettings(QWidget* parent);

}  // namespace vantor::config
