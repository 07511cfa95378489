// The controls of the diagnosis snapshot's displays, shared by the
// library's CNC_Status dialog and the configuration program's log viewer:
// their ids and the template rows both dialogs are built from.
#pragma once

#include <array>
#include <cstddef>

#include "interface/ui/status_snapshot.h"
#include "platform/ui/dialog_template.h"

namespace vantor::interface::ui::display {

using vantor::ui::ControlEntry;
using vantor::ui::ControlKind;

// Group boxes.
inline constexpr int kControlStatusGroup = 1180;
inline constexpr int kMasterGroup = 1181;
inline constexpr int kCurrentAxisGroup = 1182;
inline constexpr int kPastAxisGroup = 1183;
inline constexpr int kCurrentSoGroup = 1184;
inline constexpr int kPastSoGroup = 1185;
inline constexpr int kSlaveGroup = 1186;
inline constexpr int kPdoGroup = 1187;
inline constexpr int kHandwheelGroup = 1188;
inline constexpr int kVersionGroup = 1189;
inline constexpr int kExplanationGroup = 1043;

// Master axis.
inline constexpr int kAxisList = 1071;
inline constexpr int kAxisListLabel = 1037;
inline constexpr int kMasterNodeLabel = 1038;
inline constexpr int kMasterNode = 1006;
inline constexpr int kMasterAmplifierBox = 1021;
inline constexpr int kMasterAmplifier = 1005;
inline constexpr int kMasterOperationBox = 1023;
inline constexpr int kMasterOperation = 1015;
inline constexpr int kMoveActive = 1151;
inline constexpr int kTargetReached = 1007;
inline constexpr int kModeBox = 1008;  // beside label kModeLabel
inline constexpr int kModeLabel = 1224;
inline constexpr int kPosition = 1009;
inline constexpr int kVelocity = 1010;
inline constexpr int kHwConnect = 1022;
inline constexpr int kMasterVersion = 1032;

// Axis status groups, in box order (see kAxisBoxCount), and the
// synchronisation-object boxes (SynObjError, TimeStampObjError).
inline constexpr std::array<int, kAxisBoxCount> kCurrentAxisBoxes = {
    1085, 1086, 1087, 1088, 1089, 1090, 1091, 1092, 1093,
    1094, 1095, 1096, 1097, 1105, 1118, 1119, 1013};
inline constexpr std::array<int, kAxisBoxCount> kPastAxisBoxes = {
    1072, 1073, 1074, 1075, 1076, 1077, 1078, 1079, 1080,
    1081, 1082, 1083, 1084, 1106, 1114, 1116, 1014};
inline constexpr std::array<int, 2> kCurrentSoBoxes = {1108, 1109};
inline constexpr std::array<int, 2> kPastSoBoxes = {1110, 1111};

// Slave axis (the viewer lists its slaves in kSlaveList).
inline constexpr int kSlaveNodeLabel = 1036;
inline constexpr int kSlaveNode = 1012;
inline constexpr int kSlaveAmplifierBox = 1024;
inline constexpr int kSlaveAmplifier = 1011;
inline constexpr int kSlaveOperationBox = 1025;
inline constexpr int kSlaveOperation = 1016;
inline constexpr int kSlaveVersion = 1033;

// PDO errors.
inline constexpr int kPdoList = 1121;
inline constexpr int kPdoListLabel = 1039;
inline constexpr int kPdoCurrentError = 1113;
inline constexpr int kPdoPastError = 1117;
inline constexpr int kPdoNodeLabel = 1040;
inline constexpr int kPdoNode = 1018;
inline constexpr int kPdoObjectLabel = 1041;
inline constexpr int kPdoObject = 1017;
inline constexpr int kPdoTypeLabel = 1042;
inline constexpr int kPdoType = 1020;
inline constexpr int kPdoOperationBox = 1026;
inline constexpr int kPdoOperation = 1019;

// Handwheel.
inline constexpr int kHandwheelNodeLabel = 1044;
inline constexpr int kHandwheelNode = 1045;
inline constexpr std::array<int, kHandwheelFlagCount> kHandwheelBoxes = {1125, 1126, 1127,
                                                                         1128, 1129, 1130};
inline constexpr int kHandwheelModel = 1046;

// Versions.
inline constexpr int kLibraryVersionLabel = 1190;
inline constexpr int kLibraryVersion = 1028;
inline constexpr int kKernelVersionLabel = 1191;
inline constexpr int kKernelVersion = 1029;
inline constexpr int kDriverLabel = 1031;
inline constexpr int kDriverVersion = 1030;

// Explanation.
inline constexpr int kExplanation = 1034;
// The explanation boxes in the order in which the first ticked one decides.
inline constexpr std::array<int, 5> kExplanationBoxes = {kMasterAmplifierBox, kMasterOperationBox,
                                                         kSlaveAmplifierBox, kSlaveOperationBox,
                                                         kPdoOperationBox};

// Controller status boxes, in box order (see kControllerBoxCount).
inline constexpr std::array<int, kControllerBoxCount> kControllerBoxes = {
    1057, 1058, 1059, 1060, 1061, 1062, 1063, 1064, 1065, 1066, 1067, 1068, 1069, 1070,
    1098, 1099, 1100, 1101, 1102, 1103, 1104, 1107, 1112, 1115, 1123, 1124, 1131, 1132};

// The initial texts of the number and code controls.
inline constexpr std::string_view kNoNumber = "00";
inline constexpr std::string_view kNoCode = "0000-00";
inline constexpr std::string_view kNoObject = "0x000";
inline constexpr std::string_view kNoType = "Undefined";
inline constexpr std::string_view kInterpolation = "Interpolation";
inline constexpr std::string_view kOtherOperationMode = "OtherOperationMode";

// Every display control (status_display_rows.h holds their rows).
inline constexpr std::size_t kDisplayControlCount = 128;

// A template's rows: the display's and the dialog's own.
template <std::size_t Own>
constexpr std::array<ControlEntry, kDisplayControlCount + Own> WithDisplay(
    const std::array<ControlEntry, kDisplayControlCount>& shared,
    const std::array<ControlEntry, Own>& own) {
  std::array<ControlEntry, kDisplayControlCount + Own> rows{};
  std::size_t at = 0;
  for (const ControlEntry& entry : shared) rows[at++] = entry;
  for (const ControlEntry& entry : own) rows[at++] = entry;
  return rows;
}

}  // namespace vantor::interface::ui::display
