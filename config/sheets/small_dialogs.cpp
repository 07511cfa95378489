/*
 * Defines four configuration dialogs by handing KeyDialog a table of control ids, each with the
 * group and key it reads and writes. Only the handwheel dialog adds logic, enabling its timing
 * edits according to its active box.
 */
#include "config/sheets/small_dialogs.h"

#include <QAbstractButton>

#include "config/sheets/template_parts.h"

namespace vantor::config {
namespace {

// Binds one control with kind kControl; only the CAN timing combo below needs a different kind,
// kBaudRate.
BoundKey Edit(int controlId, const char* group, const char* key) {
  return {controlId, BindKind::kControl, group, key};
}

}  // namespace

CInitKindDlg::CInitKindDlg(paramfile::ParameterList& list)
    : KeyDialog(kInitKindTemplate, list,
                {Edit(1201, "CANInit", "DeclareMode"), Edit(1202, "CANInit", "KernelShared"),
                 Edit(1203, "CNCInit", "DeclareMode"), Edit(1204, "CNCInit", "CncKernelShared"),
                 Edit(1206, "CNCInit", "StartUpMode"), Edit(1205, "CANInit", "PopupMenuActive")}) {}

CCanTimingDlg::CCanTimingDlg(paramfile::ParameterList& list)
    : KeyDialog(kCanTimingTemplate, list,
                {{1301, BindKind::kBaudRate, "CAN-Hardware", "BaudRateForCan"},
                 Edit(1101, "CAN-Hardware", "InterruptCycle"),
                 Edit(1102, "CAN-Hardware", "TimeForGlobalSynPeriod"),
                 Edit(1103, "CAN-Hardware", "SynMaxWaitTime")}) {}

CRemarksDlg::CRemarksDlg(paramfile::ParameterList& list)
    : KeyDialog(kRemarksTemplate, list, {Edit(1101, "Remarks", "Remark")}) {}

CHandwheelDlg::CHandwheelDlg(paramfile::ParameterList& list)
    : KeyDialog(kHandwheelTemplate, list,
                {Edit(kActive, "Handwheel", "HandwheelActive"),
                 Edit(1101, "Handwheel", "HandwheelCanNodeNo"),
                 Edit(1102, "Handwheel", "HandwheelModell"),
                 Edit(1103, "Handwheel", "HandwheelInhibitTime"),
                 Edit(1104, "Handwheel", "HandwheelGuardTime")},
                kHandwheelHelpButton) {
  SetHelpContext(kHelpContext);
}

// A missing or unchecked active box disables inhibit and guard time, while node and model stay
// disabled whatever the box shows.
void CHandwheelDlg::ShowActive() {
  const auto* active = ControlAs<QAbstractButton>(kActive);
  const bool on = active != nullptr && active->isChecked();
  for (int id : {1103, 1104}) Control(id)->setEnabled(on);
  for (int id : {1101, 1102}) Control(id)->setEnabled(false);
}

// Sets the enabled states once the dialog is up, so they match the active box from the start.
void CHandwheelDlg::OnInit() { ShowActive(); }

// Every notification is still passed to KeyDialog after the update, so the base handling runs and
// decides the result.
bool CHandwheelDlg::OnNotify(const ui::ControlNotification& notification) {
  if (notification.controlId == kActive && notification.kind == ui::NotificationKind::kClicked) {
    ShowActive();
  }
  return KeyDialog::OnNotify(notification);
}

}  // namespace vantor::config
