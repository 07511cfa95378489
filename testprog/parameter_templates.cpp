/*
 * Builds the fixed layouts of the parameter dialogs as constexpr control tables and finds them by
 * template number. Each table is a list of ControlEntry values made by small builder functions and
 * placed on a grid by row and column. Labels, edits and radios sit inside group boxes through
 * their group value. A macro pairs each table with a number, a file name and a caption to make a
 * DialogTemplate, and kTemplates collects all of them. ParameterTemplate searches that list and
 * ParameterTemplates hands out the whole list; everything is built at compile time, so no setup
 * call comes first.
 */
#include "testprog/parameter_templates.h"

#include <array>

namespace vantor::testprog {
namespace {

using K = ui::ControlKind;
using namespace tpl;

// Makes a fixed text. group is the id of the box it sits in, with 0 meaning the dialog itself, and
// row and column then count inside that box, as the row-0 labels in each box of kSdoControls show.
// Every builder fills the fields in the order id, kind, text, group, row, column, flags.
constexpr ui::ControlEntry Label(int id, std::string_view text, int row, int column,
                                 int group = 0) {
  return {id, K::kLabel, text, group, row, column, ui::kNoFlags};
}
// Makes an editable field with no text of its own. Its id is the key under which a ParameterDialog
// map holds the value. The flags are passed through so that Shown can reuse this builder.
constexpr ui::ControlEntry Edit(int id, int row, int column, int group = 0,
                                std::uint32_t flags = ui::kNoFlags) {
  return {id, K::kEdit, "", group, row, column, flags};
}
// Makes a read-only edit. The answer and status tables use these for values the user cannot
// change, and those tables pair them with Ok but no Cancel.
constexpr ui::ControlEntry Shown(int id, int row, int column, int group = 0) {
  return Edit(id, row, column, group, ui::kReadOnly);
}
// group both names the box that holds the button and ties the buttons into one radio group. Radios
// that exclude each other must therefore share a group value, and ParameterDialog::radios and
// ChosenRadio key on that same value.
constexpr ui::ControlEntry Radio(int id, std::string_view text, int group, int row, int column,
                                 std::uint32_t flags = ui::kNoFlags) {
  return {id, K::kRadio, text, group, row, column, flags};
}
// group comes after the grid place here and defaults to 0, so top-level check boxes can leave it
// out, unlike Radio, where it is required.
constexpr ui::ControlEntry Check(int id, std::string_view text, int row, int column, int group = 0,
                                 std::uint32_t flags = ui::kNoFlags) {
  return {id, K::kCheckBox, text, group, row, column, flags};
}
// Places a group box at top level with group 0. Its id is the group value its children pass, such
// as kGroupFirst. Its row and column place it in the dialog's own grid, while the children count
// rows and columns from 0 inside it.
constexpr ui::ControlEntry Box(int id, std::string_view text, int row, int column) {
  return {id, K::kGroupBox, text, 0, row, column, ui::kNoFlags};
}
// Places a push button at top level. A click on any button whose id is not kIdOk or kIdCancel
// reaches ParameterDialog::onButton through OnNotify, as with the Lesen and Setzen buttons of
// kGearRatioControls.
constexpr ui::ControlEntry Button(int id, std::string_view text, int row, int column,
                                  std::uint32_t flags = ui::kNoFlags) {
  return {id, K::kButton, text, 0, row, column, flags};
}
// Always placed at column 0 and marked as the default button. kGearRatioControls and kRampControls
// need OK at column 2 with the caption Beenden, so they call Button with kIdOk instead.
constexpr ui::ControlEntry Ok(int row, std::string_view text = "OK") {
  return Button(ui::kIdOk, text, row, 0, ui::kDefaultButton);
}
// Sits at column 1 of the row it is given. Ok(3) and Cancel(3) therefore put the two buttons side
// by side on row 3.
constexpr ui::ControlEntry Cancel(int row) { return Button(ui::kIdCancel, "Abbrechen", row, 1); }

// ---- 139, 140: SDO --------------------------------------------------------------------
constexpr auto kSdoControls = std::to_array<ui::ControlEntry>({
    Box(kGroupFirst, "TransmitMessage", 0, 0),
    Label(1700, "MsgId (Hex.)", 0, 0, kGroupFirst),
    Edit(1020, 0, 1, kGroupFirst),
    Label(1701, "Wartezeit (µs)", 1, 0, kGroupFirst),
    Edit(1021, 1, 1, kGroupFirst),
    Label(1702, "Daten (Hex.) [Wertigkeit: LSB ... MSB]", 2, 0, kGroupFirst),
    Edit(1023, 2, 1, kGroupFirst),
    Box(kGroupSecond, "ReceiveMessage", 1, 0),
    Label(1703, "MsgId (Hex.)", 0, 0, kGroupSecond),
    Edit(1024, 0, 1, kGroupSecond),
    Box(kGroupThird, "RTR", 2, 0),
    Radio(1142, "Ja", kGroupThird, 0, 0),
    Radio(1143, "Nein", kGroupThird, 0, 1),
    Ok(3),
    Cancel(3),
});
// Answer view after a send, with only read-only fields and OK, so closing it cannot change any
// value. Label ids start again at 1700 here, as in most tables, so an id means something only
// inside its own template.
constexpr auto kSdoAnswerControls = std::to_array<ui::ControlEntry>({
    Label(1700, "MsgId (Hex.)", 0, 0),
    Shown(1025, 0, 1),
    Label(1701, "Daten (Hex.)", 1, 0),
    Shown(1002, 1, 1),
    Label(1702, "Anzahl der Bytes", 2, 0),
    Shown(1042, 2, 1),
    Label(1703, "Gewartete Zeit (µs)", 3, 0),
    Shown(1003, 3, 1),
    Ok(4),
});

// ---- 143, 144: axes ---------------------------------------------------------------------
constexpr auto kAxisSelectionControls = std::to_array<ui::ControlEntry>({
    Check(1052, "Achse 1", 0, 0),
    Check(1053, "Achse 2", 1, 0),
    Check(1054, "Achse 3", 2, 0),
    Check(1055, "Achse 4", 3, 0),
    Check(1056, "Achse 5", 0, 1),
    Check(1057, "Achse 6", 1, 1),
    Check(1058, "Achse 7", 2, 1),
    Check(1059, "Achse 8", 3, 1),
    Ok(4),
    Cancel(4),
});
// Eight rows, one per axis, each with a label in column 0 and a read-only field in column 1. The
// axes fill rows 0 to 7, so Ok(8) puts the button on the row after the last axis.
constexpr auto kAxisErrorControls = std::to_array<ui::ControlEntry>({
    Label(1700, "Achse 1 -> ", 0, 0),
    Shown(1053, 0, 1),
    Label(1701, "Achse 2 -> ", 1, 0),
    Shown(1054, 1, 1),
    Label(1702, "Achse 3 -> ", 2, 0),
    Shown(1055, 2, 1),
    Label(1703, "Achse 4 -> ", 3, 0),
    Shown(1056, 3, 1),
    Label(1704, "Achse 5 -> ", 4, 0),
    Shown(1057, 4, 1),
    Label(1705, "Achse 6 -> ", 5, 0),
    Shown(1058, 5, 1),
    Label(1706, "Achse 7 -> ", 6, 0),
    Shown(1059, 6, 1),
    Label(1707, "Achse 8 -> ", 7, 0),
    Shown(1060, 7, 1),
    Ok(8),
});

// ---- 150 .. 154, 159 .. 161: motion -----------------------------------------------------------
constexpr auto kVelocityControls = std::to_array<ui::ControlEntry>({
    Box(kGroupFirst, "Bearbeitungsgeschwindigkeit", 0, 0),
    Label(1700, "Linear:", 0, 0, kGroupFirst),
    Edit(1112, 0, 1, kGroupFirst),
    Label(1701, "Rotation:", 1, 0, kGroupFirst),
    Edit(1116, 1, 1, kGroupFirst),
    Box(kGroupSecond, "TeachIn_Geschwindigkeit", 1, 0),
    Label(1702, "Linear:", 0, 0, kGroupSecond),
    Edit(1113, 0, 1, kGroupSecond),
    Label(1703, "Rotation:", 1, 0, kGroupSecond),
    Edit(1117, 1, 1, kGroupSecond),
    Box(kGroupThird, "Eilgeschwindigkeit", 2, 0),
    Label(1704, "Linear:", 0, 0, kGroupThird),
    Edit(1114, 0, 1, kGroupThird),
    Label(1705, "Rotation:", 1, 0, kGroupThird),
    Edit(1118, 1, 1, kGroupThird),
    Ok(3),
    Cancel(3),
});
// Four radios share kGroupFirst and are stacked in rows 0 to 3 with no group box declared around
// them. Ok and Cancel take row 4, just below.
constexpr auto kMotionStateControls = std::to_array<ui::ControlEntry>({
    Radio(1113, "Start", kGroupFirst, 0, 0),
    Radio(1114, "Stop", kGroupFirst, 1, 0),
    Radio(1115, "Break", kGroupFirst, 2, 0),
    Radio(1116, "Abort", kGroupFirst, 3, 0),
    Ok(4),
    Cancel(4),
});
// Two boxes sit side by side on row 0, in columns 0 and 1, and each is its own radio group, so
// mode and state are chosen separately. The buttons go on row 1, under both boxes.
constexpr auto kOperatingModeControls = std::to_array<ui::ControlEntry>({
    Box(kGroupFirst, "Gewünschter Modus", 0, 0),
    Radio(1115, "Hand_Modus", kGroupFirst, 0, 0),
    Radio(1116, "EndSwitchBridge_Modus", kGroupFirst, 1, 0),
    Radio(1119, "TeachIn_Modus", kGroupFirst, 2, 0),
    Radio(1120, "Test_Modus", kGroupFirst, 3, 0),
    Box(kGroupSecond, "Gewünschter Zustand", 0, 1),
    Radio(1117, "Aktive", kGroupSecond, 0, 0),
    Radio(1118, "Inaktive", kGroupSecond, 1, 0),
    Ok(1),
    Cancel(1),
});
// Three boxes are stacked in rows 0 to 2. In the coordinate box the eight axes fill two pairs of
// label and edit columns: axes 1 to 4 use columns 0 and 1 and axes 5 to 8 use columns 2 and 3, on
// rows 0 to 3 each.
constexpr auto kSetZeroPointControls = std::to_array<ui::ControlEntry>({
    Box(kGroupFirst, "Aktueller Punkt als Nullpunkt", 0, 0),
    Radio(1117, "Ja", kGroupFirst, 0, 0),
    Radio(1118, "Nein", kGroupFirst, 0, 1),
    Box(kGroupSecond, "Koordinatentype", 1, 0),
    Radio(1127, "Absolut", kGroupSecond, 0, 0),
    Radio(1128, "Relativ", kGroupSecond, 0, 1),
    Box(kGroupThird, "Nullpunktskoordinaten", 2, 0),
    Label(1700, "Axis1", 0, 0, kGroupThird),
    Edit(1119, 0, 1, kGroupThird),
    Label(1701, "Axis2", 1, 0, kGroupThird),
    Edit(1120, 1, 1, kGroupThird),
    Label(1702, "Axis3", 2, 0, kGroupThird),
    Edit(1121, 2, 1, kGroupThird),
    Label(1703, "Axis4", 3, 0, kGroupThird),
    Edit(1122, 3, 1, kGroupThird),
    Label(1704, "Axis5", 0, 2, kGroupThird),
    Edit(1123, 0, 3, kGroupThird),
    Label(1705, "Axis6", 1, 2, kGroupThird),
    Edit(1124, 1, 3, kGroupThird),
    Label(1706, "Axis7", 2, 2, kGroupThird),
    Edit(1125, 2, 3, kGroupThird),
    Label(1707, "Axis8", 3, 2, kGroupThird),
    Edit(1126, 3, 3, kGroupThird),
    Ok(3),
    Cancel(3),
});
// Read-only version of the coordinate box of kSetZeroPointControls, with the same layout of two
// column pairs by four rows. kSetZeroPoint and kZeroPoint share one caption but have separate
// template numbers and file names.
constexpr auto kZeroPointControls = std::to_array<ui::ControlEntry>({
    Box(kGroupFirst, "Koordinaten", 0, 0),
    Label(1700, "Axis1", 0, 0, kGroupFirst),
    Shown(1200, 0, 1, kGroupFirst),
    Label(1701, "Axis2", 1, 0, kGroupFirst),
    Shown(1201, 1, 1, kGroupFirst),
    Label(1702, "Axis3", 2, 0, kGroupFirst),
    Shown(1202, 2, 1, kGroupFirst),
    Label(1703, "Axis4", 3, 0, kGroupFirst),
    Shown(1203, 3, 1, kGroupFirst),
    Label(1704, "Axis5", 0, 2, kGroupFirst),
    Shown(1204, 0, 3, kGroupFirst),
    Label(1705, "Axis6", 1, 2, kGroupFirst),
    Shown(1205, 1, 3, kGroupFirst),
    Label(1706, "Axis7", 2, 2, kGroupFirst),
    Shown(1206, 2, 3, kGroupFirst),
    Label(1707, "Axis8", 3, 2, kGroupFirst),
    Shown(1207, 3, 3, kGroupFirst),
    Ok(1),
});
// Uses the same grid of eight check boxes as kAxisSelectionControls, with axes 1 to 4 in column 0
// and axes 5 to 8 in column 1, but with other ids. A command filling the checks map must use 1120
// to 1127 here.
constexpr auto kPathCoordinateControls = std::to_array<ui::ControlEntry>({
    Check(1120, "Achse 1", 0, 0),
    Check(1121, "Achse 2", 1, 0),
    Check(1122, "Achse 3", 2, 0),
    Check(1123, "Achse 4", 3, 0),
    Check(1124, "Achse 5", 0, 1),
    Check(1125, "Achse 6", 1, 1),
    Check(1126, "Achse 7", 2, 1),
    Check(1127, "Achse 8", 3, 1),
    Ok(4),
    Cancel(4),
});
// The table fixes only the layout. How the text of 1211 is read and checked depends on which
// ParameterDialog map the command puts that id in.
constexpr auto kPathBufferSizeControls = std::to_array<ui::ControlEntry>({
    Label(1700, "Maximale Anzahl der Bahnsegmente", 0, 0),
    Edit(1211, 0, 1),
    Ok(1),
    Cancel(1),
});
// Status view. The buffer figures are read-only fields in one box, and the three path flags are
// disabled check boxes in a box beside it at column 1, so only the program can set their state.
constexpr auto kPathStatusControls = std::to_array<ui::ControlEntry>({
    Box(kGroupFirst, "Bufferparameter", 0, 0),
    Label(1700, "Maximalbuffer:", 0, 0, kGroupFirst),
    Shown(1212, 0, 1, kGroupFirst),
    Label(1701, "Bahnsegment_Anzahl:", 1, 0, kGroupFirst),
    Shown(1213, 1, 1, kGroupFirst),
    Label(1702, "Freie Buffer:", 2, 0, kGroupFirst),
    Shown(1214, 2, 1, kGroupFirst),
    Label(1703, "Aktivbahnsegment_Nummer:", 3, 0, kGroupFirst),
    Shown(1215, 3, 1, kGroupFirst),
    Box(kGroupSecond, "Bahnstatus", 0, 1),
    Check(1216, "Bahn_Enable", 0, 0, kGroupSecond, ui::kDisabled),
    Check(1217, "Bahn_Start", 1, 0, kGroupSecond, ui::kDisabled),
    Check(1218, "Bahn_Busy", 2, 0, kGroupSecond, ui::kDisabled),
    Ok(1),
});

// ---- 164 .. 167, 174, 175: axis parameters ------------------------------------------------------
constexpr auto kGearRatioControls = std::to_array<ui::ControlEntry>({
    Label(1700, "Achse:", 0, 0),
    Edit(1233, 0, 1),
    Check(1316, "Syn_Achse:", 0, 2),
    Label(1701, "Zähler:", 1, 0),
    Edit(1234, 1, 1),
    Label(1702, "Nenner:", 2, 0),
    Edit(1235, 2, 1),
    Label(1703, "Slave_Zähler:", 1, 2),
    Edit(1238, 1, 3),
    Label(1704, "SLave_Nenner:", 2, 2),
    Edit(1239, 2, 3),
    Button(1236, "Lesen", 3, 0),
    Button(1237, "Setzen", 3, 1),
    Button(ui::kIdOk, "Beenden", 3, 2, ui::kDefaultButton),
});
// Like kGearRatioControls, this puts read and set buttons beside an OK captioned Beenden at column
// 2 of the last row. Clicks on Lesen and Setzen reach onButton, where Save and Load move the
// fields on demand.
constexpr auto kRampControls = std::to_array<ui::ControlEntry>({
    Box(kGroupFirst, "Beschleunigung", 0, 0),
    Label(1700, "linear µm/s²", 0, 0, kGroupFirst),
    Edit(1240, 0, 1, kGroupFirst),
    Label(1701, "rotation ''/s²", 1, 0, kGroupFirst),
    Edit(1241, 1, 1, kGroupFirst),
    Box(kGroupSecond, "Ruck", 1, 0),
    Label(1702, "linear µm/s³", 0, 0, kGroupSecond),
    Edit(1242, 0, 1, kGroupSecond),
    Label(1703, "rotation ''/s³", 1, 0, kGroupSecond),
    Edit(1243, 1, 1, kGroupSecond),
    Button(1238, "Lesen", 2, 0),
    Button(1239, "Setzen", 2, 1),
    Button(ui::kIdOk, "Beenden", 2, 2, ui::kDefaultButton),
});
// Two rows of a label and a plain edit, with OK and Cancel on row 2.
constexpr auto kCylinderControls = std::to_array<ui::ControlEntry>({
    Label(1700, "Koordinate:", 0, 0),
    Edit(1242, 0, 1),
    Label(1701, "Radius (µm):", 1, 0),
    Edit(1243, 1, 1),
    Ok(2),
    Cancel(2),
});
// Two axis numbers, one per row. The table sets no range on them, so any range check belongs to
// the map the command binds 1313 and 1314 to.
constexpr auto kExchangeAxesControls = std::to_array<ui::ControlEntry>({
    Label(1700, "Achse 1 (1, 2, ...) :", 0, 0),
    Edit(1313, 0, 1),
    Label(1701, "Achse 2 (1,2, ...) :", 1, 0),
    Edit(1314, 1, 1),
    Ok(2),
    Cancel(2),
});
// Four radios run across row 0 of the box in columns 0 to 3. The angle label and edit carry no
// group, so they lie outside the box on row 1 of the dialog grid.
constexpr auto kPlaneRotationControls = std::to_array<ui::ControlEntry>({
    Box(kGroupFirst, "Drehebene ", 0, 0),
    Radio(1321, "Kein", kGroupFirst, 0, 0),
    Radio(1317, "XY", kGroupFirst, 0, 1),
    Radio(1318, "ZX", kGroupFirst, 0, 2),
    Radio(1319, "YZ", kGroupFirst, 0, 3),
    Label(1700, "Drehwinkel [ '' ] ", 1, 0),
    Edit(1320, 1, 1),
    Ok(2),
    Cancel(2),
});
// One row per axis inside the first box: a label in column 0, edits in columns 1 and 2, and an
// untitled check box in column 3. In each column the ids rise by one per axis, for example 1244 to
// 1251 in column 1 and 1261 to 1268 in column 3. The on/off radio box follows on row 1 and the
// buttons on row 2.
constexpr auto kSoftwareLimitControls = std::to_array<ui::ControlEntry>({
    Box(kGroupFirst, "Softwareendschalter", 0, 0),
    Label(1700, "Achse 1", 0, 0, kGroupFirst),
    Edit(1244, 0, 1, kGroupFirst),
    Edit(1252, 0, 2, kGroupFirst),
    Check(1261, "", 0, 3, kGroupFirst),
    Label(1701, "Achse 2", 1, 0, kGroupFirst),
    Edit(1245, 1, 1, kGroupFirst),
    Edit(1253, 1, 2, kGroupFirst),
    Check(1262, "", 1, 3, kGroupFirst),
    Label(1702, "Achse 3", 2, 0, kGroupFirst),
    Edit(1246, 2, 1, kGroupFirst),
    Edit(1254, 2, 2, kGroupFirst),
    Check(1263, "", 2, 3, kGroupFirst),
    Label(1703, "Achse 4", 3, 0, kGroupFirst),
    Edit(1247, 3, 1, kGroupFirst),
    Edit(1255, 3, 2, kGroupFirst),
    Check(1264, "", 3, 3, kGroupFirst),
    Label(1704, "Achse 5", 4, 0, kGroupFirst),
    Edit(1248, 4, 1, kGroupFirst),
    Edit(1256, 4, 2, kGroupFirst),
    Check(1265, "", 4, 3, kGroupFirst),
    Label(1705, "Achse 6", 5, 0, kGroupFirst),
    Edit(1249, 5, 1, kGroupFirst),
    Edit(1257, 5, 2, kGroupFirst),
    Check(1266, "", 5, 3, kGroupFirst),
    Label(1706, "Achse 7", 6, 0, kGroupFirst),
    Edit(1250, 6, 1, kGroupFirst),
    Edit(1258, 6, 2, kGroupFirst),
    Check(1267, "", 6, 3, kGroupFirst),
    Label(1707, "Achse 8", 7, 0, kGroupFirst),
    Edit(1251, 7, 1, kGroupFirst),
    Edit(1259, 7, 2, kGroupFirst),
    Check(1268, "", 7, 3, kGroupFirst),
    Box(kGroupSecond, "Softwareendschalter-Koordinaten", 1, 0),
    Radio(1269, "Ein", kGroupSecond, 0, 0),
    Radio(1270, "Aus", kGroupSecond, 0, 1),
    Ok(2),
    Cancel(2),
});

// ---- 155, 156, 162: PDOs
// ----------------------------------------------------------------------------
constexpr auto kPdoAssignControls = std::to_array<ui::ControlEntry>({
    Radio(1134, "Anmelden", kGroupFifth, 0, 0),
    Radio(1135, "Abmelden", kGroupFifth, 0, 1),
    Box(kGroupFirst, "PDO-Type", 1, 0),
    Radio(1132, "Transmit", kGroupFirst, 0, 0),
    Radio(1133, "Receive", kGroupFirst, 0, 1),
    Box(kGroupSecond, "NodeGuarding", 2, 0),
    Radio(1136, "Ja", kGroupSecond, 0, 0),
    Radio(1137, "Nein", kGroupSecond, 0, 1),
    Box(kGroupThird, "PdoErrorStopCnc", 3, 0),
    Radio(1138, "Ja", kGroupThird, 0, 0),
    Radio(1139, "Nein", kGroupThird, 0, 1),
    Box(kGroupFourth, "PDO-Eigenschaften", 4, 0),
    Label(1700, "Can-Knotennummer:", 0, 0, kGroupFourth),
    Edit(1128, 0, 1, kGroupFourth),
    Label(1701, "PDO_ObjectID (Hex):", 1, 0, kGroupFourth),
    Edit(1129, 1, 1, kGroupFourth),
    Label(1702, "PDO_Länge:", 2, 0, kGroupFourth),
    Edit(1140, 2, 1, kGroupFourth),
    Label(1703, "PDO_Maske:", 3, 0, kGroupFourth),
    Edit(1141, 3, 1, kGroupFourth),
    Label(1704, "PDO_Wert_OK:", 4, 0, kGroupFourth),
    Edit(1142, 4, 1, kGroupFourth),
    Label(1705, "TimeOut (µs):", 5, 0, kGroupFourth),
    Edit(1130, 5, 1, kGroupFourth),
    Label(1706, "InhibitTime (µs):", 6, 0, kGroupFourth),
    Edit(1131, 6, 1, kGroupFourth),
    Ok(5),
    Cancel(5),
});
// Two radios share kGroupFirst with no box declared for them. They are followed by two rows of a
// label and an edit that carry no group, so those lay out in the dialog's own grid.
constexpr auto kPdoReadWriteControls = std::to_array<ui::ControlEntry>({
    Radio(1138, "PDO-Lesen", kGroupFirst, 0, 0),
    Radio(1139, "PDO-Schreiben", kGroupFirst, 0, 1),
    Label(1700, "ObjectID (Hex):", 1, 0),
    Edit(1136, 1, 1),
    Label(1701, "Daten (Hex):", 2, 0),
    Edit(1137, 2, 1),
    Ok(3),
    Cancel(3),
});
// Result view with read-only fields and a disabled yes/no radio pair in a box. It also has one
// more read-only field without a label at row 4, column 0, and OK on row 5.
constexpr auto kPdoResultControls = std::to_array<ui::ControlEntry>({
    Label(1700, "ObjectID (Hex):", 0, 0),
    Shown(1224, 0, 1),
    Label(1701, "Anzahl der Bytes:", 1, 0),
    Shown(1225, 1, 1),
    Label(1702, "Pdo-Daten:", 2, 0),
    Shown(1228, 2, 1),
    Box(kGroupFirst, "PdoStopCnc", 3, 0),
    Radio(1226, "Ja", kGroupFirst, 0, 0, ui::kDisabled),
    Radio(1227, "Nein", kGroupFirst, 0, 1, ui::kDisabled),
    Shown(1229, 4, 0),
    Ok(5),
});

// ---- 168, 169, 171 .. 173: handling axes
// ------------------------------------------------------------
constexpr auto kHandlingModeControls = std::to_array<ui::ControlEntry>({
    Box(kGroupFirst, "Handling_Mode", 0, 0),
    Radio(1310, "&Setzen", kGroupFirst, 0, 0),
    Radio(1311, "&Zurücksetzen", kGroupFirst, 1, 0),
    Radio(1312, "&Submode", kGroupFirst, 2, 0),
    Label(1700, "Achse (1,2, ...)", 1, 0),
    Edit(1275, 1, 1),
    Box(kGroupSecond, "Handling_SubMode", 2, 0),
    Radio(1273, "&Position", kGroupSecond, 0, 0),
    Radio(1274, "&Geschwindigkeit", kGroupSecond, 0, 1),
    Ok(3),
    Cancel(3),
});
// Three boxes with the axis edit between the first and the second: submode radios on row 0, axis
// on row 1, ramp values on row 2, move type on row 3 and the buttons on row 4.
constexpr auto kHandlingMoveControls = std::to_array<ui::ControlEntry>({
    Box(kGroupFirst, "Submode", 0, 0),
    Radio(1276, "Position", kGroupFirst, 0, 0),
    Radio(1277, "Geschwindigkeit", kGroupFirst, 0, 1),
    Label(1700, "Achse (1, 2, ...)", 1, 0),
    Edit(1278, 1, 1),
    Box(kGroupSecond, "Rampen", 2, 0),
    Label(1701, "Beschleunigung:", 0, 0, kGroupSecond),
    Edit(1279, 0, 1, kGroupSecond),
    Label(1702, "Geschwindigkeit:", 1, 0, kGroupSecond),
    Edit(1280, 1, 1, kGroupSecond),
    Label(1703, "Position:", 2, 0, kGroupSecond),
    Edit(1281, 2, 1, kGroupSecond),
    Box(kGroupThird, "Bewegungstyp", 3, 0),
    Radio(1282, "Absolut", kGroupThird, 0, 0),
    Radio(1283, "Relativ", kGroupThird, 0, 1),
    Ok(4),
    Cancel(4),
});
// The axis check boxes fill columns 0 and 1 in the same grid as kAxisSelectionControls. The Start,
// Stop and Abort radios take column 2 of rows 0 to 2, so the axis choice and the command sit side
// by side.
constexpr auto kHandlingMotionStateControls = std::to_array<ui::ControlEntry>({
    Check(1302, "Achse 1", 0, 0),
    Check(1303, "Achse 2", 1, 0),
    Check(1304, "Achse 3", 2, 0),
    Check(1305, "Achse 4", 3, 0),
    Check(1306, "Achse 5", 0, 1),
    Check(1307, "Achse 6", 1, 1),
    Check(1308, "Achse 7", 2, 1),
    Check(1309, "Achse 8", 3, 1),
    Radio(1299, "Start", kGroupFirst, 0, 2),
    Radio(1300, "Stop", kGroupFirst, 1, 2),
    Radio(1301, "Abort", kGroupFirst, 2, 2),
    Ok(4),
    Cancel(4),
});
// One axis edit on row 0 and the buttons on row 1. Its edit id 1275 is the same as the axis edit
// of kHandlingModeControls.
constexpr auto kHandlingAxisControls = std::to_array<ui::ControlEntry>({
    Label(1700, "Achse (1, 2, ...):", 0, 0),
    Edit(1275, 0, 1),
    Ok(1),
    Cancel(1),
});
// Status view. The axis is shown at the top and the mode as a disabled radio pair in kGroupFifth
// on row 1. Boxes for acceleration, velocity and position follow in rows 2 to 4, holding read-only
// Soll fields and, for velocity and position, Ist fields.
constexpr auto kHandlingStatusControls = std::to_array<ui::ControlEntry>({
    Label(1700, "Achse:", 0, 0),
    Shown(1300, 0, 1),
    Radio(1276, "Positionsmode", kGroupFifth, 1, 0, ui::kDisabled),
    Radio(1277, "Geschwindigkeitsmode", kGroupFifth, 1, 1, ui::kDisabled),
    Box(kGroupFirst, "Beschleunigung", 2, 0),
    Label(1701, "Soll:", 0, 0, kGroupFirst),
    Shown(1293, 0, 1, kGroupFirst),
    Box(kGroupSecond, "Geschwindigkeit", 3, 0),
    Label(1702, "Soll:", 0, 0, kGroupSecond),
    Shown(1296, 0, 1, kGroupSecond),
    Label(1703, "Ist:", 1, 0, kGroupSecond),
    Shown(1297, 1, 1, kGroupSecond),
    Box(kGroupThird, "Position", 4, 0),
    Label(1704, "Soll:", 0, 0, kGroupThird),
    Shown(1298, 0, 1, kGroupThird),
    Label(1705, "Ist:", 1, 0, kGroupThird),
    Shown(1299, 1, 1, kGroupThird),
    Ok(5),
});

// Pastes Controls onto the name, so kSdo takes kSdoControls as its control list. A new template
// therefore needs its table named with that suffix and defined above this line. It also needs an
// entry in kTemplates before ParameterTemplate can find it.
#define VANTOR_TEMPLATE(name, number, file, caption) \
  constexpr ui::DialogTemplate name{number, file, caption, name##Controls};
// Each line defines one constexpr DialogTemplate from a tpl number, a file name and a caption. All
// 26 are gathered in kTemplates below, and a template left out of that list cannot be found by
// number.
VANTOR_TEMPLATE(kSdo, tpl::kSdo, "sdo", "Senden von CAN_Message")
VANTOR_TEMPLATE(kSdoAnswer, tpl::kSdoAnswer, "sdo-answer", "Empfangenes CAN_Message")
// Homing shows the axis choice with its own caption; leaving the limit
// switches gives it another one.
VANTOR_TEMPLATE(kAxisSelection, tpl::kAxisSelection, "axis-selection", "Referenzfahrt")
VANTOR_TEMPLATE(kAxisError, tpl::kAxisErrors, "axis-errors", "Achsfehler")
VANTOR_TEMPLATE(kVelocity, tpl::kVelocity, "velocity", "Setzen der Geschwindigkeiten")
VANTOR_TEMPLATE(kMotionState, tpl::kMotionState, "motion-state", "Bewegungsanhalten")
VANTOR_TEMPLATE(kOperatingMode, tpl::kOperatingModes, "operating-modes", "Setzen von Betriebmodi")
VANTOR_TEMPLATE(kSetZeroPoint, tpl::kSetZeroPoint, "set-zero-point", "Werkstücknullpunkt")
VANTOR_TEMPLATE(kZeroPoint, tpl::kZeroPoint, "zero-point", "Werkstücknullpunkt")
VANTOR_TEMPLATE(kPathCoordinate, tpl::kPathCoordinates, "path-coordinates", "Bahnkoordinaten")
VANTOR_TEMPLATE(kPathBufferSize, tpl::kPathBufferSize, "path-buffer-size", "Setzen des Bahnbuffers")
VANTOR_TEMPLATE(kPathStatus, tpl::kPathStatus, "path-status", "Bahnstatus")
VANTOR_TEMPLATE(kGearRatio, tpl::kGearRatio, "gear-ratio", "Achsübersetzung")
VANTOR_TEMPLATE(kRamp, tpl::kRamps, "ramps", "Rampenparameter")
VANTOR_TEMPLATE(kCylinder, tpl::kCylinder, "cylinder", "Zylinderparameter")
VANTOR_TEMPLATE(kExchangeAxes, tpl::kExchangeAxes, "exchange-axes", "Umtausch der Achsen")
VANTOR_TEMPLATE(kPlaneRotation, tpl::kPlaneRotation, "plane-rotation",
                "Drehen einer Kordinatenebene")
VANTOR_TEMPLATE(kSoftwareLimit, tpl::kSoftwareLimits, "software-limits",
                "Holen/Setzen von SWE-Parametern")
VANTOR_TEMPLATE(kPdoAssign, tpl::kPdoAssign, "pdo-assign", "An- und Abmelden von PDOs")
VANTOR_TEMPLATE(kPdoReadWrite, tpl::kPdoReadWrite, "pdo-read-write", "Lesen und Schreiben von PDOs")
VANTOR_TEMPLATE(kPdoResult, tpl::kPdoResult, "pdo-result", "Ergebnis der Operation mit PDO")
VANTOR_TEMPLATE(kHandlingMode, tpl::kHandlingMode, "handling-mode",
                "Definieren einer Handlingachse")
VANTOR_TEMPLATE(kHandlingMove, tpl::kHandlingMove, "handling-move", "Handling-Bewegung")
VANTOR_TEMPLATE(kHandlingMotionState, tpl::kHandlingMotionState, "handling-motion-state",
                "Anhalten der Handlingachse")
VANTOR_TEMPLATE(kHandlingAxis, tpl::kHandlingAxis, "handling-axis", "Handlingachse")
VANTOR_TEMPLATE(kHandlingStatus, tpl::kHandlingStatus, "handling-status", "Handlingachse-Status")
#undef VANTOR_TEMPLATE

constexpr auto kTemplates = std::to_array<const ui::DialogTemplate*>({
    &kSdo,           &kSdoAnswer,      &kAxisSelection,  &kAxisError,
    &kVelocity,      &kMotionState,    &kOperatingMode,  &kSetZeroPoint,
    &kZeroPoint,     &kPathCoordinate, &kPathBufferSize, &kPathStatus,
    &kGearRatio,     &kRamp,           &kCylinder,       &kExchangeAxes,
    &kPlaneRotation, &kSoftwareLimit,  &kPdoAssign,      &kPdoReadWrite,
    &kPdoResult,     &kHandlingMode,   &kHandlingMove,   &kHandlingMotionState,
    &kHandlingAxis,  &kHandlingStatus,
});

}  // namespace

// Scans the 26 entries of kTemplates in their listed order and returns the first whose id matches.
// For example, asking for tpl::kRamps returns &kRamp. An unknown number gives nullptr, which
// callers must check before building a dialog.
const ui::DialogTemplate* ParameterTemplate(int templateId) {
  for (const auto* entry : kTemplates) {
    if (entry->id == templateId) return entry;
  }
  return nullptr;
}

// Returns a view of kTemplates, a namespace-scope constexpr array. The span therefore stays valid
// for the whole run and lists the templates in the same order ParameterTemplate searches them.
std::span<const ui::DialogTemplate* const> ParameterTemplates() { return kTemplates; }

}  // namespace vantor::testprog
