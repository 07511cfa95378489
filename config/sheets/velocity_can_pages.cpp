/*
 * Builds pages whose controls KeyPage binds to keys of the parameter file, and adds the behaviour
 * some pages need on top of those bindings. The velocity and wait-time pages are only binding
 * lists. HandlingAxisPairsPage generates two numbered keys per axis row and, once filled, disables
 * the rows above the stored AxisNo. CPPDlg50 makes each timer edit read-only while its box is
 * unticked. CPPDlg25 refills the bus list when the interface radio changes, gates the timing and
 * parallel-port buttons, and opens their dialogs.
 */
#include "config/sheets/velocity_can_pages.h"

#include <QComboBox>
#include <QStringList>

#include "config/exchange/control_exchange.h"
#include "config/sheets/axis_controls.h"
#include "config/sheets/parallel_port_settings.h"
#include "config/sheets/sheet_messages.h"
#include "config/sheets/small_dialogs.h"
#include "config/sheets/template_parts.h"
#include "config/sheets/templates.h"

namespace vantor::config {
namespace {

// A plain control binding to one key of a group; it keeps the page constructors short.
BoundKey Edit(int controlId, const char* group, const char* key) {
  return {controlId, BindKind::kControl, group, key};
}

// Row n binds the first key numbered n to control 1100 + n and the second to 1106 + n, so row 1
// uses 1101 and 1107. The two columns stay apart only while kAxisRows is at most 6.
BoundKeys PairRows(const char* firstKey, const char* secondKey) {
  BoundKeys rows;
  for (int n = 1; n <= kAxisRows; ++n) {
    rows.push_back({1100 + n, BindKind::kControl, "HandlingAxis", Numbered(firstKey, n)});
    rows.push_back({1106 + n, BindKind::kControl, "HandlingAxis", Numbered(secondKey, n)});
  }
  return rows;
}

}  // namespace

CPPDlg17::CPPDlg17(SheetContext context)
    : KeyPage(kTeachInVelocitiesTemplate, context,
              {Edit(1101, "Velocity", "LinearTeachInVel"),
               Edit(1102, "Velocity", "RotationTeachInVel")}) {}

CPPDlg18::CPPDlg18(SheetContext context)
    : KeyPage(
          kFastVelocitiesTemplate, context,
          {Edit(1101, "Velocity", "LinearFastVel"), Edit(1102, "Velocity", "RotationFastVel")}) {}

CPPDlg19::CPPDlg19(SheetContext context)
    : KeyPage(kProcessVelocitiesTemplate, context,
              {Edit(1101, "Velocity", "LinearProcessVel"),
               Edit(1102, "Velocity", "RotationProcessVel")}) {}

HandlingAxisPairsPage::HandlingAxisPairsPage(const ui::DialogTemplate& dialogTemplate,
                                             SheetContext context, const char* firstKey,
                                             const char* secondKey)
    : KeyPage(dialogTemplate, context, PairRows(firstKey, secondKey)) {}

// With AxisNo 2, rows 1 and 2 (1101, 1102, 1107, 1108) stay enabled and the rest are disabled. An
// unreadable count shows a box and leaves every row as it was.
void HandlingAxisPairsPage::OnFilled() {
  const std::optional<int> count = StoredInt("HandlingAxis", "AxisNo");
  if (!count) {
    ShowBilingualBox(this, messages::kHandlingAxisCountUnreadable);
    return;
  }
  for (int n = 1; n <= kAxisRows; ++n) {
    Enable(1100 + n, n <= *count);
    Enable(1106 + n, n <= *count);
  }
}

CPPDlg48::CPPDlg48(SheetContext context)
    : HandlingAxisPairsPage(kHandlingAxesNormsTemplate, context, "NormVelocity",
                            "NormAcceleration") {}

CPPDlg22::CPPDlg22(SheetContext context)
    : KeyPage(kWaitTimesTemplate, context,
              {Edit(1101, "CAN-Software", "CanMsgMaxWaitTime"),
               Edit(1102, "CAN-Software", "ResetNodeDelayTime"),
               Edit(1103, "CAN-Software", "RealTimeThreadIntWaitTime")}) {}

CPPDlg49::CPPDlg49(SheetContext context)
    : HandlingAxisPairsPage(kHandlingAxesWaitTimesTemplate, context, "PreOperationalWaitTime",
                            "OperationalWaitTime") {}

CPPDlg50::CPPDlg50(SheetContext context)
    : KeyPage(kTimerResolutionTemplate, context,
              {Edit(1101, "CAN-Hardware", "WindowsTimerRes"),
               Edit(1102, "CAN-Hardware", "PathWindowsTimerRes"),
               Edit(1201, "CAN-Hardware", "WindowsTimerResEnable"),
               Edit(1202, "CAN-Hardware", "PathWindowsTimerResEnable")}) {}

void CPPDlg50::ShowWritable() {
  SetReadOnly(1101, !Checked(1201));
  SetReadOnly(1102, !Checked(1202));
}

// Runs once after filling, so the edits match the stored ticks before any click.
void CPPDlg50::OnFilled() { ShowWritable(); }

void CPPDlg50::OnControlChanged(const ui::ControlNotification& notification) {
  if (notification.controlId == 1201 || notification.controlId == 1202) ShowWritable();
}

CPPDlg25::CPPDlg25(SheetContext context)
    : KeyPage(kHardwareTemplate, context,
              {{kBus, BindKind::kComboIndex, "CAN-Hardware", "KernelModus"},
               {kCanInterfaceRadios, BindKind::kRadio, "CAN-Hardware", "CanInterface"}}) {}

// Entry 0 is always No CAN-Bus. For count 2 the list reads No CAN-Bus, CAN-Bus 1, CAN-Bus 2, with
// CAN-Bus 1 selected. A missing combo is left alone.
void CPPDlg25::OfferBuses(int count) {
  auto* combo = ControlAs<QComboBox>(kBus);
  if (combo == nullptr) return;
  QStringList entries{QStringLiteral("No CAN-Bus")};
  for (int bus = 1; bus <= count; ++bus) entries.append(QStringLiteral("CAN-Bus %1").arg(bus));
  combo->clear();
  combo->addItems(entries);
  combo->setCurrentIndex(1);
}

// The timing button needs a bus other than entry 0, and the parallel-port button needs the dongle
// interface ticked.
void CPPDlg25::OnFilled() {
  const auto* combo = ControlAs<QComboBox>(kBus);
  Enable(kTimingButton, combo != nullptr && combo->currentIndex() > 0);
  Enable(kParallelPortButton, Checked(kDongle));
}

// A dongle offers one bus and a PCI card two, while PC/104 keeps the current list. Only the dongle
// enables the parallel-port button. The timing dialog works on this page's parameter list.
void CPPDlg25::OnControlChanged(const ui::ControlNotification& notification) {
  switch (notification.controlId) {
    case kDongle:
      OfferBuses(1);
      Enable(kParallelPortButton, true);
      break;
    case kPci:
      OfferBuses(2);
      Enable(kParallelPortButton, false);
      break;
    case kPc104:
      Enable(kParallelPortButton, false);
      break;
    case kBus:
      if (notification.kind == ui::NotificationKind::kSelectionChanged) {
        Enable(kTimingButton, notification.index > 0);
      }
      break;
    case kTimingButton: {
      CCanTimingDlg timing(Keys().List());
      timing.RunModal();
      break;
    }
    case kParallelPortButton:
      RunParallelPortSettings(this);
      break;
    default:
      break;
  }
}

}  // namespace vantor::config
