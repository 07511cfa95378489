/*
 * Describes Probex's menu bar and the status-bar prompts of three commands as constant tables.
 * Popup opens a submenu, End closes the innermost open one and Item adds a command, so the flat
 * entry list nests only by the order of these markers. The frame hands both tables to its menu and
 * prompt setters.
 */
#include "testprog/probex_menu.h"

#include <array>

#include "testprog/command_ids.h"

namespace vantor::testprog {
namespace {

using K = ui::MenuEntryKind;
namespace id = command;

// Popups and their ends carry command id 0, since only items run a command; End also has an empty
// text.
constexpr ui::MenuEntry Popup(std::string_view text) { return {K::kPopup, 0, text}; }
constexpr ui::MenuEntry End() { return {K::kEndPopup, 0, ""}; }
// In every text "&" marks the next letter as the mnemonic, and "&&" shows a single literal
// ampersand.
constexpr ui::MenuEntry Item(int commandId, std::string_view text) {
  return {K::kCommand, commandId, text};
}

// Every Popup has its End further down; "Treiberfunktionen" and "Dll-Funktionen" hold nested
// popups and close only after the last of them, so moving an entry across an End moves it into
// another submenu.
constexpr auto kEntries = std::to_array<ui::MenuEntry>({
    Popup("&Datei"),
    Item(id::kExit, "&Beenden"),
    End(),
    Popup("&Treiberfunktionen"),
    Popup("&Treiber"),
    Item(id::kDriverOpen, "&Öffnen"),
    Item(id::kDriverClose, "&Schließen"),
    Item(id::kDriverClaim, "&Besetzen"),
    Item(id::kDriverRelease, "&Freilassen"),
    End(),
    Popup("&Dynamische Ports"),
    Item(id::kDriverDynPortIn, "&Eingabe"),
    Item(id::kDriverDynPortOut, "&Ausgabe"),
    End(),
    Popup("&Stationäre Ports"),
    Item(id::kDriverStaPortDefine, "&Definieren"),
    Item(id::kDriverStaPortAccess, "&Ein- und  Ausgabe"),
    Item(id::kDriverStaPortQuery, "&Abfragen"),
    End(),
    Popup("&Dongle"),
    Item(id::kDriverStartRun, "&Aktivieren"),
    Item(id::kDriverStopRun, "&Deaktivieren"),
    End(),
    Popup("&Interner WatchDog"),
    Item(id::kDriverWatchdogEnable, "&Enable"),
    Item(id::kDriverWatchdogDisable, "&Disable"),
    End(),
    Item(id::kDriverRunTime, "&Laufzeit vom WDM-Treiber"),
    Item(id::kDriverLatency, "L&atenzzeit"),
    End(),
    Popup("Dll-&Funktionen"),
    Popup("Dll"),
    Item(id::kInitialize, "&Initialisieren"),
    Item(id::kExitLibrary, "&Freilassen"),
    End(),
    Popup("&Dynamische Ports"),
    Item(id::kDllDynPortIn, "&Eingabe"),
    Item(id::kDllDynPortOut, "&Ausgabe"),
    End(),
    Popup("&Stationäre Ports"),
    Item(id::kDllStaPortDefine, "&Definieren"),
    Item(id::kDllStaPortAccess, "&Ein- und Ausgabe"),
    Item(id::kDllStaPortQuery, "&Abfragen"),
    End(),
    Item(id::kSdo, "SD&O-Kommunikation"),
    Item(id::kReset, "&Reset"),
    Popup("Referenzfahrt"),
    Item(id::kHomingStart, "&Start"),
    Item(id::kHomingBreak, "&Unterbrechen"),
    End(),
    Item(id::kMovement, "&Bewegung"),
    Item(id::kLeaveLimitSwitch, "E&ndschalter_Verlassen"),
    Item(id::kVelocity, "&Geschwindigkeit"),
    Item(id::kMotionState, "&StartStopBreakAbort"),
    Item(id::kOperatingModes, "B&etriebmodi"),
    Item(id::kSetZeroPoint, "N&ullpunkt_Setzen"),
    Item(id::kGetZeroPoint, "Nu&llpunkt_Abfragen"),
    Item(id::kSoftwareLimits, "Swe_Abfragen/Setzen"),
    Item(id::kClearSoftwareLimits, "Swe_Löschen"),
    Item(id::kPathCoordinates, "Ba&hnkoordinaten"),
    Item(id::kPathBufferSize, "Bahnbu&ffer_Setzen"),
    Item(id::kPathStatus, "Bahn_S&tatus"),
    Item(id::kAxisErrors, "Mastera&chsfehler"),
    Item(id::kGearRatio, "Achsübersetzung"),
    Item(id::kExchangeAxes, "Achsumtausch"),
    Item(id::kRamps, "Ram&penparameter"),
    Item(id::kCylinder, "&Zylinderparameter"),
    Item(id::kPlaneRotation, "Ebene_Drehen "),
    Item(id::kMotionControlStatus, "&Mtcl_Status"),
    Item(id::kDiagnosis, "D&iagnose"),
    Item(id::kPdoAssign, "&PDO_An/Abmelden"),
    Item(id::kPdoReadWrite, "PDO_Lesen/Sch&reiben"),
    Item(id::kLibraryLatency, "L&atenzzeit"),
    Item(id::kDataRecord, "Data_Record"),
    Item(id::kTest, "Test"),
    End(),
    Popup("Dll-&Handlingfunktionen"),
    Item(id::kHandlingMode, "H&andling_Mode"),
    Item(id::kHandlingMove, "&Bewegung"),
    Item(id::kHandlingMotionState, "&StartStopAbort"),
    Item(id::kHandlingStatus, "A&chse_Status"),
    End(),
    Popup("&Ansicht"),
    Item(id::kViewPositionBar, "&Position && Geschwindigkeit"),
    Item(id::kViewStatusBar, "&CNC_Status"),
    End(),
    Popup("&?"),
    Item(id::kAbout, "Inf&o über Probex..."),
    End(),
});

// Pairs the menu's own id with the entries; both have static storage, so the reference ProbexMenu
// returns stays valid for the whole run.
constexpr ui::MenuDescription kMenu{id::kMenu, kEntries};

// Only these three commands get a prompt; each entry pairs a command id with its text.
constexpr auto kPrompts = std::to_array<ui::StringEntry>({
    {id::kDriverOpen, "Öffnen des WDM_Treibers für die CAN_Kommunikation"},
    {id::kReset, "Zurücksetzen des CNC-Kernels"},
    {id::kTest, "Testen einer beliebigen Funktion (nur für den internen Gebrauch)"},
});

}  // namespace

// Both functions hand out the constant tables themselves, not copies.
const ui::MenuDescription& ProbexMenu() { return kMenu; }
std::span<const ui::StringEntry> ProbexCommandPrompts() { return kPrompts; }

}  // namespace vantor::testprog
