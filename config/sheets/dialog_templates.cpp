// The small configuration dialogs.
#include "config/sheets/template_parts.h"

#include <array>

#include "config/sheets/key_dialog.h"

namespace vantor::config {
namespace {

using K = ui::ControlKind;
using ui::kDefaultButton;
using ui::kDisabled;
using ui::kIdCancel;
using ui::kIdOk;
using ui::kNoFlags;

// Group-box ids of the init-kind dialog. An entry whose fourth value is one of them is placed
// inside that box, with its row and column counted within the box.
constexpr int kCanBox = 1500;
constexpr int kCncBox = 1501;
constexpr int kDllBox = 1502;

// Init-kind layout: the CAN and CNC boxes sit side by side on row 0, the DLL box is on row 1, and
// the buttons are on row 2. Check-box ids do not follow screen order: 1206 is the third box in
// CNC, while 1205 is in DLL.
constexpr std::array<ui::ControlEntry, 12> kInitKind = {{
    {kCanBox, K::kGroupBox, "CAN", 0, 0, 0, kNoFlags},
    {1201, K::kCheckBox, "Deklarationsmodus", kCanBox, 0, 0, kNoFlags},
    {1202, K::kCheckBox, "Kernel Sharing", kCanBox, 1, 0, kNoFlags},
    {kCncBox, K::kGroupBox, "CNC", 0, 0, 1, kNoFlags},
    {1203, K::kCheckBox, "Deklarationsmodus", kCncBox, 0, 0, kNoFlags},
    {1204, K::kCheckBox, "Kernel Sharing", kCncBox, 1, 0, kNoFlags},
    {1206, K::kCheckBox, "Inbetriebnahmemodus", kCncBox, 2, 0, kNoFlags},
    {kDllBox, K::kGroupBox, "DLL", 0, 1, 0, kNoFlags},
    {1205, K::kCheckBox, "Popup-Meldung", kDllBox, 0, 0, kNoFlags},
    {kIdOk, K::kButton, "OK", 0, 2, 0, kDefaultButton},
    {kIdCancel, K::kButton, "Abbrechen", 0, 2, 1, kNoFlags},
    {kIdHelp, K::kButton, "Hilfe", 0, 2, 2, kNoFlags},
}};

// Id of the sync group box, kept apart from this dialog's label ids 1500 to 1506.
constexpr int kSyncBox = 1510;
// CAN timing: baud-rate combo 1301, then edits 1101 to 1103, each with a µs label. The period and
// maximum-wait edits sit on rows 0 and 1 inside the sync box, and the box itself is on row 2.
constexpr std::array<ui::ControlEntry, 15> kCanTiming = {{
    {1500, K::kLabel, "Baudrate", 0, 0, 0, kNoFlags},
    {1301, K::kComboList, "20 kBit\n50 kBit\n125 kBit\n250 kBit\n500 kBit\n1 MBit", 0, 0, 1,
     kNoFlags},
    {1501, K::kLabel, "Abtastzeit", 0, 1, 0, kNoFlags},
    {1101, K::kEdit, "", 0, 1, 1, kNoFlags},
    {1502, K::kLabel, "µs", 0, 1, 2, kNoFlags},
    {kSyncBox, K::kGroupBox, "Synchronisation", 0, 2, 0, kNoFlags},
    {1503, K::kLabel, "Periode", kSyncBox, 0, 0, kNoFlags},
    {1102, K::kEdit, "", kSyncBox, 0, 1, kNoFlags},
    {1504, K::kLabel, "µs", kSyncBox, 0, 2, kNoFlags},
    {1505, K::kLabel, "Maximale Wartezeit", kSyncBox, 1, 0, kNoFlags},
    {1103, K::kEdit, "", kSyncBox, 1, 1, kNoFlags},
    {1506, K::kLabel, "µs", kSyncBox, 1, 2, kNoFlags},
    {kIdOk, K::kButton, "OK", 0, 3, 0, kDefaultButton},
    {kIdCancel, K::kButton, "Abbrechen", 0, 3, 1, kNoFlags},
    {kIdHelp, K::kButton, "Hilfe", 0, 3, 2, kNoFlags},
}};

// Remarks: a label over a single edit, with the buttons on row 2.
constexpr std::array<ui::ControlEntry, 5> kRemarks = {{
    {1500, K::kLabel, "Bemerkung", 0, 0, 0, kNoFlags},
    {1101, K::kEdit, "", 0, 1, 0, kNoFlags},
    {kIdOk, K::kButton, "OK", 0, 2, 0, kDefaultButton},
    {kIdCancel, K::kButton, "Abbrechen", 0, 2, 1, kNoFlags},
    {kIdHelp, K::kButton, "Hilfe", 0, 2, 2, kNoFlags},
}};

// Handwheel: the node and model edits start disabled. The help button uses kHandwheelHelpButton
// instead of kIdHelp. A KeyDialog for this template must therefore be given that id as
// helpButtonId, because OnNotify only reacts to helpButtonId_.
constexpr std::array<ui::ControlEntry, 14> kHandwheel = {{
    {1201, K::kCheckBox, "Aktiv", 0, 0, 0, kNoFlags},
    {1500, K::kLabel, "CAN-Knotennummer", 0, 1, 0, kNoFlags},
    {1101, K::kEdit, "", 0, 1, 1, kDisabled},
    {1501, K::kLabel, "Modell", 0, 2, 0, kNoFlags},
    {1102, K::kEdit, "", 0, 2, 1, kDisabled},
    {1502, K::kLabel, "Inhibit Time", 0, 3, 0, kNoFlags},
    {1103, K::kEdit, "", 0, 3, 1, kNoFlags},
    {1503, K::kLabel, "ms", 0, 3, 2, kNoFlags},
    {1504, K::kLabel, "Guard Time", 0, 4, 0, kNoFlags},
    {1104, K::kEdit, "", 0, 4, 1, kNoFlags},
    {1505, K::kLabel, "ms", 0, 4, 2, kNoFlags},
    {kIdOk, K::kButton, "OK", 0, 5, 0, kDefaultButton},
    {kIdCancel, K::kButton, "Abbrechen", 0, 5, 1, kNoFlags},
    {kHandwheelHelpButton, K::kButton, "Hilfe", 0, 5, 2, kNoFlags},
}};

// Dongle: a port combo and four radios inside the kPortModeRadios box. The radio ids are not in
// display order: ECP (1402) is shown second and ECP+EPP (1401) third.
constexpr std::array<ui::ControlEntry, 10> kDongle = {{
    {1500, K::kLabel, "LPT-Anschlussnummer:", 0, 0, 0, kNoFlags},
    {1301, K::kComboList, "LPT1\nLPT2\nLPT3", 0, 0, 1, kNoFlags},
    {kPortModeRadios, K::kGroupBox, "Parallelportmode", 0, 1, 0, kNoFlags},
    {1400, K::kRadio, "EPP", kPortModeRadios, 0, 0, kNoFlags},
    {1402, K::kRadio, "ECP", kPortModeRadios, 1, 0, kNoFlags},
    {1401, K::kRadio, "ECP+EPP", kPortModeRadios, 2, 0, kNoFlags},
    {1403, K::kRadio, "Bidirectional (PS2)", kPortModeRadios, 3, 0, kNoFlags},
    {kIdOk, K::kButton, "OK", 0, 2, 0, kDefaultButton},
    {kIdCancel, K::kButton, "Abbrechen", 0, 2, 1, kNoFlags},
    {kIdHelp, K::kButton, "Hilfe", 0, 2, 2, kNoFlags},
}};

}  // namespace

// Each template names its dialog id, a short name, the German caption and its entries.
const ui::DialogTemplate kInitKindTemplate{kInitKindDialog, "init-kind", "Art der Initialisierung",
                                           kInitKind};
const ui::DialogTemplate kCanTimingTemplate{kCanTimingDialog, "can-timing",
                                            "Konfiguration CAN-Hardware", kCanTiming};
const ui::DialogTemplate kRemarksTemplate{kRemarksDialog, "remarks", "Bemerkungen", kRemarks};
const ui::DialogTemplate kHandwheelTemplate{kHandwheelDialog, "handwheel", "Handrad", kHandwheel};
const ui::DialogTemplate kDongleTemplate{kDongleSettingsDialog, "dongle-settings",
                                         "Anschlusseinstellungen CAN-Dongle", kDongle};

}  // namespace vantor::config
