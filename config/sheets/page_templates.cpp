// The pages of the technological parameters, the standard velocities and
// the CAN configuration.
#include <array>
#include <string_view>

#include "config/sheets/axis_controls.h"
#include "config/sheets/template_parts.h"

namespace vantor::config {
namespace {

using K = ui::ControlKind;
using ui::ControlEntry;
using ui::kNoFlags;

// A label beside an edit, and a unit after it, one row each.
struct EditRow {
  // Control id of the caption label; the unit label after the edit takes this id plus 50.
  int label;
  // Control id of the edit, placed in the middle column.
  int edit;
  std::string_view caption;
  // Text of the unit label; an empty unit still adds an empty label entry.
  std::string_view unit;
};

// Gives three entries per row, in columns 0, 1 and 2 on row firstRow + i. For example, the second
// row {1501, 1102, ...} starting from row 0 becomes label 1501 at row 1, column 0, edit 1102 at
// column 1 and unit label 1551 at column 2, in entries 3 to 5.
template <std::size_t N>
constexpr std::array<ControlEntry, 3 * N> EditRows(int firstRow, const EditRow (&rows)[N]) {
  std::array<ControlEntry, 3 * N> controls{};
  for (std::size_t i = 0; i < N; ++i) {
    const int row = firstRow + static_cast<int>(i);
    controls[3 * i] = {rows[i].label, K::kLabel, rows[i].caption, 0, row, 0, kNoFlags};
    controls[3 * i + 1] = {rows[i].edit, K::kEdit, "", 0, row, 1, kNoFlags};
    controls[3 * i + 2] = {rows[i].label + 50, K::kLabel, rows[i].unit, 0, row, 2, kNoFlags};
  }
  return controls;
}

// Concatenates two tables, first then second, so a page can put checkboxes or combos before or
// after its generated edit rows; it runs at compile time for the constexpr tables below.
template <std::size_t A, std::size_t B>
constexpr std::array<ControlEntry, A + B> Join(const std::array<ControlEntry, A>& first,
                                               const std::array<ControlEntry, B>& second) {
  std::array<ControlEntry, A + B> joined{};
  for (std::size_t i = 0; i < A; ++i) joined[i] = first[i];
  for (std::size_t i = 0; i < B; ++i) joined[A + i] = second[i];
  return joined;
}

// Four edit rows on rows 0 to 3 make twelve entries, with unit labels 1550 to 1553.
constexpr auto kCircle = EditRows(0, {{1500, 1101, "Geschwindigkeitsfaktor Kreis", ""},
                                      {1501, 1102, "Rundungsfehler Radius", "µm"},
                                      {1502, 1103, "Rundungsfehler Winkel", "rad"},
                                      {1503, 1104, "Radiusfehler", "µm"}});

// The path-smoothing checkbox takes row 3, column 0, just below the three edit rows on rows 0 to
// 2.
constexpr auto kPath =
    Join(EditRows(0, {{1500, 1101, "Geschwindigkeitsfaktor Bahn", ""},
                      {1501, 1102, "Bahnfehler", "µm"},
                      {1502, 1103, "Geschwindigkeitsfaktor Trägerachse", ""}}),
         std::array{ControlEntry{1201, K::kCheckBox, "Bahnglättung", 0, 3, 0, kNoFlags}});

constexpr auto kVelocity = EditRows(0, {{1500, 1101, "Maximaler Override", ""},
                                        {1501, 1102, "Stillstandsgeschwindigkeit", "µm/s"},
                                        {1502, 1103, "Mittelungszeit Geschwindigkeit", "µs"}});

// The write-mode checkbox takes row 0, so the six edit rows start at row 1. Their edits 1101 to
// 1106 are the ones the look-ahead page keeps read-only unless that box is ticked.
constexpr auto kLookAhead =
    Join(std::array{ControlEntry{1201, K::kCheckBox, "Schreibmodus", 0, 0, 0, kNoFlags}},
         EditRows(1, {{1500, 1101, "Maximale Anzahl gepufferter Bahnvektoren", ""},
                      {1501, 1102, "Look Ahead Sollpositionen", ""},
                      {1502, 1103, "Verstärkung gepufferter Sollkoordinaten", ""},
                      {1503, 1104, "Look Ahead Sollpositionen Teach In", ""},
                      {1504, 1105, "Verstärkung gepufferter Sollkoordinaten Teach In", ""},
                      {1505, 1106, "Bahnpuffervektoren der DLL", ""}}));

// Same scheme as the look-ahead layout: the checkbox on row 0 and two edit rows below it.
constexpr auto kFollowing =
    Join(std::array{ControlEntry{1201, K::kCheckBox, "Nachlauf berechnen", 0, 0, 0, kNoFlags}},
         EditRows(1, {{1500, 1101, "Sicherheitsfaktor Nachlauffehler", ""},
                      {1501, 1102, "Sicherheitsabstand", "µm"}}));

// Label 1500 and the kind combo share row 0, so the edit rows start at row 1 with label 1501, and
// their unit labels are 1551 and 1552. The combo's four items are separated by line breaks. Their
// first three must keep the order of the miscellaneous page's factor table, which treats index 3
// (Frei) as a free factor.
constexpr auto kMiscellaneous =
    Join(std::array{ControlEntry{1500, K::kLabel, "Winkelumrechnung", 0, 0, 0, kNoFlags},
                    ControlEntry{1301, K::kComboList,
                                 "Bogensekunden ins Bogenmaß  2*PI/3600/360\n"
                                 "Bogenminuten ins Bogenmaß     2*PI/60/360\n"
                                 "Grad  ins Bogenmaß                   2*PI/360\nFrei",
                                 0, 0, 1, kNoFlags}},
         EditRows(1, {{1501, 1101, "Umrechnungsfaktor", ""},
                      {1502, 1102, "Maximale Wartezeit Bewegungsende", "µs"}}));

// Two rows, linear and rotary velocity. The fast and process layouts below copy this table, so all
// three pages use the same control ids.
constexpr auto kTeachIn =
    EditRows(0, {{1500, 1101, "Linearbewegung", "µm/s"}, {1501, 1102, "Drehbewegung", "''/s"}});
constexpr auto kFast = kTeachIn;
constexpr auto kProcess = kTeachIn;

// Three wait-time rows; the last is in milliseconds, the first two in microseconds.
constexpr auto kWaitTimes = EditRows(0, {{1500, 1101, "Maximale Wartezeit CAN-Nachricht", "µs"},
                                         {1501, 1102, "Verzögerung Knoten-Reset", "µs"},
                                         {1502, 1103, "Wartezeit Echtzeit-Thread", "ms"}});

// The radios give the group box's id as their fourth field, where every other entry gives 0. The
// bus combo lists five items, index 0 being no bus, and the two configuration buttons share row 2.
constexpr std::array<ControlEntry, 8> kHardware = {{
    ControlEntry{kCanInterfaceRadios, K::kGroupBox, "CAN-Hardware", 0, 0, 0, kNoFlags},
    ControlEntry{1400, K::kRadio, "Dongle am Parallelport", kCanInterfaceRadios, 0, 0, kNoFlags},
    ControlEntry{1401, K::kRadio, "PC104-Karte", kCanInterfaceRadios, 1, 0, kNoFlags},
    ControlEntry{1402, K::kRadio, "PCI-Karte / PCI-Express-Karte", kCanInterfaceRadios, 2, 0,
                 kNoFlags},
    ControlEntry{1500, K::kLabel, "CAN-Bus Anschluss", 0, 1, 0, kNoFlags},
    ControlEntry{1301, K::kComboList, "No CAN-Bus\nCAN-Bus 1\nCAN-Bus 2\nCAN-Bus 3\nCAN-Bus 4", 0,
                 1, 1, kNoFlags},
    ControlEntry{1019, K::kButton, "Konfiguration CAN-Hardware ...", 0, 2, 0, kNoFlags},
    ControlEntry{1020, K::kButton, "Konfiguration Parallelport ...", 0, 2, 1, kNoFlags},
}};

// Two edits per handling axis, one row each.
template <int FirstLabel>
constexpr auto HandlingAxisPairs(std::string_view left, std::string_view right) {
  constexpr std::array<std::string_view, kAxisRows> kNames = {"Achse 1", "Achse 2", "Achse 3",
                                                              "Achse 4", "Achse 5", "Achse 6"};
  // Two header labels, then three entries per axis row; for six axis rows that is 2 + 18 = 20
  // entries.
  std::array<ControlEntry, 2 + 3 * kAxisRows> controls{};
  // Column headers on row 0 sit above the two edit columns; column 0 of row 0 stays empty.
  controls[0] = {FirstLabel, K::kLabel, left, 0, 0, 1, kNoFlags};
  controls[1] = {FirstLabel + 1, K::kLabel, right, 0, 0, 2, kNoFlags};
  // Axis n takes row n, below the headers, and its entries start at index 3n - 1, right after the
  // two headers: axis 1 uses 2 to 4, axis 6 uses 17 to 19.
  for (int n = 1; n <= kAxisRows; ++n) {
    const auto at = static_cast<std::size_t>(3 * n - 1);
    // The axis label id is FirstLabel + 1 + n, following the two header ids: 1502 to 1507 for
    // FirstLabel 1500.
    controls[at] = {
        FirstLabel + 1 + n, K::kLabel, kNames[static_cast<std::size_t>(n - 1)], 0, n, 0, kNoFlags};
    // For axes 1 to 6 the left edits are 1101 to 1106 and the right edits 1107 to 1112, so the two
    // columns never share an id.
    controls[at + 1] = {1100 + n, K::kEdit, "", 0, n, 1, kNoFlags};
    controls[at + 2] = {1106 + n, K::kEdit, "", 0, n, 2, kNoFlags};
  }
  return controls;
}

// Both handling-axis layouts use the same ids; only their header texts differ.
constexpr auto kNorms = HandlingAxisPairs<1500>("Normgeschwindigkeit", "Normbeschleunigung");
constexpr auto kHandlingWaits =
    HandlingAxisPairs<1500>("Wartezeit Pre-Operational [ms]", "Wartezeit Operational [ms]");

// Each checkbox sits beside its edit and an ms label on its own row, and the explanatory label
// fills row 2.
constexpr std::array<ControlEntry, 7> kTimerResolution = {{
    ControlEntry{1201, K::kCheckBox, "Timerauflösung CNC", 0, 0, 0, kNoFlags},
    ControlEntry{1101, K::kEdit, "", 0, 0, 1, kNoFlags},
    ControlEntry{1500, K::kLabel, "ms", 0, 0, 2, kNoFlags},
    ControlEntry{1202, K::kCheckBox, "Timerauflösung Bahn", 0, 1, 0, kNoFlags},
    ControlEntry{1102, K::kEdit, "", 0, 1, 1, kNoFlags},
    ControlEntry{1501, K::kLabel, "ms", 0, 1, 2, kNoFlags},
    ControlEntry{1502, K::kLabel, "Begrenzung der Rechenzeit durch die Timerauflösung", 0, 2, 0,
                 kNoFlags},
}};

}  // namespace

// Each template joins a page id from the shared parts, an object name, the German caption and one
// control table from above.
const ui::DialogTemplate kCircleInterpolationTemplate{
    kCircleInterpolationPage, "circle-interpolation", "Interpolation Kreis", kCircle};
const ui::DialogTemplate kPathInterpolationTemplate{kPathInterpolationPage, "path-interpolation",
                                                    "Interpolation Bahn", kPath};
const ui::DialogTemplate kVelocityTemplate{kVelocityPage, "velocity", "Geschwindigkeit", kVelocity};
const ui::DialogTemplate kLookAheadTemplate{kLookAheadPage, "look-ahead", "Look Ahead", kLookAhead};
const ui::DialogTemplate kFollowingTemplate{kFollowingPage, "following", "Nachlauf", kFollowing};
const ui::DialogTemplate kMiscellaneousTemplate{kMiscellaneousPage, "miscellaneous", "Sonstige",
                                                kMiscellaneous};
// The teach-in, fast and process templates share one layout and differ only in id, name and
// caption.
const ui::DialogTemplate kTeachInVelocitiesTemplate{kTeachInVelocitiesPage, "teach-in-velocities",
                                                    "Teach In Geschwindigkeiten", kTeachIn};
const ui::DialogTemplate kFastVelocitiesTemplate{kFastVelocitiesPage, "fast-velocities",
                                                 "Eil-Geschwindigkeiten", kFast};
const ui::DialogTemplate kProcessVelocitiesTemplate{kProcessVelocitiesPage, "process-velocities",
                                                    "Bearbeitungs-Geschwindigkeiten", kProcess};
const ui::DialogTemplate kHandlingAxesNormsTemplate{kHandlingAxesNormsPage, "handling-axes-norms",
                                                    "Handlingsachsen", kNorms};
const ui::DialogTemplate kWaitTimesTemplate{kWaitTimesPage, "wait-times", "Wartezeiten",
                                            kWaitTimes};
const ui::DialogTemplate kHardwareTemplate{kHardwarePage, "hardware", "Hardware", kHardware};
const ui::DialogTemplate kHandlingAxesWaitTimesTemplate{
    kHandlingAxesWaitTimesPage, "handling-axes-wait-times", "Wartezeiten Handlingsachsen",
    kHandlingWaits};
const ui::DialogTemplate kTimerResolutionTemplate{
    kTimerResolutionPage, "timer-resolution", "Begrenzung der CNC-Rechenzeit", kTimerResolution};

}  // namespace vantor::config
