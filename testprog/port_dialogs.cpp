/*
 * Builds the control tables and templates of dialogs 130 to 136 and the dialog classes behind
 * them. The driver-name, dynamic-port and run-record dialogs move their public fields through
 * Exchange alone. The two static-port dialogs create a PortTableEdit or PortAccessEdit working
 * copy in OnInit and show one port at a time from the list. Before another port is shown, the
 * fields on screen are stored back into that copy. Only on OK is the copy written back to the
 * public member the caller reads. RunRecordDialog then packs its four edited values, with fixed
 * ones, into a common::RunRecord.
 */
#include "testprog/port_dialogs.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <array>

#include "platform/ui/box.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/string_table.h"
#include "testprog/field_exchange.h"

namespace vantor::testprog {
namespace {

using K = ui::ControlKind;
using namespace port_dialog;

// These are the dialogs' own ids for group boxes; a radio group is addressed by its box, as
// Exchange does with kBitRateGroup.
constexpr int kPortGroup = 1100;
constexpr int kAccessGroup = 1101;
constexpr int kBitRateGroup = 1102;
constexpr int kInterruptGroup = 1103;

// There are sixteen newline-separated rows, so a list row number is the slot index that ShowPort
// and the edit objects take.
constexpr std::string_view kPortNames =
    "Port_00\nPort_01\nPort_02\nPort_03\nPort_04\nPort_05\nPort_06\nPort_07\n"
    "Port_08\nPort_09\nPort_10\nPort_11\nPort_12\nPort_13\nPort_14\nPort_15";

// The columns are id, kind, text, enclosing group (0 for none), row, column within it, and flags.
constexpr auto kDriverNameControls = std::to_array<ui::ControlEntry>({
    {1001, K::kLabel, "Treibername:", 0, 0, 0, ui::kNoFlags},
    {kDriverName, K::kEdit, "", 0, 0, 1, ui::kNoFlags},
    {ui::kIdOk, K::kButton, "OK", 0, 1, 0, ui::kDefaultButton},
    {ui::kIdCancel, K::kButton, "Abbrechen", 0, 1, 1, ui::kNoFlags},
});

constexpr auto kDynInControls = std::to_array<ui::ControlEntry>({
    {1003, K::kLabel, "Portadresse (Hex)", 0, 0, 0, ui::kNoFlags},
    {kDynInAddress, K::kEdit, "", 0, 0, 1, ui::kNoFlags},
    {ui::kIdOk, K::kButton, "OK", 0, 1, 0, ui::kDefaultButton},
    {ui::kIdCancel, K::kButton, "Abbrechen", 0, 1, 1, ui::kNoFlags},
});

constexpr auto kDynOutControls = std::to_array<ui::ControlEntry>({
    {1003, K::kLabel, "Portadresse (Hex)", 0, 0, 0, ui::kNoFlags},
    {kDynOutAddress, K::kEdit, "", 0, 0, 1, ui::kNoFlags},
    {1004, K::kLabel, "Ausgabewert (Binär)", 0, 1, 0, ui::kNoFlags},
    {kDynOutValue, K::kEdit, "", 0, 1, 1, ui::kNoFlags},
    {ui::kIdOk, K::kButton, "OK", 0, 2, 0, ui::kDefaultButton},
    {ui::kIdCancel, K::kButton, "Abbrechen", 0, 2, 1, ui::kNoFlags},
});

// The three kind radios and the address edit sit in kPortGroup; the address edit's read-only state
// is switched at run time, not here.
constexpr auto kTableControls = std::to_array<ui::ControlEntry>({
    {kTablePorts, K::kListBox, kPortNames, 0, 0, 0, ui::kNoFlags},
    {kPortGroup, K::kGroupBox, "", 0, 0, 1, ui::kNoFlags},
    {kTableUnused, K::kRadio, "Nicht benutzt", kPortGroup, 0, 0, ui::kNoFlags},
    {kTableRead, K::kRadio, "Lesen", kPortGroup, 1, 0, ui::kNoFlags},
    {kTableWrite, K::kRadio, "Schreiben", kPortGroup, 2, 0, ui::kNoFlags},
    {1012, K::kLabel, "Portadresse (Hex)", kPortGroup, 3, 0, ui::kNoFlags},
    {kTableAddress, K::kEdit, "", kPortGroup, 4, 0, ui::kNoFlags},
    {ui::kIdOk, K::kButton, "OK", 0, 1, 0, ui::kDefaultButton},
    {ui::kIdCancel, K::kButton, "Abbrechen", 0, 1, 1, ui::kNoFlags},
});

// The kind radios are disabled and the address is read-only because kind and address come from the
// table and are only shown; the access yes/no pair is a group nested in the port group.
constexpr auto kAccessControls = std::to_array<ui::ControlEntry>({
    {kAccessPorts, K::kListBox, kPortNames, 0, 0, 0, ui::kNoFlags},
    {kPortGroup, K::kGroupBox, "", 0, 0, 1, ui::kNoFlags},
    {kAccessKindUnused, K::kRadio, "Nicht benutzt", kPortGroup, 0, 0, ui::kDisabled},
    {kAccessKindRead, K::kRadio, "Lesen", kPortGroup, 1, 0, ui::kDisabled},
    {kAccessKindWrite, K::kRadio, "Schreiben", kPortGroup, 2, 0, ui::kDisabled},
    {1024, K::kLabel, "Portadresse (Hex)", kPortGroup, 3, 0, ui::kNoFlags},
    {kAccessAddress, K::kEdit, "", kPortGroup, 4, 0, ui::kReadOnly},
    {kAccessGroup, K::kGroupBox, "", kPortGroup, 5, 0, ui::kNoFlags},
    {kAccessYes, K::kRadio, "Zugriff", kAccessGroup, 0, 0, ui::kNoFlags},
    {kAccessNo, K::kRadio, "Kein Zugriff", kAccessGroup, 0, 1, ui::kNoFlags},
    {1025, K::kLabel, "Ein-/Ausgabewert (Binär)", kPortGroup, 6, 0, ui::kNoFlags},
    {kAccessValue, K::kEdit, "", kPortGroup, 7, 0, ui::kNoFlags},
    {ui::kIdOk, K::kButton, "OK", 0, 1, 0, ui::kDefaultButton},
    {ui::kIdCancel, K::kButton, "Abbrechen", 0, 1, 1, ui::kNoFlags},
});

// The bit-rate radio at kRunBitRateFirst + n stands for code n, which Exchange reads through
// kBitRateGroup.
constexpr auto kRunControls = std::to_array<ui::ControlEntry>({
    {kInterruptGroup, K::kGroupBox, "Hardwareinterrupt", 0, 0, 0, ui::kNoFlags},
    {1040, K::kLabel, "Interruptabtastzeit    =", kInterruptGroup, 0, 0, ui::kNoFlags},
    {kRunTickDivider, K::kEdit, "", kInterruptGroup, 0, 1, ui::kNoFlags},
    {1041, K::kLabel, "x   2048", kInterruptGroup, 0, 2, ui::kNoFlags},
    {1042, K::kLabel, "16MHz", kInterruptGroup, 0, 3, ui::kNoFlags},
    {kBitRateGroup, K::kGroupBox, "Baudrate", 0, 1, 0, ui::kNoFlags},
    {kRunBitRateFirst, K::kRadio, "10Kbit/s", kBitRateGroup, 0, 0, ui::kNoFlags},
    {kRunBitRateFirst + 1, K::kRadio, "20KBit/s", kBitRateGroup, 0, 1, ui::kNoFlags},
    {kRunBitRateFirst + 2, K::kRadio, "50KBit/s", kBitRateGroup, 0, 2, ui::kNoFlags},
    {kRunBitRateFirst + 3, K::kRadio, "125KBit/s", kBitRateGroup, 0, 3, ui::kNoFlags},
    {kRunBitRateFirst + 4, K::kRadio, "250KBit/s", kBitRateGroup, 1, 0, ui::kNoFlags},
    {kRunBitRateFirst + 5, K::kRadio, "500KBit/s", kBitRateGroup, 1, 1, ui::kNoFlags},
    {kRunBitRateFirst + 6, K::kRadio, "800KBit/s", kBitRateGroup, 1, 2, ui::kNoFlags},
    {kRunBitRateFirst + 7, K::kRadio, "1MBit/s", kBitRateGroup, 1, 3, ui::kNoFlags},
    {1043, K::kLabel, "Interruptsanzahl im Intervall", 0, 2, 0, ui::kNoFlags},
    {kRunCycleDivider, K::kEdit, "", 0, 2, 1, ui::kNoFlags},
    {1044, K::kLabel, "Interruptnummer für das Senden", 0, 3, 0, ui::kNoFlags},
    {kRunSendTick, K::kEdit, "", 0, 3, 1, ui::kNoFlags},
    {ui::kIdOk, K::kButton, "OK", 0, 4, 0, ui::kDefaultButton},
    {ui::kIdCancel, K::kButton, "Abbrechen", 0, 4, 1, ui::kNoFlags},
});

// Each template joins its number from port_dialog, a name, the window caption and its control
// table.
constexpr ui::DialogTemplate kDriverNameTemplateData{
    kDriverNameTemplate, "driver-name", "Eingabe von Treibername", kDriverNameControls};
constexpr ui::DialogTemplate kDynInTemplateData{kDynInTemplate, "dynamic-port-in",
                                                "Dynamische Porteingabe", kDynInControls};
constexpr ui::DialogTemplate kDynOutTemplateData{kDynOutTemplate, "dynamic-port-out",
                                                 "Dynamische Portausgabe", kDynOutControls};
constexpr ui::DialogTemplate kTableTemplateData{
    kTableTemplate, "static-port-table", "Konfiguration von stationären Ports", kTableControls};
constexpr ui::DialogTemplate kAccessTemplateData{kAccessTemplate, "static-port-access",
                                                 "Ein- und Ausgabe über stationären Ports",
                                                 kAccessControls};
constexpr ui::DialogTemplate kRunTemplateData{kRunTemplate, "dongle-run",
                                              "Initialisieren vom CAN-Dongle", kRunControls};

// This is the message for a field the edit object rejected; both StoreShown methods call it before
// returning false.
void ShowInvalidInput(QWidget* parent) {
  ui::ShowBox(parent, {.caption = QStringLiteral("Probex"),
                       .text = ui::ToQString(kInvalidInputText),
                       .icon = ui::BoxIcon::kExclamation,
                       .buttons = ui::BoxButtons::kOk});
}

// If the control is missing or is no button, SetChecked does nothing and IsChecked reports false,
// so callers need no null checks.
void SetChecked(ui::Dialog& dialog, int controlId, bool checked) {
  if (auto* button = dialog.ControlAs<QAbstractButton>(controlId)) button->setChecked(checked);
}
bool IsChecked(const ui::Dialog& dialog, int controlId) {
  auto* button = dialog.ControlAs<QAbstractButton>(controlId);
  return button != nullptr && button->isChecked();
}
// The blocker silences the list's signals while the row is set, so moving the selection in code
// emits no selection signal.
void SelectRowQuietly(ui::Dialog& dialog, int listId, std::size_t row) {
  if (auto* list = dialog.ControlAs<QListWidget>(listId)) {
    const QSignalBlocker blocker(list);
    list->setCurrentRow(static_cast<int>(row));
  }
}
void FocusField(ui::Dialog& dialog, int controlId) {
  if (QWidget* widget = dialog.Control(controlId)) widget->setFocus(Qt::OtherFocusReason);
}

}  // namespace

// Each accessor returns a reference to one of the constexpr templates above, which live for the
// whole program.
const ui::DialogTemplate& DriverNameTemplate() { return kDriverNameTemplateData; }
const ui::DialogTemplate& DynamicPortInTemplate() { return kDynInTemplateData; }
const ui::DialogTemplate& DynamicPortOutTemplate() { return kDynOutTemplateData; }
const ui::DialogTemplate& PortTableTemplate() { return kTableTemplateData; }
const ui::DialogTemplate& PortAccessTemplate() { return kAccessTemplateData; }
const ui::DialogTemplate& RunRecordTemplate() { return kRunTemplateData; }

// ---- 130 -----------------------------------------------------------------------------
DriverNameDialog::DriverNameDialog(QWidget* parent) : ui::Dialog(kDriverNameTemplateData, parent) {}

// The name is exchanged as text, limited to kDriverNameLength (124) characters.
void DriverNameDialog::Exchange(ui::DataExchange& exchange) {
  exchange.Text(kDriverName, name, kDriverNameLength);
}

// ---- 131, 132 ------------------------------------------------------------------------------
DynamicPortInDialog::DynamicPortInDialog(QWidget* parent)
    : ui::Dialog(kDynInTemplateData, parent) {}

// The address travels through the field as hex text by way of the shared field-exchange helper.
void DynamicPortInDialog::Exchange(ui::DataExchange& exchange) {
  ExchangeHexWord(*this, exchange, kDynInAddress, address);
}

DynamicPortOutDialog::DynamicPortOutDialog(QWidget* parent)
    : ui::Dialog(kDynOutTemplateData, parent) {}

// The address is exchanged as hex and the output value as binary text.
void DynamicPortOutDialog::Exchange(ui::DataExchange& exchange) {
  ExchangeHexWord(*this, exchange, kDynOutAddress, address);
  ExchangeBinaryByte(*this, exchange, kDynOutValue, value);
}

// ---- 134 -----------------------------------------------------------------------------------
PortTableDialog::PortTableDialog(QWidget* parent) : ui::Dialog(kTableTemplateData, parent) {}

// The edit object copies table, so the caller must set table and editable before the dialog
// initialises; edit_ stays null until here, which OnNotify checks.
void PortTableDialog::OnInit() {
  edit_ = std::make_unique<PortTableEdit>(table);
  setWindowTitle(editable ? QStringLiteral("Daten für die Konfiguration von stationären Ports")
                          : QStringLiteral("Aktuelle Konfigurationsdaten von stationären Ports"));
  // In read-only mode the kind radios are disabled and Cancel is hidden, so OK is the only way
  // out.
  for (const int radio : {kTableUnused, kTableRead, kTableWrite})
    EnableField(*this, radio, editable);
  if (QWidget* cancel = Control(ui::kIdCancel)) cancel->setVisible(editable);
  SelectRowQuietly(*this, kTablePorts, 0);
  ShowPort(0);
}

PortKind PortTableDialog::ChosenKind() const {
  if (IsChecked(*this, kTableRead)) return PortKind::kRead;
  if (IsChecked(*this, kTableWrite)) return PortKind::kWrite;
  return PortKind::kUnused;
}

// Show maps an out-of-range port to 0, so the fields are read from Current() rather than from
// port.
void PortTableDialog::ShowPort(std::size_t port) {
  edit_->Show(port);
  const PortKind kind = edit_->Table().ports[edit_->Current()].kind;
  SetChecked(*this, kTableUnused, kind == PortKind::kUnused);
  SetChecked(*this, kTableRead, kind == PortKind::kRead);
  SetChecked(*this, kTableWrite, kind == PortKind::kWrite);
  SetFieldText(*this, kTableAddress, edit_->AddressText(edit_->Current()));
  if (auto* address = ControlAs<QLineEdit>(kTableAddress)) {
    // The address stays read-only for an unused port and whenever the dialog is not editable.
    address->setReadOnly(!editable || kind == PortKind::kUnused);
  }
}

// A read-only dialog never stores, so it always reports success.
bool PortTableDialog::StoreShown() {
  if (!editable) return true;
  if (edit_->Store(ChosenKind(), FieldText(*this, kTableAddress))) return true;
  ShowInvalidInput(this);
  return false;
}

// On a list selection change the shown port is stored first; if that fails, the list is put back
// on the old row and the address gets focus, so the user never leaves an invalid entry silently.
bool PortTableDialog::OnNotify(const ui::ControlNotification& notification) {
  if (!edit_) return false;
  if (notification.controlId == kTablePorts &&
      notification.kind == ui::NotificationKind::kSelectionChanged && notification.index >= 0) {
    const std::size_t shown = edit_->Current();
    if (!StoreShown()) {
      SelectRowQuietly(*this, kTablePorts, shown);
      FocusField(*this, kTableAddress);
      return true;
    }
    ShowPort(static_cast<std::size_t>(notification.index));
    return true;
  }
  // A kind click only switches whether the address can be typed; nothing is stored until the port
  // changes or OK is pressed.
  if (editable && notification.kind == ui::NotificationKind::kClicked &&
      (notification.controlId == kTableRead || notification.controlId == kTableWrite ||
       notification.controlId == kTableUnused)) {
    if (auto* address = ControlAs<QLineEdit>(kTableAddress)) {
      address->setReadOnly(notification.controlId == kTableUnused);
    }
    return true;
  }
  return false;
}

void PortTableDialog::OnOk() {
  // An invalid address leaves that port as it was; the rest is taken.
  StoreShown();
  // In read-only mode table is left exactly as the caller gave it.
  if (editable) table = edit_->Table();
  End(ui::kIdOk);
}

// ---- 135 -----------------------------------------------------------------------------------
PortAccessDialog::PortAccessDialog(QWidget* parent) : ui::Dialog(kAccessTemplateData, parent) {}

// In result mode Cancel is hidden, so OK is the only way to close.
void PortAccessDialog::OnInit() {
  edit_ = std::make_unique<PortAccessEdit>(table, accessSlots);
  setWindowTitle(resultMode
                     ? QStringLiteral("Ergebnisse der Ein- und Ausgabe über stationären Ports")
                     : QStringLiteral("Daten für die Ein- und Ausgabe über stationären Ports"));
  if (QWidget* cancel = Control(ui::kIdCancel)) cancel->setVisible(!resultMode);
  SelectRowQuietly(*this, kAccessPorts, 0);
  ShowPort(0);
}

// For example, a read port in input mode shows its hex address, enables yes/no and keeps the value
// read-only; only a write port in input mode gets a writable value.
void PortAccessDialog::ShowPort(std::size_t port) {
  edit_->Show(port);
  const std::size_t shown = edit_->Current();
  const PortKind kind = edit_->Table().ports[shown].kind;
  const AccessSlot& slot = edit_->Slots().ports[shown];
  SetChecked(*this, kAccessKindUnused, kind == PortKind::kUnused);
  SetChecked(*this, kAccessKindRead, kind == PortKind::kRead);
  SetChecked(*this, kAccessKindWrite, kind == PortKind::kWrite);
  // An unused port shows an empty address instead of the stored number.
  SetFieldText(*this, kAccessAddress,
               kind == PortKind::kUnused ? std::string()
                                         : FormatHexWord(edit_->Table().ports[shown].address));
  SetChecked(*this, kAccessYes, slot.access);
  SetChecked(*this, kAccessNo, !slot.access);
  SetFieldText(*this, kAccessValue, edit_->ValueText(shown));
  const bool choosable = !resultMode && kind != PortKind::kUnused;
  EnableField(*this, kAccessYes, choosable);
  EnableField(*this, kAccessNo, choosable);
  if (auto* value = ControlAs<QLineEdit>(kAccessValue)) {
    value->setReadOnly(resultMode || kind != PortKind::kWrite);
  }
}

// Result mode stores nothing, so it always reports success.
bool PortAccessDialog::StoreShown() {
  if (resultMode) return true;
  if (edit_->Store(IsChecked(*this, kAccessYes), FieldText(*this, kAccessValue))) return true;
  ShowInvalidInput(this);
  return false;
}

// Only list selection changes are handled; the yes/no radios need no reaction, because their state
// is read at the next store.
bool PortAccessDialog::OnNotify(const ui::ControlNotification& notification) {
  if (!edit_) return false;
  if (notification.controlId == kAccessPorts &&
      notification.kind == ui::NotificationKind::kSelectionChanged && notification.index >= 0) {
    const std::size_t shown = edit_->Current();
    if (!StoreShown()) {
      SelectRowQuietly(*this, kAccessPorts, shown);
      FocusField(*this, kAccessValue);
      return true;
    }
    ShowPort(static_cast<std::size_t>(notification.index));
    return true;
  }
  return false;
}

// Unlike the table dialog, OK stays open on an invalid value and focuses it.
void PortAccessDialog::OnOk() {
  if (!StoreShown()) {
    FocusField(*this, kAccessValue);
    return;
  }
  // Only the slots are copied back, since this dialog never changes table.
  accessSlots = edit_->Slots();
  End(ui::kIdOk);
}

// ---- 136 -----------------------------------------------------------------------------------
RunRecordDialog::RunRecordDialog(QWidget* parent) : ui::Dialog(kRunTemplateData, parent) {}

void RunRecordDialog::Exchange(ui::DataExchange& exchange) {
  exchange.Int(kRunTickDivider, tickDivider, 0, 255);
  exchange.Radio(kBitRateGroup, bitRateCode);
  exchange.Int(kRunCycleDivider, cycleDivider, 0, 32767);
  exchange.Int(kRunSendTick, sendTick, 0, 32767);
}

common::RunRecord RunRecordDialog::Record() const {
  namespace field = common::run_record;
  common::RunRecord record;
  record.Set(field::kInterfaceKind, std::uint8_t{0});
  record.Set(field::kChannel, std::uint8_t{1});
  record.Set(field::kLatencyMeasurement, std::uint8_t{1});
  record.Set(field::kTickClockDivider, static_cast<std::uint8_t>(tickDivider));
  // A negative code, such as one that could arise when no radio in the group is checked, falls
  // back to 7, the last of the eight radios.
  record.Set(field::kBitRateCode, static_cast<std::uint8_t>(bitRateCode < 0 ? 7 : bitRateCode));
  record.Set(field::kCycleDivider, static_cast<std::int16_t>(cycleDivider));
  record.Set(field::kRunMode, field::kRunModeFixed);
  record.Set(field::kSendTick, static_cast<std::int16_t>(sendTick));
  return record;
}

}  // namespace vantor::testprog
