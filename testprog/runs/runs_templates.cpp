/*
 * Holds the control tables of the initialisation, movement, exit and homing-wait dialogs as
 * constexpr arrays. Each table is bound into a DialogTemplate with its template number, a short
 * name and its caption, and the four accessors are the only way out of this file. Each entry gives
 * the control's id, kind and text, the group that holds it (0 for the dialog itself), two grid
 * positions within that group, and then flags. The ids match the named constants of
 * runs_templates.h.
 */
#include "testprog/runs/runs_templates.h"

#include <array>

namespace vantor::testprog {
namespace {

using K = ui::ControlKind;

// The array size must equal the number of entries, because fewer entries would leave the trailing
// ones value-initialised instead of failing the build. Row 0 holds the three radio groups, row 1
// the CAN and driver edits, row 2 the kernel mode, the axis counts and the help group, row 3 the
// program and file edits with their browse buttons, and row 4 OK and Abbrechen. The help group
// 1041 starts hidden with an empty label; the header names the two kHelpFrame and kHelpText.
constexpr std::array<ui::ControlEntry, 39> kInitialiseControls = {{
    {33100, K::kGroupBox, "Methode", 0, 0, 0, ui::kNoFlags},
    {1208, K::kRadio, "Manual", 33100, 0, 0, ui::kNoFlags},
    {1209, K::kRadio, "Datei", 33100, 1, 0, ui::kNoFlags},
    {1210, K::kRadio, "Declare", 33100, 2, 0, ui::kNoFlags},
    {33101, K::kGroupBox, "Teil", 0, 0, 1, ui::kNoFlags},
    {1053, K::kRadio, "Dll", 33101, 0, 0, ui::kNoFlags},
    {1146, K::kRadio, "Cnc", 33101, 1, 0, ui::kNoFlags},
    {33102, K::kGroupBox, "Kernel Shared", 0, 0, 2, ui::kNoFlags},
    {1043, K::kRadio, "Ja", 33102, 0, 0, ui::kNoFlags},
    {1044, K::kRadio, "Nein", 33102, 1, 0, ui::kNoFlags},
    {33103, K::kGroupBox, "CAN-Interface", 0, 1, 0, ui::kNoFlags},
    {1037, K::kEdit, "", 33103, 0, 0, ui::kNoFlags},
    {33104, K::kGroupBox, "CAN-Baudrate", 0, 1, 1, ui::kNoFlags},
    {1035, K::kEdit, "", 33104, 0, 0, ui::kNoFlags},
    {33105, K::kGroupBox, "WDM-Treibername", 0, 1, 2, ui::kNoFlags},
    {1036, K::kEdit, "", 33105, 0, 0, ui::kNoFlags},
    {33106, K::kGroupBox, "Kernel Modus", 0, 2, 0, ui::kNoFlags},
    {1048, K::kEdit, "", 33106, 0, 0, ui::kNoFlags},
    {33107, K::kGroupBox, "Achsen", 0, 2, 1, ui::kNoFlags},
    {33001, K::kLabel, "Koordinatenanzahl", 33107, 0, 0, ui::kNoFlags},
    {1038, K::kEdit, "", 33107, 0, 1, ui::kNoFlags},
    {33002, K::kLabel, "Achsenanzahl", 33107, 1, 0, ui::kNoFlags},
    {1056, K::kEdit, "", 33107, 1, 1, ui::kNoFlags},
    {33003, K::kLabel, "Inter:_achsenanzahl", 33107, 2, 0, ui::kNoFlags},
    {1057, K::kEdit, "", 33107, 2, 1, ui::kNoFlags},
    {1041, K::kGroupBox, "Hilfe", 0, 2, 2, ui::kHidden},
    {1040, K::kLabel, "", 1041, 0, 0, ui::kNoFlags},
    {33108, K::kGroupBox, "Programme und Datei", 0, 3, 0, ui::kNoFlags},
    {33004, K::kLabel, "Kernel:", 33108, 0, 0, ui::kNoFlags},
    {1042, K::kEdit, "", 33108, 0, 1, ui::kNoFlags},
    {1047, K::kButton, "...", 33108, 0, 2, ui::kNoFlags},
    {33005, K::kLabel, "Watch:", 33108, 1, 0, ui::kNoFlags},
    {1045, K::kEdit, "", 33108, 1, 1, ui::kNoFlags},
    {1049, K::kButton, "...", 33108, 1, 2, ui::kNoFlags},
    {33006, K::kLabel, "Ini-Datei:", 33108, 2, 0, ui::kNoFlags},
    {1046, K::kEdit, "", 33108, 2, 1, ui::kNoFlags},
    {1050, K::kButton, "...", 33108, 2, 2, ui::kNoFlags},
    {1, K::kButton, "OK", 0, 4, 1, ui::kDefaultButton},
    {2, K::kButton, "Abbrechen", 0, 4, 2, ui::kNoFlags},
}};

// The eight end-coordinate edits in group 35106 sit as label and edit pairs. Axes 1 to 4 take
// columns 0 and 1 of rows 0 to 3, and axes 5 to 8 take columns 2 and 3, so "Achse 5" shares row 0
// with "Achse 1". The slot list 1082 offers 1 to 14 as newline-separated items, one for each of
// the fourteen slots PresetSegmentSlots returns. 1105 is the header's kUsed.
constexpr std::array<ui::ControlEntry, 49> kMovementControls = {{
    {35100, K::kGroupBox, "Bearbeitungstyp", 0, 0, 0, ui::kNoFlags},
    {1102, K::kRadio, "Vector", 35100, 0, 0, ui::kNoFlags},
    {1103, K::kRadio, "Path", 35100, 0, 1, ui::kNoFlags},
    {35101, K::kGroupBox, "Dll-Bufferung", 0, 0, 1, ui::kNoFlags},
    {1220, K::kRadio, "Ja", 35101, 0, 0, ui::kNoFlags},
    {1221, K::kRadio, "Nein", 35101, 0, 1, ui::kNoFlags},
    {35105, K::kGroupBox, "VectorNumber", 0, 1, 0, ui::kNoFlags},
    {1082, K::kComboList, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14", 35105, 0, 0,
     ui::kNoFlags},
    {1105, K::kCheckBox, "VectorUse", 35105, 1, 0, ui::kNoFlags},
    {35102, K::kGroupBox, "Bezug", 0, 1, 1, ui::kNoFlags},
    {1106, K::kRadio, "Relativ", 35102, 0, 0, ui::kNoFlags},
    {1107, K::kRadio, "Absolut", 35102, 0, 1, ui::kNoFlags},
    {35103, K::kGroupBox, "Typ", 0, 2, 0, ui::kNoFlags},
    {1083, K::kRadio, "Linear", 35103, 0, 0, ui::kNoFlags},
    {1084, K::kRadio, "Circular", 35103, 0, 1, ui::kNoFlags},
    {1085, K::kRadio, "Helix", 35103, 0, 2, ui::kNoFlags},
    {35104, K::kGroupBox, "Richtung", 0, 2, 1, ui::kNoFlags},
    {1096, K::kRadio, "CW", 35104, 0, 0, ui::kNoFlags},
    {1097, K::kRadio, "CCW", 35104, 0, 1, ui::kNoFlags},
    {35106, K::kGroupBox, "Endkoordinaten", 0, 3, 0, ui::kNoFlags},
    {35001, K::kLabel, "Achse 1:", 35106, 0, 0, ui::kNoFlags},
    {1086, K::kEdit, "", 35106, 0, 1, ui::kNoFlags},
    {35002, K::kLabel, "Achse 2:", 35106, 1, 0, ui::kNoFlags},
    {1087, K::kEdit, "", 35106, 1, 1, ui::kNoFlags},
    {35003, K::kLabel, "Achse 3:", 35106, 2, 0, ui::kNoFlags},
    {1088, K::kEdit, "", 35106, 2, 1, ui::kNoFlags},
    {35004, K::kLabel, "Achse 4:", 35106, 3, 0, ui::kNoFlags},
    {1089, K::kEdit, "", 35106, 3, 1, ui::kNoFlags},
    {35005, K::kLabel, "Achse 5:", 35106, 0, 2, ui::kNoFlags},
    {1090, K::kEdit, "", 35106, 0, 3, ui::kNoFlags},
    {35006, K::kLabel, "Achse 6:", 35106, 1, 2, ui::kNoFlags},
    {1091, K::kEdit, "", 35106, 1, 3, ui::kNoFlags},
    {35007, K::kLabel, "Achse 7:", 35106, 2, 2, ui::kNoFlags},
    {1092, K::kEdit, "", 35106, 2, 3, ui::kNoFlags},
    {35008, K::kLabel, "Achse 8:", 35106, 3, 2, ui::kNoFlags},
    {1093, K::kEdit, "", 35106, 3, 3, ui::kNoFlags},
    {35107, K::kGroupBox, "Kreis und Helix", 0, 3, 1, ui::kNoFlags},
    {35009, K::kLabel, "Ebene Achse 1:", 35107, 0, 0, ui::kNoFlags},
    {1094, K::kEdit, "", 35107, 0, 1, ui::kNoFlags},
    {35010, K::kLabel, "Ebene Achse 2:", 35107, 1, 0, ui::kNoFlags},
    {1095, K::kEdit, "", 35107, 1, 1, ui::kNoFlags},
    {35011, K::kLabel, "Mittelpunkt 1:", 35107, 2, 0, ui::kNoFlags},
    {1098, K::kEdit, "", 35107, 2, 1, ui::kNoFlags},
    {35012, K::kLabel, "Mittelpunkt 2:", 35107, 3, 0, ui::kNoFlags},
    {1099, K::kEdit, "", 35107, 3, 1, ui::kNoFlags},
    {35013, K::kLabel, "Helixwinkel:", 35107, 4, 0, ui::kNoFlags},
    {1101, K::kEdit, "", 35107, 4, 1, ui::kNoFlags},
    {1, K::kButton, "OK", 0, 4, 0, ui::kDefaultButton},
    {2, K::kButton, "Abbrechen", 0, 4, 1, ui::kNoFlags},
}};

// The three radios form the header's kLevelGroup, and OK and Abbrechen sit below them in row 1.
constexpr std::array<ui::ControlEntry, 6> kExitControls = {{
    {34100, K::kGroupBox, "Deinitialisierung", 0, 0, 0, ui::kNoFlags},
    {1147, K::kRadio, "Dll", 34100, 0, 0, ui::kNoFlags},
    {1148, K::kRadio, "Cnc", 34100, 1, 0, ui::kNoFlags},
    {1149, K::kRadio, "Komplett", 34100, 2, 0, ui::kNoFlags},
    {1, K::kButton, "OK", 0, 1, 0, ui::kDefaultButton},
    {2, K::kButton, "Abbrechen", 0, 1, 1, ui::kNoFlags},
}};

// The wait dialog holds only its text and the break button 1229, the header's homing::kBreak,
// which is also the default button.
constexpr std::array<ui::ControlEntry, 2> kHomingWaitControls = {{
    {34501, K::kLabel, "Ausführen der Referenzfahrt ... ", 0, 0, 0, ui::kNoFlags},
    {1229, K::kButton, "Unterbrechen", 0, 1, 0, ui::kDefaultButton},
}};

// The fields are the template number, the short name, the caption and the controls, in that order;
// the numbers come from runs_templates.h.
constexpr ui::DialogTemplate kInitialise{kInitialiseTemplate, "initialisation",
                                         "Initialisierung vom DORVEX.DLL", kInitialiseControls};
constexpr ui::DialogTemplate kMovement{kMovementTemplate, "movement", "Bewegung",
                                       kMovementControls};
constexpr ui::DialogTemplate kExit{kExitTemplate, "exit", "Deinitialisierung vom DORVEX.DLL",
                                   kExitControls};
constexpr ui::DialogTemplate kHomingWait{kHomingWaitTemplate, "homing-wait", "Referenzfahrt",
                                         kHomingWaitControls};

}  // namespace

// Each accessor returns a reference to a namespace-scope constexpr object, which lives for the
// whole program.
const ui::DialogTemplate& InitialiseTemplate() { return kInitialise; }
const ui::DialogTemplate& MovementTemplate() { return kMovement; }
const ui::DialogTemplate& ExitTemplate() { return kExit; }
const ui::DialogTemplate& HomingWaitTemplate() { return kHomingWait; }

}  // namespace vantor::testprog
